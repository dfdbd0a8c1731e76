//===- crcgen.cpp - CRC parameter table, byte sources and engine ----------===//
#include "support/crcgen.h"

#include "support/user_msg.h"

#include <cstring>
#include <map>
#include <string_view>

namespace CRCGEN {

// --- Debug flags -----------------------------------------------------------

namespace {

// The transparent comparator std::less<> lets find look names up by string_view without building a
// std::string for each lookup.
std::map<std::string, DEBUG_FLAG, std::less<>> &debug_flags() {
  // Built on the first registration, which may come from another module's
  // static initialisation; destroyed at exit.
  static std::map<std::string, DEBUG_FLAG, std::less<>> registry;
  return registry;
}

} // namespace

DEBUG_FLAG *register_debug_flag(const char *name) {
  auto &registry = debug_flags();
  auto found = registry.find(std::string_view(name));
  if (found != registry.end())
    return &found->second;
  DEBUG_FLAG flag;
  flag.name = name;
  // The map node holds both the key and the flag, and std::map nodes do not move when more entries
  // are inserted, so the returned pointer stays valid as other flags are registered.
  return &registry.emplace(flag.name, flag).first->second;
}

DEBUG_FLAG *find_debug_flag(const char *name) {
  auto &registry = debug_flags();
  auto found = registry.find(std::string_view(name));
  return found != registry.end() ? &found->second : nullptr;
}

namespace {

// Registered when the program starts; when on, every computation prints its
// result as a debug message.
const DEBUG_FLAG *const crc_debug = register_debug_flag("debug:crc");

} // namespace

// --- Byte sources ----------------------------------------------------------

CRC_DATA_MANAGER::CRC_DATA_MANAGER(const DATA_MAP &map) : map_(map) {}

CRC_DATA_MANAGER::~CRC_DATA_MANAGER() = default;

uint8_t CRC_DATA_MANAGER::next_byte() { return map_.read_u8(); }

bool CRC_DATA_MANAGER::at_end() { return map_.cursor() >= map_.size(); }

uint64_t CRC_DATA_MANAGER::finish(uint64_t crc) { return crc; }

LARCH_CRC_DATA_MANAGER::LARCH_CRC_DATA_MANAGER(const DATA_MAP &map) : CRC_DATA_MANAGER(map) {
  // Pads the map copy to a multiple of 8 so that every group is whole. A size of 13 gives (8 - 5)
  // % 8 = 3 zero bytes, and a size of 16 gives 0, because the outer % 8 turns the 8 into 0.
  uint64_t padding = (8 - map_.size() % 8) % 8;
  if (padding > 0) {
    static const uint8_t zeros[8] = {};
    // Writing at the end raises the copy's size; restoring the cursor afterwards makes reading
    // start where the copy began.
    uint64_t cursor = map_.cursor();
    map_.set_cursor(map_.size());
    map_.write_bytes(zeros, padding);
    map_.set_cursor(cursor);
  }
}

// Words 0x11223344 then 0x55667788 come out as 55 66 77 88 11 22 33 44. pending_ counts down from
// 8, so 8 - pending_ walks group_ from index 0 to 7.
uint8_t LARCH_CRC_DATA_MANAGER::next_byte() {
  if (pending_ == 0) {
    uint32_t first = map_.read_u32();
    uint32_t second = map_.read_u32();
    for (int i = 0; i < 4; ++i) {
      group_[i] = static_cast<uint8_t>(second >> (24 - 8 * i));
      group_[4 + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
    }
    pending_ = 8;
  }
  return group_[8 - pending_--];
}

// Once a group is read, the map's cursor can already be at its end while up to seven bytes of
// group_ remain, hence the pending_ test.
bool LARCH_CRC_DATA_MANAGER::at_end() {
  return pending_ == 0 && map_.cursor() >= map_.size();
}

// 0x1122334455667788 becomes 0x5566778811223344. run applies this after the final xor and mask.
uint64_t LARCH_CRC_DATA_MANAGER::finish(uint64_t crc) { return (crc << 32) | (crc >> 32); }

std::unique_ptr<CRC_DATA_MANAGER> make_plain_source(const DATA_MAP &map) {
  return std::make_unique<CRC_DATA_MANAGER>(map);
}

std::unique_ptr<CRC_DATA_MANAGER> make_larch_source(const DATA_MAP &map) {
  return std::make_unique<LARCH_CRC_DATA_MANAGER>(map);
}

// --- The table -------------------------------------------------------------

const CRC_ALGORITHM algorithms[kAlgorithmCount] = {
    // name, width, polynomial, unit, initial, reflect in, reflect out,
    // final xor, standard, source
    {"CRC32_PRIME", 32, 0x04C11DB7, 1, 0, 0, 0, 0, 1, make_plain_source},
    {"CRC16_802_15_4", 16, 0x1021, 1, 0, 0, 0, 0, 1, make_plain_source},
    {"CRC16_ALT", 16, 0x8005, 1, 0, 0, 0, 0, 1, make_plain_source},
    {"CRC8_PRIME", 8, 0x07, 1, 0, 0, 0, 0, 1, make_plain_source},
    {"CRC16_CCITT", 16, 0x1021, 1, 0xFFFF, 0, 0, 0, 1, make_plain_source},
    {"XMODEM", 16, 0x8408, 1, 0, 1, 1, 0, 1, make_plain_source},
    {"ARC", 16, 0x8005, 1, 0, 1, 1, 0, 1, make_plain_source},
    {"CRC16_DOZ", 16, 0x1021, 1, 0, 0, 0, 0, 0, make_plain_source},
    {"CRC32_DOZ", 32, 0x04C11DB7, 1, 0, 0, 0, 0, 0, make_plain_source},
    {"CRC32", 32, 0x04C11DB7, 1, 0xFFFFFFFF, 1, 1, 0xFFFFFFFF, 1, make_plain_source},
    {"LARCH_CRC64_ISO", 64, 0x1B, 1, 0, 0, 0, 0, 1, make_larch_source},
    {"CRC32_C", 32, 0x1EDC6F41, 1, 0, 0, 0, 0, 1, make_plain_source},
    {"CRC24_FLEXRAY", 24, 0x5D6DCB, 1, 0, 0, 0, 0, 1, make_plain_source},
};

// A linear scan in table order: the first record with that name is returned.
const CRC_ALGORITHM *find_algorithm(const char *name) {
  for (const CRC_ALGORITHM &algorithm : algorithms)
    if (std::strcmp(algorithm.name, name) == 0)
      return &algorithm;
  return nullptr;
}

// --- The engine ------------------------------------------------------------

uint64_t reflect(uint64_t value, unsigned width) {
  // Bit i moves to bit width - 1 - i, so with width 16, 0x8005 becomes 0xA001.
  uint64_t result = 0;
  for (unsigned i = 0; i < width && i < 64; ++i)
    if (value & (uint64_t{1} << i))
      result |= uint64_t{1} << (width - 1 - i);
  return result;
}

// The engine keeps a reference to the record, so the record must outlive it. The 256-entry table
// is built once here and used by every run.
CRC_ENGINE::CRC_ENGINE(const CRC_ALGORITHM &algorithm) : algorithm_(algorithm) {
  uint64_t width = algorithm.width;
  valid_ = width >= 8 && width <= 64 && algorithm.unit == 1 && algorithm.make_source != nullptr;
  if (!valid_)
    return;
  // A shift by 64 is undefined in C++, so a full 64-bit width takes all ones directly.
  mask_ = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  uint64_t polynomial = algorithm.polynomial & mask_;
  if (algorithm.reflect_input) {
    // Reflected register: the least significant bit is the oldest.
    uint64_t reflected = reflect(polynomial, static_cast<unsigned>(width));
    // Each entry is the register after byte i is fed in least significant bit first and shifted
    // out through the reflected polynomial.
    for (unsigned i = 0; i < 256; ++i) {
      uint64_t r = i;
      for (int bit = 0; bit < 8; ++bit)
        r = (r & 1) ? (r >> 1) ^ reflected : r >> 1;
      table_[i] = r;
    }
  } else {
    // The byte sits in the top 8 bits of the register, hence the minimum width of 8. It is shifted
    // out with the polynomial xored in whenever the top bit leaves; for CRC8_PRIME (0x07), entry 1
    // comes out as 0x07.
    uint64_t top = uint64_t{1} << (width - 1);
    for (unsigned i = 0; i < 256; ++i) {
      uint64_t r = static_cast<uint64_t>(i) << (width - 8);
      for (int bit = 0; bit < 8; ++bit)
        r = ((r & top) ? (r << 1) ^ polynomial : r << 1) & mask_;
      table_[i] = r;
    }
  }
}

uint64_t CRC_ENGINE::run(CRC_DATA_MANAGER &source) const {
  if (!valid_)
    return 0;
  unsigned width = static_cast<unsigned>(algorithm_.width);
  // The initial value is given in normal bit order, so the reflected path reverses it first.
  uint64_t r = algorithm_.initial_value & mask_;
  uint64_t count = 0;
  if (algorithm_.reflect_input) {
    r = reflect(r, width);
    while (!source.at_end()) {
      // In the reflected register the oldest bits are the low ones, so the index comes from the
      // low byte and the register shifts right.
      r = (r >> 8) ^ table_[(r ^ source.next_byte()) & 0xFF];
      ++count;
    }
  } else {
    while (!source.at_end()) {
      // Here the oldest bits are the top 8 of width, so they combine with the byte, and the
      // register shifts left and is masked back to width.
      uint64_t index = ((r >> (width - 8)) ^ source.next_byte()) & 0xFF;
      r = ((r << 8) & mask_) ^ table_[index];
      ++count;
    }
  }
  // The register is reflected exactly when the input was; the result is
  // reflected when the output flag says so.
  if ((algorithm_.reflect_input != 0) != (algorithm_.reflect_output != 0))
    r = reflect(r, width);
  r = (r ^ algorithm_.final_xor) & mask_;
  // The source's finish sees the value after the final xor and mask, so the LARCH swap acts on the
  // finished CRC.
  r = source.finish(r);
  // The flag is read on every call, so switching it on affects later computations without
  // rebuilding engines.
  if (crc_debug->on)
    user_msg()->debug("%s over %llu bytes: 0x%llX", algorithm_.name,
                      static_cast<unsigned long long>(count),
                      static_cast<unsigned long long>(r));
  return r;
}

bool CRC_ENGINE::compute(const DATA_MAP &map, uint64_t *crc) const {
  if (!valid_)
    return false;
  // A fresh source per call works on its own copy of map, so the caller's cursor and contents stay
  // as they were, even when the LARCH source pads.
  std::unique_ptr<CRC_DATA_MANAGER> source = algorithm_.make_source(map);
  *crc = run(*source);
  return true;
}

} // namespace CRCGEN
