//===- of_machine_db.h - Target-dependent answers of the library ----------===//
//
// Every OBJECT_FILE owns one machine database, chosen by its OF_MACHINE_ID:
// the numbers that identify the target in each format, the width of an
// addressable unit, the byte order of section contents, and the few target
// rules of symbol and section classification that reading asks about. Each
// target's subclass changes only what differs from the generic answers.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace OFE {

class ELF_SECTION;
class OBJECT_FILE;
class OF_SECTION;
class OF_SYMBOL;

// How a target identifies itself, and its one symbol rule that is data
// rather than behaviour.
struct MACHINE_IDENTITY {
  uint32_t machine_id;           // OF_MACHINE_ID
  uint32_t coff_target_id;       // 0: the target has none
  uint32_t elf_machine;          // 0: the target has none
  uint32_t default_memory_width; // bits per addressable unit
  const char *abi_vendor_name;
  uint32_t near_common_index;    // ELF section index of "near" commons; 0: none
};

class OF_MACHINE_DB {
public:
  // The generic database; file is the owning object file (not owned).
  explicit OF_MACHINE_DB(OBJECT_FILE *file);

  // --- Virtual operations, in their slot order -----------------------------

  // OF_MACHINE_ID.
  virtual uint32_t get_machine_id();
  // The QV-COFF target id; 0 when the target has none.
  virtual uint32_t get_coff_target_id();
  // The ELF e_machine; 0 when the target has none.
  virtual uint32_t get_elf_machine();
  // Bits per addressable unit where a section does not say.
  virtual uint32_t get_default_memory_width();
  // The byte order of a section's contents: the file's data byte order.
  virtual uint32_t get_section_data_byte_order(OF_SECTION *section);
  // Whether an ELF section is marked as not to be initialised. For a section
  // of another format: an internal error through USER_MSG, whose handler
  // ends kvlib's run; without one, status 3 on the file and false.
  virtual bool is_noinit(OF_SECTION *section);
  // Sets or clears that mark; errors as is_noinit.
  virtual void set_noinit(OF_SECTION *section, bool on);
  // The ELF section index that marks "near" common symbols. Targets without
  // them report status 7 and answer 0.
  virtual uint32_t get_near_common_index();
  virtual ~OF_MACHINE_DB();
  // Called by the factory once the object is built.
  virtual void after_create();
  virtual const char *get_abi_vendor_name();
  // Lets the target decide an ELF symbol's kind before the generic rule:
  // true with *kind set when it decides. Targets with "near" commons decide
  // common for a symbol in that section.
  virtual bool get_symbol_kind(OF_SYMBOL *symbol, uint32_t *kind);
  // The section type of section-information section which: 0 the section
  // flags, 1 the section pages; 0 for any other.
  virtual uint32_t get_section_info_type(uint32_t which);
  // The name of section-information section which; null for any other.
  virtual const char *get_section_info_name(uint32_t which);

  OBJECT_FILE *get_file() const { return file_; }

protected:
  // A target's database: the identity answers come from identity.
  OF_MACHINE_DB(OBJECT_FILE *file, const MACHINE_IDENTITY &identity);

  OBJECT_FILE *file_;
  MACHINE_IDENTITY identity_;
};

// Section types of the library's own information sections.
enum : uint32_t {
  SHT_QV_SECTION_FLAGS = 0x7F000005,
  SHT_QV_SYMBOL_ALIAS = 0x7F000006,
  SHT_QV_SECTION_PAGE = 0x7F000007,
};

// The ELF view of section for the machine operation where. For a section
// that is not ELF: the internal error "<where>: Not an ELF section" through
// USER_MSG, whose handler ends kvlib's run; without one, null, with status 3
// on the file (a file not ELF reports it before the message, an ELF file's
// foreign section after it).
ELF_SECTION *elf_section_or_end(OBJECT_FILE *file, OF_SECTION *section, const char *where);

// The database of machine for file: the target's subclass for ids 1..11,
// the generic database for any other id.
OF_MACHINE_DB *create_machine_db(uint32_t machine, OBJECT_FILE *file);

} // namespace OFE
