//===- object_file.cpp - The format-neutral object file and its factory ---===//

#include "ofe/object_file.h"

#include "ofe/elf/elf_file.h"
#include "ofe/machine_db/of_machine_db.h"
#include "ofe/of_machine_id.h"
#include "ofe/qvcoff/qvcoff_file.h"
#include "support/byte_order.h"
#include "support/data_map.h"
#include "support/managed_file.h"
#include "support/user_msg.h"

#include <bit>
#include <cstddef>
#include <cstdio>

namespace OFE {

static_assert(std::endian::native == std::endian::little,
              "records are decoded by copying them and swapping for big-endian files");

namespace {

// The factory's serial counter: one number per object it builds.
uint32_t g_next_serial = 0;

// Whether a new message of status incoming replaces the pending one.
bool replaces_pending(uint32_t pending, uint32_t incoming) {
  switch (pending) {
  case OF_STATUS_NONE:
    return true;
  case OF_STATUS_WARNING:
  case OF_STATUS_CUT:
    return incoming != OF_STATUS_WARNING && incoming != OF_STATUS_CUT;
  case OF_STATUS_REMARK:
    return incoming != OF_STATUS_WARNING && incoming != OF_STATUS_CUT &&
           incoming != OF_STATUS_REMARK;
  default:
    // The first serious message stays until somebody clears it.
    return false;
  }
}

} // namespace

OBJECT_FILE::OBJECT_FILE(OF_FILE_DESCRIPTOR descriptor) : OF_STATE_MACHINE(this) {
  set_descriptor(descriptor);
  machine_db_ = create_machine_db(machine_, this);
}

OBJECT_FILE::~OBJECT_FILE() {
  clear_status();
  if (owns_file_ != 0 && file_ != nullptr)
    managed_close(file_);
  delete machine_db_;
}

void OBJECT_FILE::set_descriptor(const OF_FILE_DESCRIPTOR &descriptor) {
  file_ = descriptor.file;
  aux_ = descriptor.aux;
  format_ = descriptor.format;
  format_version_ = descriptor.format_version;
  byte_order_ = descriptor.byte_order;
  machine_ = descriptor.machine;
  start_ = descriptor.start;
  size_ = descriptor.size;
  owns_file_ = descriptor.owns_file;
}

int OBJECT_FILE::check_writable() { return require_at_most(OF_STATE_LOCKED); }

bool OBJECT_FILE::has_entry() { return get_entry() != 0; }

void OBJECT_FILE::report(uint32_t status, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vreport(status, format, arguments);
  va_end(arguments);
}

void OBJECT_FILE::vreport(uint32_t status, const char *format, va_list arguments) {
  if (status_ != OF_STATUS_NONE && callback_ != nullptr)
    callback_(this, status_, status_text_.c_str());
  if (!replaces_pending(status_, status))
    return;
  // Every object keeps its own copy of the text, so that a message of one
  // object is never overwritten by a later message of another.
  char buffer[4096];
  vsnprintf(buffer, sizeof buffer, format, arguments);
  status_ = status;
  status_text_ = buffer;
  if (status_ != OF_STATUS_NONE && callback_ != nullptr)
    callback_(this, status_, status_text_.c_str());
}

void OBJECT_FILE::clear_status() {
  status_ = OF_STATUS_NONE;
  status_text_.clear();
}

int OBJECT_FILE::get_file_data(DATA_MAP &map, uint32_t offset, uint64_t size) {
  if (require_at_most(OF_STATE_OPEN) != 0)
    return -1;
  if (file_ == nullptr) {
    report(OF_STATUS_INTERNAL, "illegal call to OBJECT_FILE::get_file_data() when the "
                               "OBJECT_FILE object was not read from an input file");
    return -1;
  }
  // The map stores only what the file holds; the rest of the claimed length
  // reads as zeros. An offset past what 64 bits hold lies past the end of
  // any file and reads as nothing.
  uint64_t absolute = start_ > UINT64_MAX - offset ? UINT64_MAX : start_ + offset;
  uint32_t length = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
  map.set_file_view(file_, absolute, length);
  return 0;
}

int OBJECT_FILE::get_object_data(DATA_MAP &map, uint32_t offset, uint64_t size) {
  uint64_t within = offset < size_ ? size_ - offset : 0;
  return get_file_data(map, offset, size < within ? size : within);
}

// --- The factory ---------------------------------------------------------------

OBJECT_FILE *OBJECT_FILE::create(MANAGED_FILE *file, uint64_t start, uint32_t size, uint64_t aux,
                                 OF_MESSAGE_CALLBACK callback) {
  if (file == nullptr)
    return nullptr;
  if (size == 0 && start != 0) {
    // Only a whole file may be measured by its end; a member cannot.
    user_msg()->error("a file size must be specified when reading an archive member; "
                      "OBJECT_FILE not created");
    return nullptr;
  }
  OF_FILE_DESCRIPTOR descriptor;
  descriptor.file = file;
  descriptor.aux = aux;
  descriptor.start = start;
  descriptor.size = size;
  return create_from_descriptor(descriptor, callback);
}

void OBJECT_FILE::detect_format(OF_FILE_DESCRIPTOR &descriptor) {
  MANAGED_FILE *file = descriptor.file;
  uint64_t start = descriptor.start;
  if (descriptor.size == 0) {
    // The rest of the file from start, as far as the 32-bit size reaches.
    int64_t end = managed_size(file);
    uint64_t rest = end > 0 && uint64_t(end) > start ? uint64_t(end) - start : 0;
    descriptor.size = rest > UINT32_MAX ? UINT32_MAX : uint32_t(rest);
  }

  // 24 bytes whatever the object's size: a short member shows the bytes that
  // follow it, and zeros past the end of the file.
  DATA_MAP map;
  map.set_file_view(file, start, 24);
  uint8_t bytes[24];
  map.read_bytes(bytes, sizeof bytes);

  if (bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
    descriptor.format = OF_FORMAT_ELF;
    // Any EI_DATA but 1 counts as big endian; EI_CLASS is not looked at.
    descriptor.byte_order = bytes[EI_DATA] == ELFDATA2LSB ? OF_LITTLE_ENDIAN : OF_BIG_ENDIAN;
    bool big = descriptor.byte_order == OF_BIG_ENDIAN;
    // The class is not looked at: e_version and e_machine lie at the same
    // place in both.
    static_assert(offsetof(Elf32_Ehdr, e_version) == offsetof(Elf64_Ehdr, e_version) &&
                  offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));
    descriptor.format_version =
        load_u32(bytes + offsetof(Elf32_Ehdr, e_version), big) == EV_CURRENT
            ? OF_VERSION_ELF_CURRENT
            : OF_VERSION_UNKNOWN;
    descriptor.machine = machine_from_elf(load_u16(bytes + offsetof(Elf32_Ehdr, e_machine), big));
  } else {
    uint16_t little = load_u16(bytes, false);
    uint16_t big = load_u16(bytes, true);
    // Little endian is tried first at each step, so a halfword that reads the
    // same both ways counts as little endian.
    struct Rule {
      bool matches;
      uint32_t version;
      uint32_t byte_order;
    };
    const Rule rules[] = {
        {little == 0x00C2, OF_VERSION_QVCOFF_2, OF_LITTLE_ENDIAN},
        {big == 0x00C2, OF_VERSION_QVCOFF_2, OF_BIG_ENDIAN},
        {little == 0x00C1, OF_VERSION_QVCOFF_1, OF_LITTLE_ENDIAN},
        {big == 0x00C1, OF_VERSION_QVCOFF_1, OF_BIG_ENDIAN},
        // Without a version word the first halfword is the target id; the
        // range is wider than the known ids, and the rest are machine 0.
        {little >= 0x0090 && little <= 0x00A3, OF_VERSION_QVCOFF_0, OF_LITTLE_ENDIAN},
        {big >= 0x0090 && big <= 0x00A3, OF_VERSION_QVCOFF_0, OF_BIG_ENDIAN},
    };
    for (const Rule &rule : rules) {
      if (!rule.matches)
        continue;
      descriptor.format = OF_FORMAT_QVCOFF;
      descriptor.format_version = rule.version;
      descriptor.byte_order = rule.byte_order;
      bool big_endian = rule.byte_order == OF_BIG_ENDIAN;
      uint16_t target = rule.version == OF_VERSION_QVCOFF_0 ? load_u16(bytes, big_endian)
                                                            : load_u16(bytes + 20, big_endian);
      descriptor.machine = machine_from_coff_target(target);
      break;
    }
  }
}

