// A growable array of pointer-sized integers (how a dictionary hands out its values).
#pragma once

#include <cstdint>
#include <vector>

namespace lumidex {

class TIntegerList {
 public:
  using Value = std::intptr_t;
  static constexpr int kMaxCount = 0x7FFFFFF;

  // Appends and returns the new index. Capacity grows by a quarter above 64 items, by 16
  // above 8 and by 4 below.
  int Add(Value value);
  // Throws EListError "List index out of bounds (%d)".
  Value Items(int index) const;
  void SetItem(int index, Value value);
  // Removes the item and closes the gap; throws as Items.
  void Delete(int index);
  void Clear();

  int Count() const { return count_; }
  int Capacity() const { return static_cast<int>(items_.size()); }
  // Throws EListError when below Count or above kMaxCount; the list is then unchanged.
  void SetCapacity(int capacity);
  // Throws EListError when negative or above kMaxCount. New slots hold 0.
  void SetCount(int count);

 private:
  void CheckIndex(int index) const;

  std::vector<Value> items_;  // size() is the capacity
  int count_ = 0;
};

}  // namespace lumidex
