//===- crcgen.h - CRC parameter table, byte sources and engine ------------===//
//
// The tool chain can apply CRC algorithms to memory images. This module holds
// their constant parameter table, the byte sources that feed a computation
// from a DATA_MAP, a table-driven engine over the usual CRC parameter model
// (width, polynomial in normal form, initial value, reflect in, reflect out,
// final xor), and the process-wide registry of named debug flags, in which
// this module registers "debug:crc" when the program starts.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "support/data_map.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace CRCGEN {

// A byte source over its own copy of a DATA_MAP; the copy's cursor starts
// at 0 and the caller's map is never moved.
class CRC_DATA_MANAGER {
public:
  explicit CRC_DATA_MANAGER(const DATA_MAP &map);
  virtual ~CRC_DATA_MANAGER();

  // The byte at the cursor, advancing it; 0 past the end of the map.
  virtual uint8_t next_byte();
  // True when the cursor is at or beyond the map's size.
  virtual bool at_end();
  // The transformation applied to the final CRC value: the identity.
  virtual uint64_t finish(uint64_t crc);

protected:
  DATA_MAP map_;
};

// Feeds each 8-byte group of the data as its second 32-bit word, then its
// first, each most significant byte first (the words read in the map's byte
// order). The data is padded with zero bytes to a multiple of 8, and the
// final value has its 32-bit halves exchanged.
class LARCH_CRC_DATA_MANAGER : public CRC_DATA_MANAGER {
public:
  explicit LARCH_CRC_DATA_MANAGER(const DATA_MAP &map);

  uint8_t next_byte() override;
  // True when the map is exhausted and no byte of the group is pending.
  bool at_end() override;
  // Rotates the value left by 32 bits.
  uint64_t finish(uint64_t crc) override;

private:
  uint8_t group_[8] = {};
  unsigned pending_ = 0; // bytes of group_ not yet returned, 0 to 8
};

// Makes the byte source for one computation over a map; owned by the caller.
using DATA_SOURCE_FACTORY = std::unique_ptr<CRC_DATA_MANAGER> (*)(const DATA_MAP &map);

std::unique_ptr<CRC_DATA_MANAGER> make_plain_source(const DATA_MAP &map);
std::unique_ptr<CRC_DATA_MANAGER> make_larch_source(const DATA_MAP &map);

// One CRC algorithm.
struct CRC_ALGORITHM {
  const char *name;        // as the user writes it
  uint64_t width;          // in bits
  uint64_t polynomial;     // without its top bit
  uint64_t unit;           // bytes per step of the byte source; 1 in every record
  uint64_t initial_value;  // register before the first byte
  uint32_t reflect_input;  // 1: each input byte least significant bit first
  uint32_t reflect_output; // 1: the final register is bit-reversed over width
  uint64_t final_xor;      // xored into the result
  uint64_t standard;       // 0 only for the DOZ variants; not used by the engine
  DATA_SOURCE_FACTORY make_source;
};

constexpr size_t kAlgorithmCount = 13;
extern const CRC_ALGORITHM algorithms[kAlgorithmCount];

// The record of that name (exact spelling), or null.
const CRC_ALGORITHM *find_algorithm(const char *name);

// The table-driven engine for one parameter set. The polynomial is always
// taken in normal form (most significant bit first) and the reflect flags
// decide the bit order of the input and of the result, so a record that
// stores a reflected polynomial together with reflect flags (as "XMODEM"
// does) computes with that value as a normal-form polynomial.
class CRC_ENGINE {
public:
  explicit CRC_ENGINE(const CRC_ALGORITHM &algorithm);

  // False when the record cannot be computed: a width outside 8 to 64, a
  // unit other than 1, or no byte source factory.
  bool valid() const { return valid_; }

  // The CRC of the bytes that the record's byte source yields for map, after
  // the source's finish. Returns false (and leaves *crc alone) when the
  // engine is not valid.
  bool compute(const DATA_MAP &map, uint64_t *crc) const;

  // The CRC of the bytes from source until it is at its end, after the
  // source's finish; 0 when the engine is not valid.
  uint64_t run(CRC_DATA_MANAGER &source) const;

private:
  const CRC_ALGORITHM &algorithm_;
  bool valid_ = false;
  uint64_t mask_ = 0;
  uint64_t table_[256] = {};
};

// Reverses the low width bits of value (width 1 to 64); the bits above are
// dropped.
uint64_t reflect(uint64_t value, unsigned width);

// --- Named debug flags -----------------------------------------------------

struct DEBUG_FLAG {
  std::string name;
  bool on = false;
};

// Registers a flag, initially off, and returns it; a name registered before
// returns its existing flag unchanged. The registry is created on the first
// registration and destroyed at exit; flags stay at their address meanwhile.
DEBUG_FLAG *register_debug_flag(const char *name);

// The flag of that name, or null when none was registered.
DEBUG_FLAG *find_debug_flag(const char *name);

} // namespace CRCGEN
