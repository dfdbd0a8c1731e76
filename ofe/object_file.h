//===- object_file.h - The format-neutral object file and its factory -----===//
//
// OBJECT_FILE presents an object file, whatever its format, to clients: its
// header answers, its section table and its symbol table. OBJECT_FILE::create
// is given where the object's bytes lie (an open file, or bytes in memory
// opened as one, with the object's 64-bit start offset and its size), looks
// at its first bytes, constructs the reader for its format and loads its
// headers; everything below the headers is read on demand. Every read goes
// through the managed file's door at an offset: no stream position is used,
// so an object may lie anywhere in a file of any size.
//
// Errors about one object file never end the program: the operation returns
// null, 0 or -1 and the object keeps a pending message (report), which the
// client can read back or receive through its callback. Errors of the file
// itself go to USER_MSG.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_state_machine.h"

#include <cstdarg>
#include <cstdint>
#include <string>

struct MANAGED_FILE;
class DATA_MAP;

namespace OFE {

class OBJECT_FILE;
class OF_MACHINE_DB;
class OF_SECTION_TABLE;
class OF_SYMBOL_TABLE;

// Called for every message an object keeps: the object, the message's
// status and its text.
typedef void (*OF_MESSAGE_CALLBACK)(OBJECT_FILE *object, uint32_t status, const char *text);

enum OF_FORMAT : uint32_t {
  OF_FORMAT_UNKNOWN = 0,
  OF_FORMAT_QVCOFF = 1,
  OF_FORMAT_ELF = 2,
};

// Values of OF_FILE_DESCRIPTOR::format_version.
enum OF_FORMAT_VERSION : uint32_t {
  OF_VERSION_UNKNOWN = 0,
  OF_VERSION_QVCOFF_0 = 1, // no version word: the first halfword is the target id
  OF_VERSION_QVCOFF_1 = 2, // version word 0x00C1
  OF_VERSION_QVCOFF_2 = 3, // version word 0x00C2
  OF_VERSION_ELF_CURRENT = 4, // e_version 1
};

enum OF_BYTE_ORDER : uint32_t {
  OF_BYTE_ORDER_UNKNOWN = 0,
  OF_LITTLE_ENDIAN = 1,
  OF_BIG_ENDIAN = 2,
};

// Statuses of the messages an object keeps. WARNING, CUT and REMARK are the
// mild ones that a later message may replace (see report).
enum OF_STATUS : uint32_t {
  OF_STATUS_NONE = 0,
  OF_STATUS_OPEN_FAILED = 2,
  OF_STATUS_FORMAT = 3,    // wrong format for the interface, bad format data
  OF_STATUS_WARNING = 4,
  OF_STATUS_MISUSE = 5,    // wrong state, invalid value
  OF_STATUS_CUT = 6,       // a value cut to what the format can hold
  OF_STATUS_INTERNAL = 7,  // failed state change, recursion, missing file or table
  OF_STATUS_REMARK = 8,    // the mildest; the library reports none, callers may
};

// Where an object file lies in an open file and what detection found.
struct OF_FILE_DESCRIPTOR {
  MANAGED_FILE *file = nullptr; // null for an object built in memory
  uint64_t aux = 0;             // the caller's word, passed through
  uint32_t format = OF_FORMAT_UNKNOWN;
  uint32_t format_version = OF_VERSION_UNKNOWN;
  uint32_t byte_order = OF_BYTE_ORDER_UNKNOWN;
  uint32_t machine = 0;         // OF_MACHINE_ID
  uint64_t start = 0;           // absolute offset of the object's first byte
  uint32_t size = 0;            // bytes of the object
  uint32_t owns_file = 0;       // non-zero: the object closes file when destroyed
};

class OBJECT_FILE : public OF_STATE_MACHINE {
public:
  // Copies the descriptor and creates the machine database for its machine.
  explicit OBJECT_FILE(OF_FILE_DESCRIPTOR descriptor);
  // Clears the pending message, closes the file when the object owns it and
  // deletes the machine database. Subclasses reset themselves first.
  ~OBJECT_FILE() override;

