//===- data_map.h - Byte buffer with a cursor and a byte order ------------===//
//
// DATA_MAP is the buffer through which the object-file library reads and
// writes binary records. A map is either a lazy view of a region of an open
// MANAGED_FILE, read on first touch, or a buffer of its own. It keeps a
// cursor and a byte order (little or big endian) and reads and writes
// integers of 1, 2, 4 or n bytes at the cursor, growing as writes pass its
// end.
//
// Reads never fail: a read that does not fit yields zeros and still moves the
// cursor, so a truncated file reads as if padded with zero bytes. A read whose
// end lies within the map's size but beyond the bytes it holds is reported
// through USER_MSG as an application error ("buffer of size ... not big
// enough ...") before it yields zero. No read or write ever touches memory
// outside the stored bytes, whatever the cursor, size or width.
//
// Values are assembled byte by byte in the map's byte order, so the host's
// byte order never matters.
//
// Memory the map cannot have is told to the program's out-of-memory handler
// (memory.h) and otherwise reported by the call that needed it: the map
// keeps what it held, a write returns false and changes nothing, a view
// that cannot be loaded stays unloaded (its reads give zeros with the
// message above).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct MANAGED_FILE;

class DATA_MAP {
public:
  // Bits of flags().
  enum : uint8_t {
    kLoaded = 0x01,    // the bytes are present (a view has been read)
    kModified = 0x02,  // written since it was filled
    kAssigned = 0x04,  // given contents: a file view or a copy of bytes
    kBigEndian = 0x08, // clear: little endian
  };
  // Byte orders as numbered throughout the libraries.
  enum : int { kUnknownEndian = 0, kLittleEndian = 1, kBigEndianOrder = 2 };

  // An empty map: size and cursor 0, loaded, little endian.
  DATA_MAP();
  ~DATA_MAP();

  // A copy of an unmodified file view is again a lazy view of the same region
  // (not loaded, cursor 0), whether or not the source had loaded it. A copy
  // of any other map that holds bytes holds a copy of them (cursor 0, size =
  // the bytes held). A map without bytes gives a copy that takes only its
  // size. The copy always takes the source's byte order. When the copied
  // bytes cannot be had the map stays as it was (empty for a construction).
  DATA_MAP(const DATA_MAP &other);
  DATA_MAP &operator=(const DATA_MAP &other);

  // --- Setting contents --------------------------------------------------

  // Makes the map a lazy view of length bytes of file from the absolute
  // offset, which may lie anywhere in a file of any size. Frees the stored
  // bytes; size = length, cursor = 0; assigned set, loaded and modified
  // cleared, byte order kept. Nothing is read until the first access. The
  // file is not owned and never closed by the map; a null file gives a view
  // that reads as length zero bytes.
  void set_file_view(MANAGED_FILE *file, uint64_t offset, uint32_t length);

  // Makes the map a buffer holding a copy of n bytes at pointer (none when n
  // is 0). size = n, cursor = 0, no file; loaded and assigned set, modified
  // cleared, byte order kept. Returns false, the map as it was, when the copy
  // cannot be had.
  bool assign_bytes(const void *pointer, uint64_t n);

  // Empties the map: size 0, cursor 0, no file, stored bytes freed; loaded
  // set, modified and assigned cleared, byte order kept.
  void clear();

  // Makes the stored length at least n (after loading a lazy view), the new
  // bytes 0. Never shrinks and never changes size or cursor. Returns false
  // when the bytes cannot be had (the map keeps what it held).
  bool resize(uint64_t n);

  // Loads a lazy view: reads the region through the file's door
  // (managed_read_at), which leaves any stream position as it was. Bytes the
  // file cannot supply read as 0. File errors are reported through USER_MSG;
  // the map is loaded afterwards in any case, unless the memory for its
  // bytes cannot be had: then it stays unloaded and the result is false.
  // Does nothing for a loaded map. Every access calls it first.
  bool materialize();

  // Frees the stored bytes. A map with a file becomes not loaded, so that the
  // next access reads the file again; a map without one stays loaded and
  // empty of bytes (its size is kept).
  void unload();

  // --- Reading at the cursor ---------------------------------------------
  // Each read of w bytes at cursor c yields its value only when c + w is
  // within size and the bytes are held; otherwise it yields 0 (zero bytes,
  // empty string). In every case the cursor becomes c + w (saturating at the
  // largest 64-bit value). A read ending within size but beyond the held
  // bytes is reported as "buffer of size %zu not big enough on const DATA_MAP
  // %p of size %zu" (needed end, map, size).

  uint8_t read_u8();
  uint16_t read_u16();
  uint32_t read_u32();

  // An unsigned integer of n bytes in the map's byte order; the cursor moves
  // n. For n above 8 the value is the low 64 bits of the n-byte integer; n of
  // 0 yields 0 and leaves the cursor.
  uint64_t read_uint(unsigned n);

  // An unsigned LEB128 value (7 bits a byte, least significant group first,
  // high bit set on every byte but the last). w counts the bytes up to and
  // including the terminating byte, or the bytes to the end of the held bytes
  // plus one when none terminates. Groups beyond bit 31 are dropped (an
  // encoding longer than five bytes is consumed whole, its value is the low
  // 32 bits).
  uint32_t read_uleb128();

  // Copies n bytes to destination; zeros when they do not fit.
  void read_bytes(void *destination, uint64_t n);

  // The NUL-terminated string at the cursor, inside the map's bytes (valid
  // until the map is next changed), or "" when it does not fit. w counts the
  // bytes up to and including the NUL, or the bytes to the end of the held
  // bytes plus one when there is no NUL: an unterminated string at the end of
  // the map yields "" and puts the cursor past size.
  const char *read_string();

