//===- gnu_tools.cpp - What the ar and ranlib command lines share ---------===//

#include "tool/gnu_tools.h"

#include "tool/commands.h"
#include "tool/diagnostics.h"
#include "support/memory.h"
#include "support/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// GNU's tools give up after this many "@file"s, which ends a file that
// names itself.
constexpr int kResponseFileLimit = 2000;

// The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values where
// char is signed, which the function does not accept.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// The file's bytes up to its first NUL; false when it cannot be read.
bool read_text(const char *name, std::string *text) {
  FILE *stream = platform::open_stream(name, "rb");
  if (!stream)
    return false;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0)
    text->append(buffer, got);
  // The error flag is read before fclose, because the stream cannot be asked once closed; a read
  // error partway still leaves the bytes read so far in text.
  bool read = !ferror(stream);
  fclose(stream);
  // Cuts the text at its first NUL, with strnlen bounded by the size: "a b\0c" becomes "a b".
  text->resize(strnlen(text->c_str(), text->size()));
  return read;
}

} // namespace

std::vector<std::string> split_response_text(const std::string &text) {
  std::vector<std::string> arguments;
  size_t i = 0, n = text.size();
  auto skip_space = [&] {
    while (i < n && is_space(text[i]))
      ++i;
  };
  // Leading white space is skipped here and trailing white space after each argument at the loop's
  // end, so a text of only spaces gives no argument.
  skip_space();
  while (i < n) {
    std::string argument;
    bool single = false, dual = false, escaped = false;
    for (; i < n; ++i) {
      char c = text[i];
      if (escaped) {
        escaped = false;
        argument += c;
      } else if (c == '\\') {
        escaped = true;
      } else if (single) {
        if (c == '\'')
          single = false;
        else
          argument += c;
      } else if (dual) {
        if (c == '"')
          dual = false;
        else
          argument += c;
      } else if (is_space(c)) {
        break;
      } else if (c == '\'') {
        single = true;
      } else if (c == '"') {
        dual = true;
      } else {
        argument += c;
      }
    }
    // Pushed even when empty, so "" gives one empty argument.
    arguments.push_back(std::move(argument));
    skip_space();
  }
  return arguments;
}

std::vector<std::string> expand_response_files(int argc, char **argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int expanded = 0;
  // i does not advance after a replacement, so the first inserted argument is looked at next and
  // nested "@file"s expand; a file naming itself repeats until the limit.
  for (size_t i = 0; i < arguments.size();) {
    if (arguments[i].empty() || arguments[i][0] != '@') {
      ++i;
      continue;
    }
    // Counted before the file is checked, so unreadable "@file"s count towards the limit too.
    if (++expanded == kResponseFileLimit)
      fatal_error("error: too many @-files encountered");
    std::string name = arguments[i].substr(1);
    platform::FileStatus status;
    std::string text;
    if (!platform::file_status(name.c_str(), &status)) {
      ++i;
      continue;
    }
    if (status.directory)
      fatal_error("error: @-file refers to a directory");
    if (!read_text(name.c_str(), &text)) {
      ++i;
      continue;
    }
    // The file's arguments take its place and are looked at in turn.
    std::vector<std::string> inner = split_response_text(text);
    // An empty file just removes its "@file".
    arguments.erase(arguments.begin() + ptrdiff_t(i));
    arguments.insert(arguments.begin() + ptrdiff_t(i), inner.begin(), inner.end());
  }
  return arguments;
}

ArchiveRequest *new_tool_request(ArchiveCommand command, const char *archive,
                                 const std::vector<std::string> &files,
                                 const CommandDialect *dialect) {
  // The braces zero every field not set below, such as file_capacity and file_index.
  auto *request = new ArchiveRequest{};
  request->command = command;
  request->format = ArchiveFormat::None;
  request->quiet = 1;
  // Only the messages use this copy: the archive is read and written under
  // its whole name, however long.
  snprintf(request->archive_name, sizeof request->archive_name, "%s", archive);
  request->file_count = int32_t(files.size());
  request->files = static_cast<char **>(xmalloc(sizeof(char *) * (files.size() + 1)));
  for (size_t i = 0; i < files.size(); ++i) {
    size_t length = files[i].size() + 1;
    // Each name gets its own heap copy, its NUL included.
    request->files[i] = static_cast<char *>(xmalloc(length));
    memcpy(request->files[i], files[i].c_str(), length);
  }
  request->dialect = dialect;
  return request;
}

Archive *open_tool_archive(const char *name, MissingArchive missing) {
  platform::FileStatus status;
  bool is_new = false;
  if (!platform::file_status(name, &status)) {
    // errno is saved at once, before a later call can change it.
    int reason = errno;
    if (reason == ENOENT && missing == MissingArchive::RanlibError)
      fatal_error("'%s': No such file", name);
    // An ArError caller, or any error other than ENOENT, gets the system's message.
    if (reason != ENOENT || missing != MissingArchive::New)
      fatal_error("%s: %s", name, strerror(reason));
    is_new = true;
  } else if (status.directory) {
    fatal_error("%s: file format not recognized", name);
  }
  ArchiveOpenError error;
  Archive *archive = read_archive({name}, archive_error_callback, !is_new, &error);
  if (error == ArchiveOpenError::CannotOpen) {
    // The file is opened again only to learn why: errno when it fails, EIO when it now opens.
    platform::File file = platform::open_for_reading(name);
    int reason = file == platform::kNoFile ? errno : EIO;
    if (file != platform::kNoFile)
      platform::close_file(file);
    fatal_error("%s: %s", name, strerror(reason));
  }
  if (error == ArchiveOpenError::NotAnArchive)
    fatal_error("%s: file format not recognized", name);
  archive->write_modes = true;
  return archive;
}

void index_archive(ArchiveRequest *request, Archive *archive) {
  // Only an archive read from a file can be left unwritten; otherwise add_files runs the request
  // on it.
  if (archive->input && archive->unchanged_by_write(request->format))
    return;
  add_files(request, archive);
}