OBJECT_FILE *OBJECT_FILE::create_from_descriptor(OF_FILE_DESCRIPTOR descriptor,
                                                 OF_MESSAGE_CALLBACK callback) {
  if (descriptor.file != nullptr)
    detect_format(descriptor);
  OBJECT_FILE *object = nullptr;
  switch (descriptor.format) {
  case OF_FORMAT_ELF:
    object = new ELF_FILE(descriptor);
    break;
  case OF_FORMAT_QVCOFF:
    object = new QVCOFF_FILE(descriptor);
    break;
  default:
    return nullptr;
  }
  if (callback != nullptr) {
    object->callback_ = callback;
    if (object->status_ != OF_STATUS_NONE)
      callback(object, object->status_, object->status_text_.c_str());
  }
  // A failed load still gives the object; its status says what went wrong.
  if (descriptor.file != nullptr)
    object->load(descriptor);
  object->serial_ = g_next_serial++;
  object->machine_db_->after_create();
  return object;
}

// --- Recursion guard -----------------------------------------------------------

OF_RECURSION_GUARD::OF_RECURSION_GUARD(bool &flag, OBJECT_FILE *file)
    : flag_(flag), entered_(!flag) {
  if (!entered_) {
    if (file != nullptr)
      file->report(OF_STATUS_INTERNAL,
                   "recursive call detected to a method that does not support recursive calls");
    return;
  }
  flag_ = true;
}

OF_RECURSION_GUARD::~OF_RECURSION_GUARD() {
  if (entered_)
    flag_ = false;
}

} // namespace OFE
