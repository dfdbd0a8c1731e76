//===- of_machine_db.cpp - Target-dependent answers of the library --------===//

#include "ofe/machine_db/of_machine_db.h"

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_section.h"
#include "ofe/machine_db/alder_machine_db.h"
#include "ofe/machine_db/arm_machine_db.h"
#include "ofe/machine_db/birch_machine_db.h"
#include "ofe/machine_db/cedar_machine_db.h"
#include "ofe/machine_db/daphne_machine_db.h"
#include "ofe/machine_db/elder_machine_db.h"
#include "ofe/machine_db/fir_machine_db.h"
#include "ofe/machine_db/gorse_machine_db.h"
#include "ofe/machine_db/holly_machine_db.h"
#include "ofe/machine_db/ivy_machine_db.h"
#include "ofe/machine_db/juniper_machine_db.h"
#include "ofe/of_machine_id.h"
#include "ofe/of_symbol.h"
#include "support/user_msg.h"

namespace OFE {

namespace {
// The noinit mark in an ELF section's library flags.
constexpr uint32_t kLibraryNoinit = 0x10;
} // namespace

// The generic identity has no QV-COFF id, no ELF machine, 8-bit units, vendor "QV" and no
// near-common section.
OF_MACHINE_DB::OF_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_GENERIC, 0, 0, 8, "QV", 0}) {}

// identity is copied into identity_, so ELDER's setter changes only its own database.
OF_MACHINE_DB::OF_MACHINE_DB(OBJECT_FILE *file, const MACHINE_IDENTITY &identity)
    : file_(file), identity_(identity) {}

OF_MACHINE_DB::~OF_MACHINE_DB() = default;

uint32_t OF_MACHINE_DB::get_machine_id() { return identity_.machine_id; }
uint32_t OF_MACHINE_DB::get_coff_target_id() { return identity_.coff_target_id; }
uint32_t OF_MACHINE_DB::get_elf_machine() { return identity_.elf_machine; }
uint32_t OF_MACHINE_DB::get_default_memory_width() { return identity_.default_memory_width; }

// The section is not consulted, so every section shares the file's order.
uint32_t OF_MACHINE_DB::get_section_data_byte_order(OF_SECTION *) {
  return file_->get_data_byte_order();
}

// The generic mark is bit 0x10 of the section's library flags, not a bit of sh_flags.
bool OF_MACHINE_DB::is_noinit(OF_SECTION *section) {
  ELF_SECTION *elf = elf_section_or_end(file_, section, "OF_MACHINE_DB::is_noinit");
  return elf != nullptr && (elf->library_flags & kLibraryNoinit) != 0;
}

void OF_MACHINE_DB::set_noinit(OF_SECTION *section, bool on) {
  ELF_SECTION *elf = elf_section_or_end(file_, section, "OF_MACHINE_DB::set_noinit");
  if (elf != nullptr)
    elf->library_flags =
        on ? elf->library_flags | kLibraryNoinit : elf->library_flags & ~kLibraryNoinit;
}

uint32_t OF_MACHINE_DB::get_near_common_index() {
  // The report does not stop the call. Callers still get 0 and must treat it as no near-common
  // section.
  if (identity_.near_common_index == 0)
    file_->report(OF_STATUS_INTERNAL, "machine doesn't support \"near\" common blocks");
  return identity_.near_common_index;
}

void OF_MACHINE_DB::after_create() {}

const char *OF_MACHINE_DB::get_abi_vendor_name() { return identity_.abi_vendor_name; }

bool OF_MACHINE_DB::get_symbol_kind(OF_SYMBOL *symbol, uint32_t *kind) {
  // A zero index decides nothing, so an undefined symbol (section 0) is never taken for common.
  // Example on ALDER: section id 0xFF00 equals the index, *kind becomes common and true is
  // returned.
  if (identity_.near_common_index == 0 || symbol->get_section_id() != identity_.near_common_index)
    return false;
  *kind = OF_KIND_COMMON;
  return true;
}

uint32_t OF_MACHINE_DB::get_section_info_type(uint32_t which) {
  // The section types pair by which with the names that get_section_info_name gives.
  switch (which) {
  case 0:
    return SHT_QV_SECTION_FLAGS;
  case 1:
    return SHT_QV_SECTION_PAGE;
  default:
    return 0;
  }
}

const char *OF_MACHINE_DB::get_section_info_name(uint32_t which) {
  switch (which) {
  case 0:
    return ".QV.section.flags";
  case 1:
    return ".QV.section.page";
  default:
    return nullptr;
  }
}

ELF_SECTION *elf_section_or_end(OBJECT_FILE *file, OF_SECTION *section, const char *where) {
  ELF_FILE *elf_file = elf_interface(file); // a file not ELF says so on its status
  // The cast is tried only for an ELF file. For another file, elf_interface has set the status and
  // elf stays null.
  ELF_SECTION *elf = elf_file != nullptr ? dynamic_cast<ELF_SECTION *>(section) : nullptr;
  // A null section also lands here, since dynamic_cast of a null pointer gives null.
  if (elf == nullptr) {
    user_msg()->internal_error(where, "Not an ELF section");
    // Where the program lets the run go on, the file carries the failure
    // for its caller, as it carries its other ones; an ELF file whose
    // section is not has said nothing yet.
    if (elf_file != nullptr)
      file->report(OF_STATUS_FORMAT, "%s: Not an ELF section", where);
  }
  // Null tells the caller to skip its action, as both noinit operations do.
  return elf;
}

OF_MACHINE_DB *create_machine_db(uint32_t machine, OBJECT_FILE *file) {
  // Any id not listed, including the generic one, gets the base database with generic answers.
  switch (machine) {
  case OF_MACHINE_ARM:
    return new ARM_MACHINE_DB(file);
  case OF_MACHINE_JUNIPER:
    return new JUNIPER_MACHINE_DB(file);
  case OF_MACHINE_BIRCH:
    return new BIRCH_MACHINE_DB(file);
  case OF_MACHINE_CEDAR:
    return new CEDAR_MACHINE_DB(file);
  case OF_MACHINE_DAPHNE:
    return new DAPHNE_MACHINE_DB(file);
  case OF_MACHINE_ALDER:
    return new ALDER_MACHINE_DB(file);
  case OF_MACHINE_ELDER:
    return new ELDER_MACHINE_DB(file);
  case OF_MACHINE_IVY:
    return new IVY_MACHINE_DB(file);
  case OF_MACHINE_GORSE:
    return new GORSE_MACHINE_DB(file);
  case OF_MACHINE_HOLLY:
    return new HOLLY_MACHINE_DB(file);
  case OF_MACHINE_FIR:
    return new FIR_MACHINE_DB(file);
  default:
    return new OF_MACHINE_DB(file);
  }
}

} // namespace OFE
