//===- qvcoff_symbol.h - One QV-COFF symbol -------------------------------===//
//
// A symbol-table entry in the host's byte order, with its first auxiliary
// entry decoded by the auxiliary kind of the symbol. The kind comes from the
// section number, the binding from the storage class.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/oalloc.h"
#include "ofe/of_symbol.h"
#include "ofe/qvcoff/qvcoff_format.h"

namespace OFE {

class QVCOFF_SYMBOL_TABLE;

class QVCOFF_SYMBOL : public OF_SYMBOL, public OALLOC<QVCOFF_SYMBOL> {
public:
  QVCOFF_SYMBOL(QVCOFF_SYMBOL_TABLE *table, uint32_t index);
  ~QVCOFF_SYMBOL() override;

  // --- OF_SYMBOL operations, in their slot order ---------------------------
  uint32_t get_value() override;
  int set_value(uint32_t value) override;
  // The section number is none of 0, -1 (absolute) and -2 (debug).
  bool has_section() override;
  // Section number - 1.
  uint32_t get_section_id() override;
  // The size word of the first auxiliary entry (offset 4, or 0 for a
  // section's entry); 0 for kinds that hold no size.
  uint32_t get_size() override;
  // Writes that word; other kinds are refused with status 5 (-1).
  int set_size(uint32_t size) override;
  // Defined when has_section; section number 0 undefined, -1 absolute, -2
  // debug. Never common.
  uint32_t get_kind() override;
  // 1, 3 and 5 store section number 0, -1 and -2; 2 must be given through
  // set_section; others are invalid (status 5, -1).
  int set_kind(uint32_t kind) override;
  // Global for the external storage classes and C_EMOG, 0 for C_NULL, local
  // for every other class. Never weak.
  uint32_t get_binding() override;
  // 2 makes the class C_EXT (C_EXTLAB for a C_STATLAB symbol), 1 C_STAT
  // (C_STATLAB for a C_EXTLAB symbol); others are refused with status 5.
  int set_binding(uint32_t binding) override;
  // File for C_FILE, section for a section's entry, none without a section,
  // else object (none for C_LABEL).
  uint32_t get_type() override;
  // C_STATLAB or C_EXTLAB.
  bool is_label() override;
  // Section number = section_id + 1.
  int set_section_id(uint32_t section_id) override;

  // The layout of the auxiliary entries; AUX_NONE when there are none.
  uint32_t get_auxiliary_kind();
  uint32_t get_auxiliary_count() const { return entry.n_numaux; }
  // Auxiliary entry k (below get_auxiliary_count): the first as decoded,
  // the others zero, as only the first is decoded; null past the count.
  const QVCOFF_AUXENT *get_auxiliary_entry(uint32_t k) const;
  QVCOFF_AUXENT &first_auxiliary_entry() { return aux_; }

  uint16_t get_section_number() const { return entry.n_scnum; }
  uint32_t get_storage_class() const { return entry.n_sclass; }
  void take_inline_name(const char *bytes);
  void take_table_name(const char *name) { borrow_name(name); }

  QVCOFF_SYMENT entry;

private:
  // Only the first auxiliary entry carries decoded fields; the others stay
  // zero, so one record stands for all of them whatever the count says.
  QVCOFF_AUXENT aux_;
  static const QVCOFF_AUXENT kZeroAux;
};

} // namespace OFE
