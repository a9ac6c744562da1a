// A red-black tree with one shared sentinel leaf per tree, keyed by a pointer-sized integer.
#pragma once

#include <cstdint>
#include <functional>

namespace lumidex {

// Keys and payloads are pointer-sized integers, so a node can carry a number or a pointer.
using TRBKey = std::intptr_t;
using TRBData = std::intptr_t;

struct TRBNode {
  std::uint8_t Colour = 0;  // 0 red, 1 black
  TRBKey Key = 0;
  TRBData Data = 0;
  TRBNode* Left = nullptr;
  TRBNode* Right = nullptr;
  TRBNode* Parent = nullptr;
};

// Every lookup that fails returns NilNode(); callers compare results against it. A node
// reference stays valid only until the next deletion from the same tree: deleting a node with
// two children moves its successor's key and data into the deleted node's place.
class TRBTree {
 public:
  // Called for every entry that leaves the tree, before its node is freed.
  using DeleteEvent = std::function<void(TRBTree& tree, TRBKey key, TRBData data)>;

  TRBTree();
  virtual ~TRBTree();
  TRBTree(const TRBTree&) = delete;
  TRBTree& operator=(const TRBTree&) = delete;

  // The new node, or NilNode() when an entry with an equal key exists (nothing changes then).
  TRBNode* Insert(TRBKey key, TRBData data);
  // Removes the entry with that key; false when there is none.
  bool Delete(TRBKey key);
  // Removes a node found earlier; false for NilNode().
  bool DeleteNode(TRBNode* node);
  // Descends from start (normally Root()) to the node with an equal key, or NilNode().
  TRBNode* Find(TRBNode* start, TRBKey key) const;
  TRBNode* Minimum(TRBNode* node) const;
  TRBNode* Successor(TRBNode* node) const;
  // Removes every entry in post-order (the tree's shape, not key order), notifying each.
  void Clear();

  TRBNode* Root() const { return root_; }
  TRBNode* NilNode() const { return nil_; }
  int Count() const { return count_; }

  DeleteEvent OnDelete;

 protected:
  // Orders two keys: negative, 0 or positive. The base orders them as signed integers.
  virtual int CompareKeys(TRBKey a, TRBKey b) const;

 private:
  bool InsertNode(TRBNode* node);
  void RotateLeft(TRBNode* x);
  void RotateRight(TRBNode* x);
  void FixAfterInsert(TRBNode* node);
  void FixAfterDelete(TRBNode* x);

  TRBNode* nil_;
  TRBNode* root_;
  int count_ = 0;
};

// The same tree ordered by OnCompare, which starts out as Compare (signed integer order).
class TCustomCompareRBTree : public TRBTree {
 public:
  using CompareEvent = std::function<int(const TRBTree& tree, TRBKey a, TRBKey b)>;

  TCustomCompareRBTree();

  // Compares a and b as signed integers: 1, 0 or -1.
  int Compare(TRBKey a, TRBKey b) const;

  CompareEvent OnCompare;

 protected:
  int CompareKeys(TRBKey a, TRBKey b) const override;
};

}  // namespace lumidex
