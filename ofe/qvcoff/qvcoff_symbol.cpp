//===- qvcoff_symbol.cpp - One QV-COFF symbol -----------------------------===//

#include "ofe/qvcoff/qvcoff_symbol.h"

#include "ofe/qvcoff/qvcoff_file.h"
#include "ofe/qvcoff/qvcoff_symbol_table.h"

#include <cstdlib>
#include <cstring>

namespace OFE {

// One all-zero record, shared by every symbol, stands for each auxiliary entry after the first.
const QVCOFF_AUXENT QVCOFF_SYMBOL::kZeroAux = {};

QVCOFF_SYMBOL::QVCOFF_SYMBOL(QVCOFF_SYMBOL_TABLE *table, uint32_t index)
    : OF_SYMBOL(table, index) {
  memset(&entry, 0, sizeof entry);
  memset(&aux_, 0, sizeof aux_);
}

QVCOFF_SYMBOL::~QVCOFF_SYMBOL() = default;

void QVCOFF_SYMBOL::take_inline_name(const char *bytes) {
  // Eight characters fill the field and have no terminator.
  char name_text[sizeof entry.n.n_name + 1] = {};
  memcpy(name_text, bytes, sizeof entry.n.n_name);
  set_name_copy(name_text);
}

uint32_t QVCOFF_SYMBOL::get_auxiliary_kind() {
  QVCOFF_SYMBOL_TABLE *table = static_cast<QVCOFF_SYMBOL_TABLE *>(table_);
  return qvcoff_auxiliary_kind(entry, table->get_qvcoff_file()->get_format_version());
}

const QVCOFF_AUXENT *QVCOFF_SYMBOL::get_auxiliary_entry(uint32_t k) const {
  // With n_numaux 2, k 0 gives the decoded first entry, k 1 the shared zero record, and k 2 null.
  if (k >= entry.n_numaux)
    return nullptr;
  return k == 0 ? &aux_ : &kZeroAux;
}

uint32_t QVCOFF_SYMBOL::get_value() { return entry.n_value; }

int QVCOFF_SYMBOL::set_value(uint32_t value) {
  if (require_changeable() != 0)
    return -1;
  entry.n_value = value;
  return 0;
}

bool QVCOFF_SYMBOL::has_section() {
  return entry.n_scnum != N_UNDEF && entry.n_scnum != N_ABS && entry.n_scnum != N_DEBUG;
}

// Section number 1 gives id 0. For section number 0, the unsigned subtraction wraps to 0xFFFFFFFF.
uint32_t QVCOFF_SYMBOL::get_section_id() { return uint32_t(entry.n_scnum) - 1; }

int QVCOFF_SYMBOL::set_section_id(uint32_t section_id) {
  if (require_changeable() != 0)
    return -1;
  // 1 is added before the cut to 16 bits: id 0 stores section number 1.
  entry.n_scnum = uint16_t(section_id + 1);
  return 0;
}

namespace {
// Where the first auxiliary entry of a kind keeps the symbol's size; -1
// when it keeps none.
int size_offset(uint32_t kind) {
  // A function's first auxiliary entry, for example, keeps the size in the word at byte 4; a
  // section's entry keeps it at byte 0.
  switch (kind) {
  case AUX_TAG:
  case AUX_EOS:
  case AUX_FUNCTION:
  case AUX_ARRAY:
  case AUX_TYPED:
    return 4;
  case AUX_SECTION:
    return 0;
  default:
    return -1;
  }
}
} // namespace

uint32_t QVCOFF_SYMBOL::get_size() {
  int offset = size_offset(get_auxiliary_kind());
  // Kinds without a size word read as size 0 rather than failing.
  return offset < 0 ? 0 : aux_.word(size_t(offset));
}

int QVCOFF_SYMBOL::set_size(uint32_t size) {
  if (require_changeable() != 0)
    return -1;
  int offset = size_offset(get_auxiliary_kind());
  if (offset < 0) {
    report(OF_STATUS_MISUSE, "Cannot set size of symbols with storage class %s",
           qvcoff_storage_class_name(entry.n_sclass));
    return -1;
  }
  aux_.set_word(size_t(offset), size);
  return 0;
}

uint32_t QVCOFF_SYMBOL::get_kind() {
  if (has_section())
    return OF_KIND_DEFINED;
  // Only the three numbers that has_section excludes reach this switch, so the default case is
  // N_DEBUG.
  switch (entry.n_scnum) {
  case N_UNDEF:
    return OF_KIND_UNDEFINED;
  case N_ABS:
    return OF_KIND_ABSOLUTE;
  default:
    return OF_KIND_DEBUG;
  }
}

int QVCOFF_SYMBOL::set_kind(uint32_t kind) {
  if (require_changeable() != 0)
    return -1;
  switch (kind) {
  case OF_KIND_UNDEFINED:
    entry.n_scnum = N_UNDEF;
    return 0;
  case OF_KIND_ABSOLUTE:
    entry.n_scnum = N_ABS;
    return 0;
  case OF_KIND_DEBUG:
    entry.n_scnum = N_DEBUG;
    return 0;
  // A defined kind needs a real section number, which set_kind has no way to choose.
  case OF_KIND_DEFINED:
    report(OF_STATUS_MISUSE, "To mark a symbol as being defined, you must use set_section() "
                             "to set its section reference");
    return -1;
  default:
    report(OF_STATUS_MISUSE, "Invalid symbol kind %x", kind);
    return -1;
  }
}

uint32_t QVCOFF_SYMBOL::get_binding() {
  // C_NULL has binding other and the listed external classes are global. Every other storage
  // class, C_STAT and C_LABEL included, is local.
  switch (entry.n_sclass) {
  case C_NULL:
    return OF_BINDING_OTHER;
  case C_EXT:
  case C_EXTREF:
  case C_UEXT:
  case C_EXTLAB:
  case C_SYSTEM:
  case C_EXTREG:
  case C_EXTREFREG:
  case C_EXTDEF:
  case C_EMOG:
    return OF_BINDING_GLOBAL;
  default:
    return OF_BINDING_LOCAL;
  }
}

int QVCOFF_SYMBOL::set_binding(uint32_t binding) {
  if (require_changeable() != 0)
    return -1;
  switch (binding) {
  case OF_BINDING_GLOBAL:
    // Global turns C_STATLAB into C_EXTLAB and every other class into C_EXT. Local turns C_EXTLAB
    // into C_STATLAB and every other class into C_STAT.
    entry.n_sclass = entry.n_sclass == C_STATLAB ? C_EXTLAB : C_EXT;
    return 0;
  case OF_BINDING_LOCAL:
    entry.n_sclass = entry.n_sclass == C_EXTLAB ? C_STATLAB : C_STAT;
    return 0;
  case OF_BINDING_WEAK:
    report(OF_STATUS_MISUSE, "Weak symbol binding not supported for QV-COFF");
    return -1;
  default:
    report(OF_STATUS_MISUSE, "Invalid symbol binding value 0x%x", binding);
    return -1;
  }
}

uint32_t QVCOFF_SYMBOL::get_type() {
  // The checks run in order: C_FILE first, then a section's auxiliary kind whatever its section
  // number, then the section test. So a C_LABEL with a section gets none where other classes get
  // object.
  if (entry.n_sclass == C_FILE)
    return OF_TYPE_FILE;
  if (get_auxiliary_kind() == AUX_SECTION)
    return OF_TYPE_SECTION;
  if (!has_section())
    return OF_TYPE_NONE;
  return entry.n_sclass == C_LABEL ? OF_TYPE_NONE : OF_TYPE_OBJECT;
}

bool QVCOFF_SYMBOL::is_label() {
  return entry.n_sclass == C_STATLAB || entry.n_sclass == C_EXTLAB;
}

} // namespace OFE
