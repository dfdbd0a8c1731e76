//===- of_symbol.cpp - One symbol of an object file -----------------------===//

#include "ofe/of_symbol.h"

#include "ofe/object_file.h"
#include "ofe/of_section.h"
#include "ofe/of_section_table.h"
#include "ofe/of_symbol_table.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace OFE {

OF_SYMBOL::OF_SYMBOL(OF_SYMBOL_TABLE *table, uint32_t index) : table_(table), index_(index) {}

OF_SYMBOL::~OF_SYMBOL() {
  // Only an owned name is freed; a borrowed one belongs to the string table's snapshot.
  if (flags_ & kOwnsName)
    free(name);
}

void OF_SYMBOL::set_name_copy(const char *text) {
  if (flags_ & kOwnsName)
    free(name);
  // Any name the symbol owned is freed first; a null text leaves the symbol without a name and
  // clears ownership.
  name = text != nullptr ? strdup(text) : nullptr;
  flags_ = uint8_t(text != nullptr ? flags_ | kOwnsName : flags_ & ~kOwnsName);
}

void OF_SYMBOL::borrow_name(const char *text) {
  if (flags_ & kOwnsName)
    free(name);
  name = const_cast<char *>(text);
  // Clearing the ownership bit keeps the destructor and later renames from freeing memory the
  // symbol does not own.
  flags_ &= uint8_t(~kOwnsName);
}

// Changes are allowed in open and locked, and refused from formatted on.
int OF_SYMBOL::require_changeable() { return table_->require_at_most(OF_STATE_LOCKED); }

void OF_SYMBOL::report(uint32_t status, const char *format, ...) {
  OBJECT_FILE *file = table_->get_owner();
  // Without an owning file the message is dropped.
  if (file == nullptr)
    return;
  va_list arguments;
  va_start(arguments, format);
  file->vreport(status, format, arguments);
  va_end(arguments);
}

OF_SECTION *OF_SYMBOL::get_section() {
  if (!has_section())
    return nullptr;
  OF_SECTION_TABLE *sections = table_->get_section_table();
  // The section table is fetched from the owner file on each call and may be null, which also
  // gives null.
  return sections != nullptr ? sections->get_section(get_section_id()) : nullptr;
}

int OF_SYMBOL::set_section(OF_SECTION *section) {
  if (require_changeable() != 0)
    return -1;
  // Sections are matched by their owning file; only after that is the section's index passed to
  // the format's set_section_id.
  if (section == nullptr || section->get_owner() != table_->get_owner()) {
    report(OF_STATUS_MISUSE, "the section given for symbol \"%s\" does not belong to its file",
           name != nullptr ? name : "");
    return -1;
  }
  return set_section_id(section->get_index());
}

bool OF_SYMBOL::is_forced_defined() { return (flags_ & kForcedDefined) != 0; }

int OF_SYMBOL::set_forced_defined(bool on) {
  if (require_changeable() != 0)
    return -1;
  // Each flag is a separate bit of flags_, so setting one keeps the others, including ownership of
  // the name.
  flags_ = uint8_t(on ? flags_ | kForcedDefined : flags_ & ~kForcedDefined);
  return 0;
}

int OF_SYMBOL::set_near_common() {
  report(OF_STATUS_INTERNAL, "symbol does not support setting near-common");
  return -1;
}

OF_SYMBOL *OF_SYMBOL::get_alias() { return alias_; }

OF_SYMBOL *OF_SYMBOL::get_alias_root() {
  // Two walkers, one twice as fast: they meet only when the links run in a
  // circle, wherever the circle starts, so the walk always ends.
  OF_SYMBOL *slow = this;
  OF_SYMBOL *fast = this;
  while (fast->alias_ != nullptr && fast->alias_->alias_ != nullptr) {
    slow = slow->alias_;
    fast = fast->alias_->alias_;
    if (slow == fast)
      return this;
  }
  // Example: for a→b→c where c has no alias, the loop moves slow to b and fast to c, then stops
  // because c has no alias, and c is returned. For a→b alone the loop never runs and b is
  // returned.
  return fast->alias_ != nullptr ? fast->alias_ : fast;
}

int OF_SYMBOL::set_alias(OF_SYMBOL *alias) {
  if (require_changeable() != 0)
    return -1;
  // Only a direct self-link is refused. Longer circles can still be made, and for those
  // get_alias_root answers the symbol itself.
  if (alias == this) {
    report(OF_STATUS_MISUSE, "symbol \"%s\" cannot be its own alias", name != nullptr ? name : "");
    return -1;
  }
  alias_ = alias;
  return 0;
}

int OF_SYMBOL::set_client_flag0(bool on) {
  if (require_changeable() != 0)
    return -1;
  flags_ = uint8_t(on ? flags_ | kClientFlag0 : flags_ & ~kClientFlag0);
  return 0;
}

bool OF_SYMBOL::get_client_flag0() { return (flags_ & kClientFlag0) != 0; }

bool OF_SYMBOL::get_client_flag1() { return (flags_ & kClientFlag1) != 0; }

int OF_SYMBOL::set_client_flag1(bool on) {
  if (require_changeable() != 0)
    return -1;
  flags_ = uint8_t(on ? flags_ | kClientFlag1 : flags_ & ~kClientFlag1);
  return 0;
}

} // namespace OFE
