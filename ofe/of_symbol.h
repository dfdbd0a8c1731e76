//===- of_symbol.h - One symbol of an object file -------------------------===//
//
// OF_SYMBOL answers the format-neutral questions about a symbol: its name,
// value, size, section, kind (undefined, defined, absolute, common, ...),
// binding (local, global, weak) and type. The format subclasses decode their
// own records; every concrete symbol class also derives from OALLOC of
// itself, so symbols come from a pool.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace OFE {

class OF_SECTION;
class OF_SYMBOL_TABLE;

enum OF_SYMBOL_KIND : uint32_t {
  OF_KIND_OTHER = 0,
  OF_KIND_UNDEFINED = 1,
  OF_KIND_DEFINED = 2,
  OF_KIND_ABSOLUTE = 3,
  OF_KIND_COMMON = 4,
  OF_KIND_DEBUG = 5, // QV-COFF only
};

enum OF_SYMBOL_BINDING : uint32_t {
  OF_BINDING_OTHER = 0,
  OF_BINDING_LOCAL = 1,
  OF_BINDING_GLOBAL = 2,
  OF_BINDING_WEAK = 3,
  // ELF's STB_GNU_UNIQUE: global, and one definition in the whole process
  // (C++ template static data members, static locals of inline functions).
  // Read only: set_binding takes 1 to 3.
  OF_BINDING_UNIQUE = 4,
};

enum OF_SYMBOL_TYPE : uint32_t {
  OF_TYPE_NONE = 0,
  OF_TYPE_OBJECT = 1,
  OF_TYPE_FUNCTION = 2,
  OF_TYPE_SECTION = 3,
  OF_TYPE_FILE = 4,
  OF_TYPE_COMMON = 5,
  OF_TYPE_TLS = 6,
};

class OF_SYMBOL {
public:
  // The symbol's name, NUL-terminated; null when it has none (read it as
  // ""). Clients read the field directly; it lives as long as the symbol.
  char *name = nullptr;

  OF_SYMBOL(OF_SYMBOL_TABLE *table, uint32_t index);
  OF_SYMBOL(const OF_SYMBOL &) = delete;
  OF_SYMBOL &operator=(const OF_SYMBOL &) = delete;

  // --- Virtual operations, in their slot order -----------------------------
  // Every setter requires the table to be at most "locked" and returns -1
  // (status 5) otherwise; invalid values are reported with status 5.

  virtual uint32_t get_value() = 0;
  virtual int set_value(uint32_t value) = 0;
  // Whether the symbol refers to a real section.
  virtual bool has_section() = 0;
  // The section of get_section_id; null when has_section is false.
  virtual OF_SECTION *get_section();
  virtual uint32_t get_section_id() = 0;
  // Sets the section index from a section of the same file; -1 (status 5)
  // for a section of another file or none.
  virtual int set_section(OF_SECTION *section);
  virtual uint32_t get_size() = 0;
  virtual int set_size(uint32_t size) = 0;
  // OF_SYMBOL_KIND.
  virtual uint32_t get_kind() = 0;
  virtual int set_kind(uint32_t kind) = 0;
  // OF_SYMBOL_BINDING.
  virtual uint32_t get_binding() = 0;
  virtual int set_binding(uint32_t binding) = 0;
  // OF_SYMBOL_TYPE.
  virtual uint32_t get_type() = 0;
  virtual bool is_label() = 0;
  virtual bool is_forced_defined();
  virtual int set_forced_defined(bool on);
  // Marks the symbol as a "near" common symbol; formats that have none
  // report status 7 and return -1.
  virtual int set_near_common();
  virtual OF_SYMBOL *get_alias();
  // Follows the alias links to the first symbol that has no alias; the
  // symbol itself when it has none or when the links run in a circle.
  virtual OF_SYMBOL *get_alias_root();
  // null clears the alias; a symbol may not be its own alias (-1, status 5).
  virtual int set_alias(OF_SYMBOL *alias);
  virtual int set_client_flag0(bool on);
  virtual bool get_client_flag0();
  virtual bool get_client_flag1();
  virtual int set_client_flag1(bool on);
  // Frees the name the symbol owns.
  virtual ~OF_SYMBOL();
  virtual int set_section_id(uint32_t section_id) = 0;

  OF_SYMBOL_TABLE *get_table() const { return table_; }
  uint32_t get_index() const { return index_; }
  // Gives the symbol a copy of text as its name (null: none).
  void set_name_copy(const char *text);

protected:
  // Names read from a file point into the string table's snapshot (see
  // OF_STRING_TABLE_MANAGER::get_stable_string): not owned, not freed.
  void borrow_name(const char *text);
  // 0 when the table may be changed, else -1 after the state message.
  int require_changeable();
  // Reports to the table's object file.
  void report(uint32_t status, const char *format, ...) __attribute__((format(printf, 3, 4)));

  enum : uint8_t {
    kClientFlag0 = 0x01,
    kClientFlag1 = 0x02,
    kForcedDefined = 0x04,
    kOwnsName = 0x08,
  };

  OF_SYMBOL_TABLE *table_;
  uint32_t index_;
  OF_SYMBOL *alias_ = nullptr;
  uint8_t flags_ = 0;
};

} // namespace OFE
