//===- of_state_machine.cpp - How far an object is prepared for writing ---===//

#include "ofe/of_state_machine.h"

#include "ofe/object_file.h"

namespace OFE {

OF_STATE_MACHINE::OF_STATE_MACHINE(OBJECT_FILE *owner) : owner_(owner) {}

OF_STATE_MACHINE::~OF_STATE_MACHINE() = default;

// By default any step up fails, so progress_to above the current state reports status 7 unless a
// subclass overrides this.
int OF_STATE_MACHINE::progress_step(int32_t) { return -1; }

int OF_STATE_MACHINE::revert_step(int32_t) { return 0; }

const char *OF_STATE_MACHINE::state_name(int32_t state) {
  switch (state) {
  case OF_STATE_OPEN:
    return "open";
  case OF_STATE_LOCKED:
    return "locked";
  case OF_STATE_FORMATTED:
    return "formatted";
  case OF_STATE_SAVED:
    return "saved";
  default:
    return "unknown";
  }
}

// Example: an owner in locked (1) and a table in open (0) give 1, so the table refuses operations
// that require at most open. A null owner, or an owner that is the object itself, leaves only its
// own state.
int32_t OF_STATE_MACHINE::get_effective_state() const {
  OF_STATE_MACHINE *owner = owner_;
  if (owner == nullptr || owner == this)
    return state_;
  return owner->state_ > state_ ? owner->state_ : state_;
}

// Checks the effective state, while progress_to and revert_to compare only this object's own
// state_.
int OF_STATE_MACHINE::require_at_most(int32_t state) {
  int32_t current = get_effective_state();
  if (current <= state)
    return 0;
  // Without an owner the message is dropped, but the result is still -1.
  if (owner_ != nullptr)
    owner_->report(OF_STATUS_MISUSE,
                   "this OBJECT_FILE object is currently in the %s state, and must be in at "
                   "most the %s state to perform the requested operation ",
                   state_name(current), state_name(state));
  return -1;
}

int OF_STATE_MACHINE::require_at_least(int32_t state) {
  int32_t current = get_effective_state();
  if (current >= state)
    return 0;
  if (owner_ != nullptr)
    owner_->report(OF_STATUS_MISUSE,
                   "this OBJECT_FILE object is currently in the %s state, and must be in at "
                   "least the %s state to perform the requested operation ",
                   state_name(current), state_name(state));
  return -1;
}

int OF_STATE_MACHINE::progress_to(int32_t state) {
  if (state_ == state)
    return 0;
  // Going down needs revert_to; progress_to only moves up.
  if (state_ > state) {
    if (owner_ != nullptr)
      owner_->report(OF_STATUS_MISUSE,
                     "this OBJECT_FILE object is currently in the %s state, and cannot revert "
                     "to the %s state to perform the requested operation ",
                     state_name(state_), state_name(state));
    return -1;
  }
  // Each intermediate state is entered in order: from open to formatted this calls
  // progress_step(1) and then progress_step(2), and it stops at the first failure.
  for (int32_t target = state_ + 1; target <= state; ++target) {
    if (progress_step(target) != 0) {
      // The state stays where it was: a half-made preparation is not a state.
      if (owner_ != nullptr)
        owner_->report(OF_STATUS_INTERNAL,
                       "an error was encountered while progressing an OBJECT_FILE object "
                       "from the %s to the %s state",
                       state_name(target - 1), state_name(target));
      return -1;
    }
  }
  // Set only after every step has succeeded, and set straight to the requested state.
  state_ = state;
  return 0;
}

int OF_STATE_MACHINE::revert_to(int32_t state) {
  if (state_ == state)
    return 0;
  if (state_ < state) {
    if (owner_ != nullptr)
      owner_->report(OF_STATUS_MISUSE,
                     "this OBJECT_FILE object is currently in the %s state, and must be in at "
                     "least the %s state to perform the requested operation ",
                     state_name(state_), state_name(state));
    return -1;
  }
  // Unlike progress_to, the step is called once with the final target, so an override must undo
  // every state above it. Going from saved to open calls revert_step(0) alone.
  if (revert_step(state) != 0) {
    if (owner_ != nullptr)
      owner_->report(OF_STATUS_INTERNAL,
                     "an error was encountered while reverting an OBJECT_FILE object from the "
                     "%s to the %s state",
                     state_name(state_), state_name(state));
    return -1;
  }
  state_ = state;
  return 0;
}

} // namespace OFE