  // --- Writing at the cursor ---------------------------------------------
  // Each write first loads a lazy view, grows the stored bytes as needed (new
  // bytes 0; capacity grows to the larger of the need and 1.5 times the old
  // capacity), advances the cursor, sets modified, and raises size to the
  // cursor when the cursor passes it, and returns true. A write whose bytes
  // cannot be had (its end cannot be represented, or memory is short)
  // returns false and leaves the map as it was: bytes, size, cursor, flags.

  bool write_u8(uint8_t value);
  bool write_u16(uint16_t value);
  bool write_u32(uint32_t value);
  // n bytes of value in the map's byte order; bytes beyond the 64-bit value
  // (n above 8) are 0.
  bool write_uint(uint64_t value, unsigned n);
  // value as unsigned LEB128 (1 to 5 bytes).
  bool write_uleb128(uint32_t value);
  bool write_bytes(const void *pointer, uint64_t n);
  // The text and its NUL.
  bool write_string(const char *text);

  // --- Other --------------------------------------------------------------

  // Writes the whole map (size bytes from offset 0) to file: the held bytes,
  // then zero bytes where they end before size. Returns 0 on success, -1 when
  // a write fell short, also for a file without a stream when there is
  // something to write (the pf wrappers report why), or when a view's bytes
  // cannot be had. The cursor is not used or moved.
  int save(MANAGED_FILE *file);

  // Prints n bytes from the cursor as a hex dump to stream, 16 a line:
  // "%08zx:  " (offset from the cursor), "%02x " per byte (bytes not held
  // print as 00), "   " per byte missing on a last partial line, then the
  // bytes as characters (non-printable ones as '.'). n of 0 prints nothing.
  // Returns 0, or -1 after reporting "saving a single DATA_MAP with more than
  // 4GB; unsupported" when n is above 4294967295, or -1 when a view's bytes
  // cannot be had. The cursor is not moved.
  int dump(FILE *stream, uint64_t n);

  // Reverse the bytes of a 16-bit or 32-bit value in place.
  static void swap16(uint16_t &value);
  static void swap32(uint32_t &value);
  static void swap16(void *two_bytes);
  static void swap32(void *four_bytes);

  // 1 "little endian", 2 "big endian", anything else "unknown endianness".
  static const char *endianness_name(int byte_order);

  // --- Accessors ----------------------------------------------------------

  uint64_t size() const { return size_; }
  uint64_t cursor() const { return cursor_; }
  // Any value is accepted; reads beyond the end yield 0.
  void set_cursor(uint64_t cursor) { cursor_ = cursor; }

  // 1 little endian, 2 big endian (only the flag bit is stored).
  int byte_order() const { return (flags_ & kBigEndian) ? kBigEndianOrder : kLittleEndian; }
  // 2 selects big endian; any other value little endian.
  void set_byte_order(int byte_order);
  bool is_big_endian() const { return (flags_ & kBigEndian) != 0; }

  uint8_t flags() const { return flags_; }
  bool is_loaded() const { return (flags_ & kLoaded) != 0; }
  bool is_modified() const { return (flags_ & kModified) != 0; }
  bool is_assigned() const { return (flags_ & kAssigned) != 0; }

  MANAGED_FILE *source_file() const { return source_file_; }
  uint64_t source_offset() const { return source_offset_; }
  uint32_t source_length() const { return source_length_; }

  // The stored bytes after loading a lazy view; stored_length() of them are
  // valid, and one more NUL byte always follows them, so a string that runs
  // to the end of the stored bytes is still terminated. Never null: a map
  // without stored bytes gives a pointer to a lone NUL byte. Valid until the
  // map is next changed.
  const uint8_t *data();
  // Number of bytes actually stored. It can be smaller than size: a view
  // whose file ends early stores only the bytes the file supplied.
  uint64_t stored_length() const { return stored_; }
  // Number of bytes that read as content: the stored bytes, or more for a
  // loaded view whose file ended early (the rest read as 0 without a
  // message).
  uint64_t loaded_length() const { return stored_ > filled_ ? stored_ : filled_; }

private:
  // Grows the stored bytes to at least n, zero filled; never shrinks. False,
  // the bytes as they were, when the memory cannot be had.
  bool grow_to(uint64_t n);
  void free_bytes();
  // Checks a read of width bytes at the cursor and advances the cursor.
  // Returns a pointer to the first of the bytes to read, or null when the
  // read yields zeros (after the bounds message where it applies). *held is
  // set to how many of the width bytes are stored (the rest read as 0).
  const uint8_t *take(uint64_t width, uint64_t *held);
  // Reserves width bytes at the cursor for a write and advances the cursor;
  // null, the map unchanged, when the bytes cannot be had.
  uint8_t *put(uint64_t width);
  // Scans from the cursor for the first byte satisfying a terminator test,
  // within the stored bytes; returns the width w of the item as reads count
  // it.
  uint64_t scan_width(bool (*is_terminator)(uint8_t)) const;

  uint8_t *bytes_ = nullptr;   // capacity_ + 1 bytes, all zero past stored_
  uint64_t stored_ = 0;        // the stored length
  uint64_t capacity_ = 0;
  uint64_t filled_ = 0;        // bytes of content, stored or zero-filled
  uint64_t size_ = 0;
  uint64_t cursor_ = 0;
  MANAGED_FILE *source_file_ = nullptr;
  uint64_t source_offset_ = 0;
  uint32_t source_length_ = 0;
  uint8_t flags_ = kLoaded;
};
