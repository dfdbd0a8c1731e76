//===- qvcoff_section.cpp - One section of a QV-COFF file -----------------===//

#include "ofe/qvcoff/qvcoff_section.h"

#include "ofe/machine_db/of_machine_db.h"
#include "ofe/qvcoff/qvcoff_file.h"
#include "ofe/qvcoff/qvcoff_section_table.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

namespace OFE {

namespace {
// Versions 0 and 1 keep section names inline and 16 bits of flags.
constexpr size_t kInlineNameLength = 8;
constexpr uint32_t kNarrowFlagBits = 16;

bool is_narrow(QVCOFF_FILE *file) {
  return file->get_format_version() == OF_VERSION_QVCOFF_0 ||
         file->get_format_version() == OF_VERSION_QVCOFF_1;
}
} // namespace

QVCOFF_SECTION::QVCOFF_SECTION(QVCOFF_FILE *file, QVCOFF_SECTION_TABLE *table, uint32_t index)
    : OF_SECTION(file, table, index), qvcoff_(file) {
  memset(&header, 0, sizeof header);
}

QVCOFF_SECTION::~QVCOFF_SECTION() = default;

void QVCOFF_SECTION::take_inline_name(const char *bytes) {
  // Drops any name held before, then copies at most 8 bytes plus a NUL into memory the section
  // owns; if malloc fails the name is left null. For example, ".text" padded with NULs gives
  // ".text", and "abcdefgh" with no NUL gives all 8 characters.
  drop_name();
  // The field's 8 bytes end the name where no NUL does (strndup, which not
  // every C library has).
  size_t length = strnlen(bytes, kInlineNameLength);
  char *name = static_cast<char *>(malloc(length + 1));
  if (name) {
    memcpy(name, bytes, length);
    name[length] = '\0';
  }
  name_ = name;
  owns_name_ = true;
}

int QVCOFF_SECTION::set_name(const char *name) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  // Only a narrow version with a name longer than 8 characters is cut, after reporting
  // OF_STATUS_CUT: ".debug_info" is stored as ".debug_i". A null name goes straight to
  // OF_SECTION::set_name.
  if (name != nullptr && is_narrow(qvcoff_) && strlen(name) > kInlineNameLength) {
    qvcoff_->report(OF_STATUS_CUT,
                    "QV-COFF Version %s only supports section names of up to 8 characters",
                    qvcoff_->version_text());
    std::string cut(name, kInlineNameLength);
    return OF_SECTION::set_name(cut.c_str());
  }
  return OF_SECTION::set_name(name);
}

bool QVCOFF_SECTION::has_file_data() {
  // A header with no flags and no raw-data offset has nothing in the file, even though none of the
  // excluding flags is set.
  if (header.s_flags == 0 && header.s_scnptr == 0)
    return false;
  return (header.s_flags & (STYP_DSECT | STYP_NOLOAD | STYP_BSS)) == 0;
}

uint32_t QVCOFF_SECTION::get_memory_width() {
  if (qvcoff_->get_format_version() == OF_VERSION_QVCOFF_2 && header.s_mwidth != 0)
    return header.s_mwidth;
  return qvcoff_->get_machine_db()->get_default_memory_width();
}

int QVCOFF_SECTION::set_memory_width(uint32_t bits) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  if (qvcoff_->get_format_version() != OF_VERSION_QVCOFF_2) {
    qvcoff_->report(OF_STATUS_MISUSE,
                    "QV-COFF Version %s does not support the mwidth section header field",
                    qvcoff_->version_text());
    return -1;
  }
  header.s_mwidth = uint8_t(bits);
  return 0;
}

uint64_t QVCOFF_SECTION::get_raw_data_bytes() {
  // The header's size counts addressable units: 5 units of 16 bits give 5 * 16 / 8 = 10 bytes. The
  // product is taken in 64 bits, so it cannot wrap.
  return uint64_t(get_memory_width()) * header.s_size / 8;
}

uint64_t QVCOFF_SECTION::get_size() {
  uint32_t width = get_memory_width();
  // Loaded contents that were assigned or changed give the size, converted back to units: 10 bytes
  // at width 16 give 10 * 8 / 16 = 5. A width of 0 falls back to the header rather than dividing
  // by zero.
  if ((data_.is_assigned() || data_.is_modified()) && data_.is_loaded() && width != 0)
    return data_.size() * 8 / width;
  return header.s_size;
}

int QVCOFF_SECTION::set_physical_address(uint32_t address) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  header.s_paddr = address;
  return 0;
}

int QVCOFF_SECTION::set_virtual_address(uint32_t address) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  header.s_vaddr = address;
  return 0;
}

int QVCOFF_SECTION::set_memory_page(uint16_t page) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  header.s_page = page;
  return 0;
}

int QVCOFF_SECTION::set_flags(uint32_t flags) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  // In versions 0 and 1 only the low 16 bits survive, a mask of (1 << 16) - 1 = 0xFFFF; the cut is
  // reported before it is made.
  if (is_narrow(qvcoff_) && (flags >> kNarrowFlagBits) != 0) {
    qvcoff_->report(OF_STATUS_CUT, "QV-COFF Version %s only supports up to %lu flags",
                    qvcoff_->version_text(), static_cast<unsigned long>(kNarrowFlagBits));
    flags &= (1u << kNarrowFlagBits) - 1;
  }
  header.s_flags = flags;
  return 0;
}

int QVCOFF_SECTION::set_alignment(uint32_t alignment) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  // The flags hold the power in 4 bits.
  if (!std::has_single_bit(alignment) || alignment > (1u << 15)) {
    qvcoff_->report(OF_STATUS_MISUSE, "only powers of 2 are valid alignment values");
    return -1;
  }
  // The power goes to flag bits 8 to 11, replacing the old power and keeping the other flags:
  // alignment 16 has 4 trailing zeros, so bits 0x0400 are set. The largest, 2^15, stores 15, the
  // most 4 bits hold.
  uint32_t power = uint32_t(std::countr_zero(alignment));
  header.s_flags = (header.s_flags & ~uint32_t(STYP_ALIGN_MASK)) | power << 8;
  return 0;
}

} // namespace OFE