  // --- Virtual operations, in their slot order -----------------------------
  // (progress_step and revert_step come from OF_STATE_MACHINE.)

  // OF_FORMAT_VERSION of the file.
  virtual uint32_t get_format_version() = 0;
  // 1 relocatable, 2 executable, 3 shared object, 4 core, 0 other.
  virtual uint32_t get_file_type() = 0;
  // Requires at most "locked". -1 (status 5) for a type the format cannot
  // hold.
  virtual int set_file_type(uint32_t type) = 0;
  // A format's own header word (QV-COFF: the time stamp; ELF answers 0).
  virtual uint32_t get_format_specific() = 0;
  // 0 when the object may still be changed for writing (at most "locked"),
  // else -1 with a status-5 message.
  virtual int check_writable();
  // Clears the format's second flag (QV-COFF: the executable bit, which
  // makes the file relocatable again); the base has none.
  virtual void clear_second_flag() {}
  // OF_MACHINE_ID of the file's target; a format may add its own range for
  // unknown targets.
  virtual uint32_t get_machine() = 0;
  virtual bool has_entry();
  virtual uint32_t get_entry() = 0;
  // Requires at most "locked"; -1 otherwise.
  virtual int set_entry(uint32_t entry) = 0;
  // 1 little, 2 big, 0 other.
  virtual uint32_t get_byte_order() = 0;
  // Requires at most "locked". 1 and 2 are stored; anything else stores 0
  // and reports status 5 "invalid endian setting" (-1).
  virtual int set_byte_order(uint32_t byte_order) = 0;
  // The byte order in which the file's records are stored.
  virtual uint32_t get_data_byte_order() = 0;
  // Back to an empty file: header defaults, every table deleted, no pending
  // message.
  virtual void reset() = 0;
  // The file's section table, created on first use and owned by the file;
  // null on failure (a message says why).
  virtual OF_SECTION_TABLE *get_section_table() = 0;
  // The file's symbol table, owned by the file; null when the file has none
  // that can be read.
  virtual OF_SYMBOL_TABLE *get_symbol_table() = 0;
  // Reads the headers from the file the descriptor gives. 0 on success, not
  // 0 on failure (a message says why).
  virtual int load(OF_FILE_DESCRIPTOR descriptor) = 0;

  // --- The factory ----------------------------------------------------------

  // Opens the object whose first byte lies at offset start of file (bytes in
  // memory are given as a file by managed_open_bytes): size is its length in
  // bytes, or 0 when the file holds only this object (which must then start
  // at offset 0); aux is kept in the descriptor; callback, when not null,
  // receives every message the object keeps. Returns a new object owned by
  // the caller, or null when there is no file, when the bytes are not an
  // object file of a known format, or when size 0 is given away from offset
  // 0 (reported through USER_MSG). No stream position is used or moved, and
  // the file stays the caller's.
  static OBJECT_FILE *create(MANAGED_FILE *file, uint64_t start, uint32_t size, uint64_t aux,
                             OF_MESSAGE_CALLBACK callback);
  // Fills format, format_version, byte_order, machine and (when 0) size of a
  // descriptor whose file and start are set, from the bytes at start; size 0
  // becomes the bytes from start to the end of the file. Unknown bytes leave
  // format, version and byte order 0.
  static void detect_format(OF_FILE_DESCRIPTOR &descriptor);
  // Detects the format (when the descriptor has a file), constructs the
  // object and loads it. Null for an unknown format. An object whose load
  // failed is still returned; its status tells.
  static OBJECT_FILE *create_from_descriptor(OF_FILE_DESCRIPTOR descriptor,
                                             OF_MESSAGE_CALLBACK callback);

