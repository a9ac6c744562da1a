#include "model/IntegerList.h"

#include <algorithm>

#include "model/Errors.h"

namespace lumidex {

void TIntegerList::CheckIndex(int index) const {
  if (index < 0 || index >= count_) Raise<EListError>(Msg::ListIndexOutOfBounds, {index});
}

int TIntegerList::Add(Value value) {
  if (count_ == Capacity()) {
    int capacity = Capacity();
    int delta = capacity > 64 ? capacity / 4 : (capacity > 8 ? 16 : 4);
    SetCapacity(capacity + delta);
  }
  items_[count_] = value;
  return count_++;
}

TIntegerList::Value TIntegerList::Items(int index) const {
  CheckIndex(index);
  return items_[index];
}

void TIntegerList::SetItem(int index, Value value) {
  CheckIndex(index);
  items_[index] = value;
}

void TIntegerList::Delete(int index) {
  CheckIndex(index);
  std::copy(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  --count_;
}

void TIntegerList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
}

void TIntegerList::SetCapacity(int capacity) {
  if (capacity < count_ || capacity > kMaxCount)
    Raise<EListError>(Msg::ListCapacityOutOfBounds, {capacity});
  items_.resize(capacity);
}

void TIntegerList::SetCount(int count) {
  if (count < 0 || count > kMaxCount) Raise<EListError>(Msg::ListCountOutOfBounds, {count});
  if (count > Capacity()) SetCapacity(count);
  if (count > count_) std::fill(items_.begin() + count_, items_.begin() + count, 0);
  count_ = count;
}

}  // namespace lumidex
