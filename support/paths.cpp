//===- paths.cpp - Path and temporary-file utilities -----------------------===//

#include "support/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "support/memory.h"
#include "support/platform.h"

namespace {

// split_path's results. The base name and the extension are single file-name
// components, far shorter than their 512 bytes on any file system here; the
// directory grows as needed so that a temporary name made from it always
// lands beside the archive.
constexpr size_t kPartBuffer = 512;
constexpr size_t kMaxBaseWithExtension = 498;
constexpr size_t kMaxPart = 499;

char *directory_buffer = nullptr;
size_t directory_capacity = 0;
char base_buffer[kPartBuffer];
char extension_buffer[kPartBuffer];

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The start of the last component: after the last separator, or path.
const char *last_component(const char *path) {
  const char *start = path;
  for (const char *p = path; *p; ++p)
    if (is_separator(*p))
      start = p + 1;
  return start;
}

// Copies text into buffer, cut to limit characters.
void set_part(char *buffer, const std::string &text, size_t limit) {
  size_t length = text.size() > limit ? limit : text.size();
  memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

char *heap_copy(const std::string &text) {
  char *copy = static_cast<char *>(xmalloc(text.size() + 1));
  if (copy)
    memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

} // namespace

PATH_PARTS path_parts(const char *path) {
  const char *text = path ? path : "";
  const char *component = last_component(text);
  const char *dot = strrchr(component, '.');
  // A component ending in "." keeps it in the base name: no extension.
  bool has_extension = dot && dot[1] != '\0';
  PATH_PARTS parts;
  parts.directory.assign(text, static_cast<size_t>(component - text));
  if (has_extension) {
    parts.base.assign(component, std::min(static_cast<size_t>(dot - component),
                                          kMaxBaseWithExtension));
    parts.extension.assign(dot + 1, std::min(strlen(dot + 1), kMaxPart));
  } else {
    parts.base.assign(component, std::min(strlen(component), kMaxPart));
  }
  return parts;
}

void split_path(const char *path, char **directory, char **base,
                char **extension) {
  // The parts are taken before any buffer is overwritten: path may be one of
  // them.
  PATH_PARTS parts = path_parts(path);
  if (directory_capacity < parts.directory.size() + 1) {
    size_t capacity = std::max(parts.directory.size() + 1, kPartBuffer);
    auto *grown = static_cast<char *>(xrealloc(directory_buffer, capacity));
    if (!grown) {
      // The directory cannot be given whole; none of the parts is given.
      for (char **out : {directory, base, extension})
        if (out)
          *out = nullptr;
      return;
    }
    directory_buffer = grown;
    directory_capacity = capacity;
  }
  memcpy(directory_buffer, parts.directory.c_str(), parts.directory.size() + 1);
  set_part(base_buffer, parts.base, kMaxPart);
  set_part(extension_buffer, parts.extension, kMaxPart);
  if (directory)
    *directory = directory_buffer;
  if (base)
    *base = base_buffer;
  if (extension)
    *extension = extension_buffer;
}

char *make_path(char *buffer, const char *directory, const char *name,
                const char *extension) {
  size_t directory_length = directory ? strlen(directory) : 0;
  size_t name_length = name ? strlen(name) : 0;
  size_t extension_length = extension ? strlen(extension) : 0;
  if (!buffer)
    buffer = static_cast<char *>(xmalloc((directory_length + 1) + (name_length + 1) +
                                         (extension_length + 1) + 1));
  if (!buffer)
    return nullptr;
  char *end = buffer;
  if (directory_length) {
    memcpy(end, directory, directory_length);
    end += directory_length;
    if (!is_separator(directory[directory_length - 1])) {
      // Follow the directory's own style; "/" is the native separator, so a
      // directory written with neither takes it.
      bool backslash_style = strchr(directory, '\\') && !strchr(directory, '/');
      *end++ = backslash_style ? '\\' : '/';
    }
  }
  if (name_length) {
    memcpy(end, name, name_length);
    end += name_length;
  }
  if (extension_length) {
    if (extension[0] != '.')
      *end++ = '.';
    memcpy(end, extension, extension_length);
    end += extension_length;
  }
  *end = '\0';
  return buffer;
}

void default_extension(char *name, const char *extension, bool replace) {
  // Only a "." in the last component starts an extension.
  char *dot = strrchr(name, '.');
  if (dot && (strchr(dot, '\\') || strchr(dot, '/')))
    dot = nullptr;
  if (dot) {
    if (!replace || !extension)
      return;
    if (!*extension) {
      *dot = '\0';
      return;
    }
    strcpy(dot + 1, extension[0] == '.' ? extension + 1 : extension);
    return;
  }
  if (!extension || !*extension)
    return;
  if (extension[0] != '.')
    strcat(name, ".");
  strcat(name, extension);
}

const char *base_name(const char *path) {
  if (!path || !*path)
    return nullptr;
  return last_component(path);
}

int compare_names(const char *a, const char *b) {
  if (!a)
    a = "";
  if (!b)
    b = "";
  while (*a && *b && fold_name_char(*a) == fold_name_char(*b)) {
    ++a;
    ++b;
  }
  return static_cast<signed char>(fold_name_char(*a)) - static_cast<signed char>(fold_name_char(*b));
}

// What true_case_path's look found for the names it returned unchanged,
// until status_of takes it.
static std::unordered_map<std::string, platform::FileStatus> &known_status() {
  static auto *known = new std::unordered_map<std::string, platform::FileStatus>;
  return *known;
}

char *true_case_path(const char *path) {
  std::string input = path ? path : "";
  // Where names are told apart by case, every prefix of a path that exists
  // as spelt resolves with that same spelling, so one look answers for the
  // whole path.
  platform::FileStatus status;
  if (input.empty())
    return heap_copy(input);
  if (!platform::names_ignore_case() && platform::file_status(input.c_str(), &status)) {
    known_status()[input] = status;
    return heap_copy(input);
  }

  std::string work;
  size_t position = 0;
  size_t colon = input.find(':');
  if (colon != std::string::npos) {
    work.append(input, 0, colon + 1);
    position = colon + 1;
  }
  if (position < input.size() && (input[position] == '\\' || input[position] == '/'))
    work += input[position++];

  while (position < input.size()) {
    size_t end = input.find_first_of("\\/", position);
    bool last = end == std::string::npos;
    if (last)
      end = input.size();
    std::string component = input.substr(position, end - position);
    if (!component.empty() && component != "." && component != "..") {
      // Later lookups go through the corrected prefix in work.
      std::string found;
      if (!platform::find_entry(work + component, &found)) {
        work.append(input, position, std::string::npos);
        return heap_copy(work);
      }
      work += found;
    } else {
      work += component;
    }
    if (last)
      break;
    work += input[end];
    position = end + 1;
  }
  return heap_copy(work);
}

char *make_temp_name(char *buffer, const char *directory) {
  // The system directory always comes back as a usable path here (it falls
  // back to /tmp), so the road has no "set TMP or TEMP" failure.
  std::string system_directory;
  if (!directory) {
    system_directory = platform::temp_directory();
    directory = system_directory.c_str();
  }
  uint8_t guid[16];
  if (!platform::create_guid(guid)) {
    // The system gave no random bytes: said here, and the caller that wanted
    // the file reports that it could not be made.
    int reason = errno != 0 ? errno : EIO;
    fputs("ERROR: cannot create temporary file name; could not allocate GUID\n", stderr);
    errno = reason;
    return nullptr;
  }
  char text[39];
  platform::guid_text(guid, text);
  char *name = make_path(nullptr, directory, text, nullptr);
  if (!name) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!buffer)
    return name;
  strcpy(buffer, name);
  free(name);
  return buffer;
}

int status_of(const char *path, platform::FileStatus *status) {
  auto &known = known_status();
  auto found = known.find(path);
  if (found == known.end())
    return platform::file_status(path, status) ? 0 : -1;
  *status = found->second;
  known.erase(found);
  return 0;
}

bool file_exists(const char *name) {
  if (!name || !*name)
    return false;
  std::string copy = name;
  while (!copy.empty() && (copy.back() == '\\' || copy.back() == '/'))
    copy.pop_back();
  // A name made only of separators names the root, which exists.
  const char *target = copy.empty() ? "/" : copy.c_str();
  platform::FileStatus status;
  return platform::file_status(target, &status);
}

bool rename_file(const char *old_name, const char *new_name) {
  return platform::rename_without_replacing(old_name, new_name);
}
