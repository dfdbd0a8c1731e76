//===- lazy_slots.h - Objects of a table, made on first use ---------------===//
//
// Sections and symbols are read when first asked for and kept by index. A
// table's header may claim far more entries than its file holds, so the
// store is sized by use, never by the claimed count: indices below a limit
// (the entries the file holds) live in a vector that grows as they are
// reached, the rest in an ordered map.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace OFE {

template <class T> class LAZY_SLOTS {
public:
  // Forgets every entry (the objects are not deleted) and sets the limit
  // below which entries are kept in the vector.
  void reset(uint32_t dense_limit) {
    dense_.clear();
    dense_.shrink_to_fit();
    sparse_.clear();
    dense_limit_ = dense_limit;
  }

  T *get(uint32_t index) const {
    if (index < dense_.size())
      return dense_[index];
    if (index < dense_limit_)
      return nullptr;
    auto it = sparse_.find(index);
    return it == sparse_.end() ? nullptr : it->second;
  }

  void set(uint32_t index, T *object) {
    if (index < dense_limit_) {
      if (index >= dense_.size())
        dense_.resize(size_t(index) + 1, nullptr);
      dense_[index] = object;
    } else {
      sparse_[index] = object;
    }
  }

  // The smallest index above index that holds an object among those kept in
  // the map; limit when there is none below it.
  uint32_t next_sparse_after(uint32_t index, uint32_t limit) const {
    auto it = sparse_.upper_bound(index);
    return it == sparse_.end() || it->first > limit ? limit : it->first;
  }

  // Calls f(object) for every object, in index order.
  template <class F> void for_each(F f) const {
    for (T *object : dense_)
      if (object != nullptr)
        f(object);
    for (const auto &entry : sparse_)
      if (entry.second != nullptr)
        f(entry.second);
  }

private:
  std::vector<T *> dense_;
  std::map<uint32_t, T *> sparse_;
  uint32_t dense_limit_ = 0;
};

} // namespace OFE
