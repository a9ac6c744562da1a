/*
 * Implements a red-black tree in which one sentinel node stands for every leaf and for the root's
 * parent, so child and parent links are never null. Insert places a red node by binary-search
 * descent and repairs colours with FixAfterInsert; DeleteNode splices out the node or its
 * successor and repairs with FixAfterDelete, both restructuring only through the two rotations.
 * Ordering always goes through the virtual CompareKeys, which TCustomCompareRBTree routes to a
 * replaceable OnCompare. OnDelete hears of each entry removed by DeleteNode or Clear.
 */
#include "model/RBTree.h"

namespace lumidex {

namespace {
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;
}  // namespace

// nil_ is declared before root_, so it exists when root_ is set to it; its links point at itself,
// so reading a leaf's children or parent stays on the sentinel.
TRBTree::TRBTree() : nil_(new TRBNode{}), root_(nil_) {
  nil_->Colour = kBlack;
  nil_->Left = nil_->Right = nil_->Parent = nil_;
}

// Clear runs first so OnDelete is notified of every entry while the sentinel still exists.
TRBTree::~TRBTree() {
  Clear();
  delete nil_;
}

int TRBTree::CompareKeys(TRBKey a, TRBKey b) const {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Plain binary-search descent; on an equal key it returns false and leaves the tree untouched.
bool TRBTree::InsertNode(TRBNode* node) {
  TRBNode* parent = nil_;
  TRBNode* x = root_;
  while (x != nil_) {
    parent = x;
    int c = CompareKeys(node->Key, x->Key);
    if (c == 0) return false;
    x = c < 0 ? x->Left : x->Right;
  }
  node->Parent = parent;
  if (parent == nil_) {
    root_ = node;
    return true;
  }
  int c = CompareKeys(node->Key, parent->Key);
  if (c == 0) return false;
  (c < 0 ? parent->Left : parent->Right) = node;
  return true;
}

// x's right child y takes x's place and y's left subtree becomes x's right; y must not be the
// sentinel.
void TRBTree::RotateLeft(TRBNode* x) {
  TRBNode* y = x->Right;
  x->Right = y->Left;
  if (y->Left != nil_) y->Left->Parent = x;
  y->Parent = x->Parent;
  if (x->Parent == nil_)
    root_ = y;
  else if (x == x->Parent->Left)
    x->Parent->Left = y;
  else
    x->Parent->Right = y;
  y->Left = x;
  x->Parent = y;
}

void TRBTree::RotateRight(TRBNode* x) {
  TRBNode* y = x->Left;
  x->Left = y->Right;
  if (y->Right != nil_) y->Right->Parent = x;
  y->Parent = x->Parent;
  if (x->Parent == nil_)
    root_ = y;
  else if (x == x->Parent->Right)
    x->Parent->Right = y;
  else
    x->Parent->Left = y;
  y->Right = x;
  x->Parent = y;
}

TRBNode* TRBTree::Insert(TRBKey key, TRBData data) {
  // Red, with all three links on the sentinel; fields are in TRBNode's order: colour, key, data,
  // left, right, parent.
  auto* node = new TRBNode{kRed, key, data, nil_, nil_, nil_};
  if (!InsertNode(node)) {
    delete node;
    return nil_;
  }
  FixAfterInsert(node);
  ++count_;
  return node;
}

void TRBTree::FixAfterInsert(TRBNode* node) {
  TRBNode* x = node;
  x->Colour = kRed;
  // Only a red node under a red parent breaks the rules. A red parent is never the root, so the
  // grandparent is a real node.
  while (x != root_ && x->Parent->Colour == kRed) {
    TRBNode* parent = x->Parent;
    TRBNode* grand = parent->Parent;
    if (parent == grand->Left) {
      TRBNode* uncle = grand->Right;
      // A red uncle: recolour and move the check two levels up.
      if (uncle->Colour == kRed) {
        parent->Colour = kBlack;
        uncle->Colour = kBlack;
        grand->Colour = kRed;
        x = grand;
        continue;
      }
      // An inner grandchild is rotated outward first, so a single rotation at the grandparent then
      // finishes.
      if (x == parent->Right) {
        x = parent;
        RotateLeft(x);
      }
      x->Parent->Colour = kBlack;
      x->Parent->Parent->Colour = kRed;
      RotateRight(x->Parent->Parent);
    } else {
      TRBNode* uncle = grand->Left;
      if (uncle->Colour == kRed) {
        parent->Colour = kBlack;
        uncle->Colour = kBlack;
        grand->Colour = kRed;
        x = grand;
        continue;
      }
      if (x == parent->Left) {
        x = parent;
        RotateRight(x);
      }
      x->Parent->Colour = kBlack;
      x->Parent->Parent->Colour = kRed;
      RotateLeft(x->Parent->Parent);
    }
  }
  // Covers recolouring that turned the root red.
  root_->Colour = kBlack;
}

TRBNode* TRBTree::Find(TRBNode* start, TRBKey key) const {
  TRBNode* x = start;
  while (x != nil_) {
    int c = CompareKeys(key, x->Key);
    if (c == 0) return x;
    x = c < 0 ? x->Left : x->Right;
  }
  return nil_;
}

TRBNode* TRBTree::Minimum(TRBNode* node) const {
  if (node == nil_) return nil_;
  while (node->Left != nil_)
    node = node->Left;
  return node;
}

// In key order; climbs while node is a right child, so the largest key's successor is the
// sentinel.
TRBNode* TRBTree::Successor(TRBNode* node) const {
  if (node == nil_) return nil_;
  if (node->Right != nil_) return Minimum(node->Right);
  TRBNode* parent = node->Parent;
  while (parent != nil_ && node == parent->Right) {
    node = parent;
    parent = parent->Parent;
  }
  return parent;
}

bool TRBTree::Delete(TRBKey key) {
  return DeleteNode(Find(root_, key));
}

bool TRBTree::DeleteNode(TRBNode* z) {
  if (z == nil_) return false;
  // Runs before any key or data is moved, so it sees the removed entry's own values.
  if (OnDelete) OnDelete(*this, z->Key, z->Data);

  // y is the node physically unlinked: z itself when it has at most one child, otherwise z's
  // successor, which has no left child.
  TRBNode* y = (z->Left == nil_ || z->Right == nil_) ? z : Minimum(z->Right);
  TRBNode* x = y->Left != nil_ ? y->Left : y->Right;
  x->Parent = y->Parent;  // written even on the sentinel: FixAfterDelete climbs from it
  if (y->Parent == nil_)
    root_ = x;
  else if (y == y->Parent->Left)
    y->Parent->Left = x;
  else
    y->Parent->Right = x;
  if (y != z) {
    z->Key = y->Key;
    z->Data = y->Data;
  }
  // Unlinking a black node shortens the black count on that path; unlinking a red one breaks
  // nothing.
  if (y->Colour == kBlack) FixAfterDelete(x);
  delete y;
  --count_;
  return true;
}

void TRBTree::FixAfterDelete(TRBNode* x) {
  // x carries an extra black, and w is its sibling. A red sibling is first rotated so the sibling
  // becomes black; two black nephews push the extra black up; otherwise at most two rotations
  // settle it and x jumps to the root to stop.
  while (x != root_ && x->Colour == kBlack) {
    if (x == x->Parent->Left) {
      TRBNode* w = x->Parent->Right;
      if (w->Colour == kRed) {
        w->Colour = kBlack;
        x->Parent->Colour = kRed;
        RotateLeft(x->Parent);
        w = x->Parent->Right;
      }
      if (w->Left->Colour == kBlack && w->Right->Colour == kBlack) {
        w->Colour = kRed;
        x = x->Parent;
      } else {
        if (w->Right->Colour == kBlack) {
          w->Left->Colour = kBlack;
          w->Colour = kRed;
          RotateRight(w);
          w = x->Parent->Right;
        }
        w->Colour = x->Parent->Colour;
        x->Parent->Colour = kBlack;
        w->Right->Colour = kBlack;
        RotateLeft(x->Parent);
        x = root_;
      }
    } else {
      TRBNode* w = x->Parent->Left;
      if (w->Colour == kRed) {
        w->Colour = kBlack;
        x->Parent->Colour = kRed;
        RotateRight(x->Parent);
        w = x->Parent->Left;
      }
      if (w->Right->Colour == kBlack && w->Left->Colour == kBlack) {
        w->Colour = kRed;
        x = x->Parent;
      } else {
        if (w->Left->Colour == kBlack) {
          w->Right->Colour = kBlack;
          w->Colour = kRed;
          RotateLeft(w);
          w = x->Parent->Left;
        }
        w->Colour = x->Parent->Colour;
        x->Parent->Colour = kBlack;
        w->Left->Colour = kBlack;
        RotateRight(x->Parent);
        x = root_;
      }
    }
  }
  // Absorbs the extra black when x is red, and keeps the root black.
  x->Colour = kBlack;
}

void TRBTree::Clear() {
  // Post-order without recursion: unhook each leaf from its parent, then climb back.
  TRBNode* node = root_;
  root_ = nil_;
  while (node != nil_) {
    if (node->Left != nil_) {
      node = node->Left;
    } else if (node->Right != nil_) {
      node = node->Right;
    } else {
      TRBNode* parent = node->Parent;
      // Unhooking the child lets its parent become a leaf once both children are gone.
      if (parent != nil_) (parent->Left == node ? parent->Left : parent->Right) = nil_;
      if (OnDelete) OnDelete(*this, node->Key, node->Data);
      delete node;
      --count_;
      node = parent;
    }
  }
  count_ = 0;
  // DeleteNode may have left a node's address in the sentinel's parent link.
  nil_->Parent = nil_;
}

TCustomCompareRBTree::TCustomCompareRBTree() {
  // Compare stays the order until OnCompare is replaced; OnCompare must not be left empty, since
  // calling an empty std::function throws std::bad_function_call.
  OnCompare = [this](const TRBTree&, TRBKey a, TRBKey b) { return Compare(a, b); };
}

int TCustomCompareRBTree::Compare(TRBKey a, TRBKey b) const {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int TCustomCompareRBTree::CompareKeys(TRBKey a, TRBKey b) const {
  return OnCompare(*this, a, b);
}

}  // namespace lumidex
