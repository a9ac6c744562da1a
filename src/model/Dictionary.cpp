#include "model/Dictionary.h"

#include "model/Errors.h"
#include "model/Text.h"

namespace lumidex {

// What the key tree compares: a view of the key. Lookups build one on the stack.
struct TDictionary::KeyRef {
  std::string_view Key;
};

// One heap block per entry: the key as first given, and its insertion sequence number.
struct TDictionary::KeyRecord : KeyRef {
  KeyRecord(std::string_view key, std::int32_t sequence) : Storage(key), Sequence(sequence) {
    Key = Storage;
  }
  std::string Storage;
  std::int32_t Sequence;
};

TDictionary::TDictionary(KeyCase keyCase, KeyOrder order)
    : case_(keyCase), order_(order), keys_(*this) {
  keys_.OnDelete = [this](TRBTree&, TRBKey key, TRBData data) { KeyDeleted(key, data); };
  if (order_ == KeyOrder::Insertion) sequence_ = std::make_unique<TRBTree>();
}

TDictionary::~TDictionary() {
  Clear();
}

int TDictionary::CompareRecords(TRBKey a, TRBKey b) const {
  const auto& left = reinterpret_cast<const KeyRef*>(a)->Key;
  const auto& right = reinterpret_cast<const KeyRef*>(b)->Key;
  return case_ == KeyCase::Insensitive ? CompareText(left, right) : CompareStr(left, right);
}

void TDictionary::KeyDeleted(TRBKey key, TRBData data) {
  std::unique_ptr<KeyRecord> record(reinterpret_cast<KeyRecord*>(key));
  std::string keyCopy = std::move(record->Storage);
  if (sequence_) sequence_->Delete(record->Sequence);
  record.reset();
  Notify(keyCopy, data, NotifyAction::Deleted);
}

TRBNode* TDictionary::FindNode(std::string_view key) const {
  KeyRef probe{key};
  return keys_.Find(keys_.Root(), reinterpret_cast<TRBKey>(&probe));
}

bool TDictionary::InsertEntry(std::string_view key, Value value) {
  auto record = std::make_unique<KeyRecord>(key, nextSequence_++);
  TRBNode* node = keys_.Insert(reinterpret_cast<TRBKey>(record.get()), value);
  if (node == keys_.NilNode()) return false;
  KeyRecord* stored = record.release();  // now owned by the key tree, freed in KeyDeleted
  if (sequence_) sequence_->Insert(stored->Sequence, reinterpret_cast<TRBData>(stored));
  return true;
}

void TDictionary::Add(std::string_view key, Value value) {
  if (!InsertEntry(key, value))
    Raise<EDictionaryError>(Msg::DictionaryDuplicate, {"TDictionary.Add", key});
  Notify(std::string(key), value, NotifyAction::Added);
}

bool TDictionary::Exists(std::string_view key) const {
  return FindNode(key) != keys_.NilNode();
}

TDictionary::Value TDictionary::Get_Item(std::string_view key) const {
  TRBNode* node = FindNode(key);
  if (node == keys_.NilNode())
    Raise<EDictionaryError>(Msg::DictionaryNotFound, {"TDictionary.Get_Item", key});
  return node->Data;
}

TDictionary::Value TDictionary::GetItemDef(std::string_view key, Value defaultValue) const {
  TRBNode* node = FindNode(key);
  return node == keys_.NilNode() ? defaultValue : node->Data;
}

const std::string* TDictionary::StoredKey(std::string_view key) const {
  TRBNode* node = FindNode(key);
  return node == keys_.NilNode() ? nullptr : &reinterpret_cast<KeyRecord*>(node->Key)->Storage;
}

void TDictionary::Set_Item(std::string_view key, Value value) {
  if (!InsertEntry(key, value)) {
    TRBNode* node = FindNode(key);
    Value old = node->Data;
    Notify(std::string(key), old, NotifyAction::Deleted);
    node->Data = value;
  }
  Notify(std::string(key), value, NotifyAction::Added);
}

void TDictionary::Delete(std::string_view key) {
  if (!keys_.DeleteNode(FindNode(key)))
    Raise<EDictionaryError>(Msg::DictionaryNotFound, {"TDictionary.Delete", key});
}

void TDictionary::Clear() {
  keys_.Clear();
  nextSequence_ = 0;
}

void TDictionary::ForEach(
    const std::function<void(const std::string& key, Value value)>& visit) const {
  if (!sequence_) {
    for (TRBNode* n = keys_.Minimum(keys_.Root()); n != keys_.NilNode(); n = keys_.Successor(n))
      visit(reinterpret_cast<KeyRecord*>(n->Key)->Storage, n->Data);
    return;
  }
  for (TRBNode* n = sequence_->Minimum(sequence_->Root()); n != sequence_->NilNode();
       n = sequence_->Successor(n)) {
    const auto* record = reinterpret_cast<const KeyRecord*>(n->Data);
    visit(record->Storage, FindNode(record->Storage)->Data);
  }
}

std::vector<std::string> TDictionary::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(Count()));
  ForEach([&keys](const std::string& key, Value) { keys.push_back(key); });
  return keys;
}

TIntegerList TDictionary::Values() const {
  TIntegerList values;
  values.SetCapacity(Count());
  ForEach([&values](const std::string&, Value value) { values.Add(value); });
  return values;
}

void TDictionary::Notify(const std::string&, Value, NotifyAction) {}

TStringToStringDictionary::~TStringToStringDictionary() {
  Clear();
}

void TStringToStringDictionary::Notify(const std::string& key, Value value, NotifyAction action) {
  if (action == NotifyAction::Deleted)
    std::unique_ptr<std::string> cell(reinterpret_cast<std::string*>(value));
  TDictionary::Notify(key, value, action);
}

void TStringToStringDictionary::Add(std::string_view key, std::string_view value) noexcept {
  try {
    auto cell = std::make_unique<std::string>(value);
    if (Exists(key)) return;
    TDictionary::Add(key, reinterpret_cast<Value>(cell.get()));
    cell.release();
  } catch (...) {
    // Any failure (memory) leaves the dictionary as it was; the new cell is released.
  }
}

void TStringToStringDictionary::Set_Item(std::string_view key, std::string_view value) noexcept {
  try {
    auto cell = std::make_unique<std::string>(value);
    TDictionary::Set_Item(key, reinterpret_cast<Value>(cell.get()));
    cell.release();
  } catch (...) {
  }
}

const std::string& TStringToStringDictionary::Get_Item(std::string_view key) const {
  return *reinterpret_cast<const std::string*>(TDictionary::Get_Item(key));
}

std::string TStringToStringDictionary::GetItemDef(std::string_view key,
                                                  std::string_view defaultValue) const {
  Value value = TDictionary::GetItemDef(key, 0);
  return value == 0 ? std::string(defaultValue) : *reinterpret_cast<const std::string*>(value);
}

void TStringToStringDictionary::ForEach(
    const std::function<void(const std::string& key, const std::string& value)>& visit) const {
  TDictionary::ForEach([&visit](const std::string& key, Value value) {
    visit(key, *reinterpret_cast<const std::string*>(value));
  });
}

}  // namespace lumidex