  // --- Messages ---------------------------------------------------------------

  // Formats a message and makes it the pending one, unless the pending
  // message is more serious: a pending NONE takes anything; a pending
  // WARNING or CUT gives way to anything but those two; a pending REMARK to
  // anything but WARNING, CUT and REMARK; any other pending status is kept. The callback, when set, is told the
  // pending message again first, and then the new one when it is kept.
  void report(uint32_t status, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void vreport(uint32_t status, const char *format, va_list arguments);
  uint32_t get_status() const { return status_; }
  // The pending message's text; "" when none.
  const char *get_status_text() const { return status_text_.c_str(); }
  void clear_status();
  void set_callback(OF_MESSAGE_CALLBACK callback) { callback_ = callback; }
  OF_MESSAGE_CALLBACK get_callback() const { return callback_; }

  // --- Reading the file ---------------------------------------------------------

  // Makes map a lazy view of size bytes at offset from the object's start.
  // The view may run past the object and past the end of the file; what the
  // file does not hold reads as zeros and costs no memory. Requires "open";
  // without an input file reports status 7 and returns -1.
  int get_file_data(DATA_MAP &map, uint32_t offset, uint64_t size);
  // get_file_data for a table or section whose size the file claims (symbol
  // and string tables, section headers, section contents): the view ends
  // where the object ends, and what lies past it reads as zeros, as past the
  // end of the file. A damaged member whose tables claim the rest of an
  // archive then costs only its own bytes; otherwise every such member would
  // load and walk all the members behind it, and the run would grow with the
  // square of the archive. Fixed-size headers keep get_file_data and read the
  // bytes that follow a short member.
  int get_object_data(DATA_MAP &map, uint32_t offset, uint64_t size);

  MANAGED_FILE *get_file() const { return file_; }
  uint64_t get_aux() const { return aux_; }
  uint32_t get_format() const { return format_; }
  uint32_t get_descriptor_byte_order() const { return byte_order_; }
  uint32_t get_descriptor_machine() const { return machine_; }
  uint64_t get_start() const { return start_; }
  uint32_t get_size() const { return size_; }
  uint32_t get_host_byte_order() const { return host_byte_order_; }
  OF_MACHINE_DB *get_machine_db() const { return machine_db_; }
  // The factory's number for this object: 0, 1, 2, ... in creation order.
  uint32_t get_serial() const { return serial_; }

protected:
  // Takes over the descriptor's fields (load does this before reading).
  void set_descriptor(const OF_FILE_DESCRIPTOR &descriptor);

  MANAGED_FILE *file_ = nullptr;
  uint64_t aux_ = 0;
  uint32_t format_ = 0;
  uint32_t format_version_ = 0;
  uint32_t byte_order_ = 0;
  uint32_t machine_ = 0;
  uint64_t start_ = 0;
  uint32_t size_ = 0;
  uint32_t owns_file_ = 0;
  uint32_t host_byte_order_ = OF_LITTLE_ENDIAN;
  uint32_t status_ = OF_STATUS_NONE;
  std::string status_text_;
  OF_MESSAGE_CALLBACK callback_ = nullptr;
  OF_MACHINE_DB *machine_db_ = nullptr;
  uint32_t serial_ = 0;
};

// Guards an operation that creates a dependent table on first use and must
// not be re-entered: while one guard of a flag is alive, a second reports
// status 7 "recursive call detected ..." to file and entered() is false.
class OF_RECURSION_GUARD {
public:
  OF_RECURSION_GUARD(bool &flag, OBJECT_FILE *file);
  ~OF_RECURSION_GUARD();
  OF_RECURSION_GUARD(const OF_RECURSION_GUARD &) = delete;
  OF_RECURSION_GUARD &operator=(const OF_RECURSION_GUARD &) = delete;
  bool entered() const { return entered_; }

private:
  bool &flag_;
  bool entered_;
};

} // namespace OFE
