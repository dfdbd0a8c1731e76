//===- qvcoff_format.cpp - QV-COFF records and constants ------------------===//

#include "ofe/qvcoff/qvcoff_format.h"

#include "ofe/object_file.h"
#include "support/data_map.h"

#include <initializer_list>

namespace OFE {

// Version 0 headers lack the 2-byte target field, hence 20 bytes instead of 22.
uint32_t qvcoff_file_header_size(uint32_t format_version) {
  switch (format_version) {
  case OF_VERSION_QVCOFF_0:
    return QVCOFF_FILHDR_SIZE_V0;
  case OF_VERSION_QVCOFF_1:
  case OF_VERSION_QVCOFF_2:
    return QVCOFF_FILHDR_SIZE;
  default:
    return 0;
  }
}

// Version 1 already has the wider file header and relocations but keeps the 40-byte section
// header; only version 2 uses 48 bytes.
uint32_t qvcoff_section_header_size(uint32_t format_version) {
  switch (format_version) {
  case OF_VERSION_QVCOFF_0:
  case OF_VERSION_QVCOFF_1:
    return QVCOFF_SCNHDR_SIZE_V0;
  case OF_VERSION_QVCOFF_2:
    return QVCOFF_SCNHDR_SIZE;
  default:
    return 0;
  }
}

uint32_t qvcoff_relocation_size(uint32_t format_version) {
  switch (format_version) {
  case OF_VERSION_QVCOFF_0:
    return QVCOFF_RELOC_SIZE_V0;
  case OF_VERSION_QVCOFF_1:
  case OF_VERSION_QVCOFF_2:
    return QVCOFF_RELOC_SIZE;
  default:
    return 0;
  }
}

// OF_VERSION_ELF_CURRENT also answers "1".
const char *qvcoff_version_text(uint32_t format_version) {
  switch (format_version) {
  case OF_VERSION_QVCOFF_0:
    return "0";
  case OF_VERSION_QVCOFF_1:
  case OF_VERSION_ELF_CURRENT:
    return "1";
  case OF_VERSION_QVCOFF_2:
    return "2";
  default:
    return "unknown format version";
  }
}

// Only exact single-bit values match, so combinations such as 0x0101 and unused bits give
// "F_UNKNOWN"; 0 is named "F_VERS0", no version bit set.
const char *qvcoff_header_flag_name(uint32_t bit) {
  switch (bit) {
  case 0:
    return "F_VERS0";
  case F_RELFLG:
    return "F_RELFLG";
  case F_EXEC:
    return "F_EXEC";
  case F_LNNO:
    return "F_LNNO";
  case F_LSYMS:
    return "F_LSYMS";
  case F_VERS1:
    return "F_VERS1";
  case F_VERS2:
    return "F_VERS2";
  case F_VERS3:
    return "F_VERS3";
  case F_VERS4:
    return "F_VERS4";
  case F_LITTLE:
    return "F_LITTLE";
  case F_BIG:
    return "F_BIG";
  case F_SYMMERGE:
    return "F_SYMMERGE";
  case F_ICODE:
    return "F_ICODE";
  default:
    return "F_UNKNOWN";
  }
}

// The alignment bits under STYP_ALIGN_MASK have no case, so any value carrying them gives
// "STYP_UNKNOWN", as do combinations of flags.
const char *qvcoff_section_flag_name(uint32_t flag) {
  switch (flag) {
  case STYP_REG:
    return "STYP_REG";
  case STYP_DSECT:
    return "STYP_DSECT";
  case STYP_NOLOAD:
    return "STYP_NOLOAD";
  case STYP_GROUP:
    return "STYP_GROUP";
  case STYP_PAD:
    return "STYP_PAD";
  case STYP_COPY:
    return "STYP_COPY";
  case STYP_TEXT:
    return "STYP_TEXT";
  case STYP_DATA:
    return "STYP_DATA";
  case STYP_BSS:
    return "STYP_BSS";
  case STYP_BLOCK:
    return "STYP_BLOCK";
  case STYP_PASS:
    return "STYP_PASS";
  case STYP_CLINK:
    return "STYP_CLINK";
  case STYP_VECTOR:
    return "STYP_VECTOR";
  case STYP_PADDED:
    return "STYP_PADDED";
  case STYP_ICODE:
    return "STYP_ICODE";
  case STYP_LGT:
    return "STYP_LGT";
  case STYP_IS_GROUP:
    return "STYP_IS_GROUP";
  case STYP_IN_GROUP:
    return "STYP_IN_GROUP";
  default:
    return "STYP_UNKNOWN";
  }
}

const char *qvcoff_storage_class_name(uint32_t storage_class) {
  // Classes 0..29, then 100..110.
  static const char *const kLow[] = {
      "C_NULL",    "C_AUTO",    "C_EXT",     "C_STAT",    "C_REG",      "C_EXTREF",
      "C_LABEL",   "C_ULABEL",  "C_MOS",     "C_ARG",     "C_STRTAG",   "C_MOU",
      "C_UNTAG",   "C_TPDEF",   "C_USTATIC", "C_ENTAG",   "C_MOE",      "C_REGPARM",
      "C_FIELD",   "C_UEXT",    "C_STATLAB", "C_EXTLAB",  "C_VREG",     "C_SYSTEM",
      "C_STATREG", "C_EXTREG",  "C_EXTREFREG", "C_VARARG", "C_EXTDEF",  "C_USTATREG",
  };
  static const char *const kHigh[] = {
      "C_BLOCK", "C_FCN",    "C_EOS",  "C_FILE", "C_LINE", "C_ALIAS",
      "C_PREF",  "C_GRPTAG", "C_SMOG", "C_EMOG", "C_EOG",
  };
  // Classes 0 to 29 are contiguous and index kLow directly; 30 to 99 and anything above 110 fall
  // through. Class 103 gives kHigh[103 - 100], "C_FILE".
  if (storage_class <= C_USTATREG)
    return kLow[storage_class];
  if (storage_class >= C_BLOCK && storage_class <= C_EOG)
    return kHigh[storage_class - C_BLOCK];
  return "C_UNKNOWN";
}

// The checks run in order: no auxiliary entries first, then C_FILE in versions 0 and 1, then
// storage classes, and only then the type. A C_STAT symbol with n_type 0x24 has derived type 2 and
// gets AUX_FUNCTION; with 0x34, AUX_ARRAY; with 0, AUX_SECTION.
uint32_t qvcoff_auxiliary_kind(const QVCOFF_SYMENT &symbol, uint32_t format_version) {
  if (symbol.n_numaux == 0)
    return AUX_NONE;
  // Version 2 describes files by the type rule below, like other symbols.
  if (symbol.n_sclass == C_FILE &&
      (format_version == OF_VERSION_QVCOFF_0 || format_version == OF_VERSION_QVCOFF_1))
    return AUX_FILE;
  switch (symbol.n_sclass) {
  // C_LABEL symbols get no layout even when n_numaux is nonzero.
  case C_LABEL:
    return AUX_NONE;
  case C_STRTAG:
  case C_UNTAG:
  case C_ENTAG:
    return AUX_TAG;
  case C_TPDEF:
    return AUX_TYPED;
  case C_BLOCK:
  case C_FCN:
    return AUX_BLOCK;
  case C_EOS:
    return AUX_EOS;
  default:
    break;
  }
  uint32_t derived = (symbol.n_type >> 4) & 3;
  if (derived == DT_FCN)
    return AUX_FUNCTION;
  if (derived == DT_ARY)
    return AUX_ARRAY;
  return symbol.n_type != 0 ? AUX_TYPED : AUX_SECTION;
}

// f_target is swapped for version 0 too; load then overwrites it with f_magic.
void swap_record(QVCOFF_FILHDR &h) {
  DATA_MAP::swap16(h.f_magic);
  DATA_MAP::swap16(h.f_nscns);
  DATA_MAP::swap32(&h.f_timdat);
  DATA_MAP::swap32(h.f_symptr);
  DATA_MAP::swap32(h.f_nsyms);
  DATA_MAP::swap16(h.f_opthdr);
  DATA_MAP::swap16(h.f_flags);
  DATA_MAP::swap16(h.f_target);
}

void swap_record(QVCOFF_AOUTHDR &h) {
  DATA_MAP::swap16(h.magic);
  DATA_MAP::swap16(h.vstamp);
  for (uint32_t *field : {&h.tsize, &h.dsize, &h.bsize, &h.entry, &h.text_start, &h.data_start})
    DATA_MAP::swap32(*field);
}

void swap_record(QVCOFF_SCNHDR_V0 &h) {
  for (uint32_t *field : {&h.s_paddr, &h.s_vaddr, &h.s_size, &h.s_scnptr, &h.s_relptr,
                          &h.s_lnnoptr})
    DATA_MAP::swap32(*field);
  DATA_MAP::swap16(h.s_nreloc);
  DATA_MAP::swap16(h.s_nlnno);
  DATA_MAP::swap16(h.s_flags);
}

// A zero first word reads as zero in either byte order, so it can be tested before swapping;
// inline name bytes are left as they are.
void swap_record(QVCOFF_SCNHDR &h) {
  uint32_t first_word;
  memcpy(&first_word, h.s_name, sizeof first_word);
  if (first_word == 0)
    DATA_MAP::swap32(h.s_name + 4);
  for (uint32_t *field : {&h.s_paddr, &h.s_vaddr, &h.s_size, &h.s_scnptr, &h.s_relptr,
                          &h.s_lnnoptr, &h.s_nreloc, &h.s_nlnno, &h.s_flags})
    DATA_MAP::swap32(*field);
  // s_mwidth and s_reserved are single bytes and need no swap.
  DATA_MAP::swap16(h.s_page);
}

void swap_record(QVCOFF_SYMENT &s) {
  // As in section headers, the offset word is swapped only for names held in the string table;
  // n_sclass and n_numaux are single bytes.
  if (s.n.n_n.n_zeroes == 0)
    DATA_MAP::swap32(s.n.n_n.n_offset);
  DATA_MAP::swap32(s.n_value);
  DATA_MAP::swap16(s.n_scnum);
  DATA_MAP::swap16(s.n_type);
}

// Offsets count from the start of the entry; AUX_BLOCK, for example, swaps words at 0, 8 and 12
// and halfwords at 4 and 6.
void swap_record(QVCOFF_AUXENT &aux, uint32_t kind) {
  // Offsets of the 32-bit and 16-bit fields of each kind.
  auto words = [&](std::initializer_list<size_t> offsets) {
    for (size_t offset : offsets)
      DATA_MAP::swap32(aux.bytes + offset);
  };
  auto halves = [&](std::initializer_list<size_t> offsets) {
    for (size_t offset : offsets)
      DATA_MAP::swap16(aux.bytes + offset);
  };
  // AUX_NONE and AUX_FILE reach the default case and stay untouched.
  switch (kind) {
  case AUX_TAG:
    words({4, 12});
    break;
  case AUX_EOS:
  case AUX_TYPED:
    words({0, 4});
    break;
  case AUX_FUNCTION:
    words({0, 4, 8, 12});
    break;
  case AUX_BLOCK:
    words({0, 8, 12});
    halves({4, 6});
    break;
  case AUX_ARRAY:
    // The size word at 4 stays as stored.
    words({0});
    halves({8, 10, 12, 14});
    break;
  case AUX_SECTION:
    words({0});
    halves({4, 6});
    break;
  default:
    // File names are bytes; unknown kinds are left as they are.
    break;
  }
}

} // namespace OFE
