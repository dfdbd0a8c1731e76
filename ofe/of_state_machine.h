//===- of_state_machine.h - How far an object is prepared for writing -----===//
//
// Object files, their tables and sections share one small state machine:
// "open" (read or being built), "locked" (tables prepared for writing),
// "formatted" (file laid out) and "saved". Reading never leaves "open"; the
// later states belong to the writing side. Messages about a failed state
// change go to the owning OBJECT_FILE (its report filter and callback).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace OFE {

class OBJECT_FILE;

enum OF_STATE : int32_t {
  OF_STATE_OPEN = 0,
  OF_STATE_LOCKED = 1,
  OF_STATE_FORMATTED = 2,
  OF_STATE_SAVED = 3,
};

class OF_STATE_MACHINE {
public:
  // owner is the object file this object belongs to; an OBJECT_FILE passes
  // itself.
  explicit OF_STATE_MACHINE(OBJECT_FILE *owner);
  virtual ~OF_STATE_MACHINE();

  // Does the work of entering target, which is one above the current state.
  // Returns 0 on success. This library reads object files only: nothing here
  // knows how to prepare an object for writing, so the step fails unless a
  // subclass that can write overrides it.
  virtual int progress_step(int32_t target);
  // Undoes the work of the states above target. Returns 0 on success; the
  // base prepared nothing, so there is nothing to undo.
  virtual int revert_step(int32_t target);

  // 0 when the effective state is at most (at least) state; otherwise -1
  // after a status-5 message naming both states.
  int require_at_most(int32_t state);
  int require_at_least(int32_t state);
  // Steps up one state at a time to state. -1 when state is below the
  // current one (status 5) or a step fails (status 7, the state unchanged).
  int progress_to(int32_t state);
  // Reverts to a lower state in one step. -1 when state is above the current
  // one (status 5) or the step fails (status 7).
  int revert_to(int32_t state);

  int32_t get_state() const { return state_; }
  // The larger of this object's state and its owner's.
  int32_t get_effective_state() const;
  OBJECT_FILE *get_owner() const { return owner_; }

  // "open", "locked", "formatted", "saved", or "unknown" for other values.
  static const char *state_name(int32_t state);

protected:
  int32_t state_ = OF_STATE_OPEN;
  OBJECT_FILE *owner_;
};

} // namespace OFE
