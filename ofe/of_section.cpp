//===- of_section.cpp - One section of an object file ---------------------===//

#include "ofe/of_section.h"

#include <cstdlib>
#include <cstring>

namespace OFE {

// Keeps a section's name either as its own heap copy or as a borrowed pointer, and owns_name_
// tells which.
OF_SECTION::OF_SECTION(OBJECT_FILE *owner, OF_SECTION_TABLE *table, uint32_t index)
    : OF_STATE_MACHINE(owner), table_(table), index_(index) {}

OF_SECTION::~OF_SECTION() { drop_name(); }

const char *OF_SECTION::get_name() { return name_ != nullptr ? name_ : ""; }

int OF_SECTION::set_name(const char *name) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  drop_name();
  if (name != nullptr) {
    name_ = strdup(name);
    owns_name_ = true;
  }
  return 0;
}

uint32_t OF_SECTION::get_index() { return index_; }

void OF_SECTION::borrow_name(const char *name) {
  drop_name();
  name_ = const_cast<char *>(name);
}

// Frees only a name that set_name copied, since a borrowed one belongs to its string table;
// resetting both fields readies either setter.
void OF_SECTION::drop_name() {
  if (owns_name_)
    free(name_);
  name_ = nullptr;
  owns_name_ = false;
}

} // namespace OFE
