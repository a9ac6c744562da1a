#include "model/RBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace lumidex {
namespace {

// Checks the red-black and search-tree properties and the parent links; returns the black
// height of the subtree.
int CheckSubtree(const TRBTree& tree, const TRBNode* node, const TRBNode* parent, int& count) {
  if (node == tree.NilNode()) return 1;
  ++count;
  EXPECT_EQ(node->Parent, parent);
  if (node->Colour == 0) {
    EXPECT_EQ(node->Left->Colour, 1) << "red node " << node->Key << " has a red child";
    EXPECT_EQ(node->Right->Colour, 1) << "red node " << node->Key << " has a red child";
  }
  if (node->Left != tree.NilNode()) {
    EXPECT_LT(node->Left->Key, node->Key);
  }
  if (node->Right != tree.NilNode()) {
    EXPECT_GT(node->Right->Key, node->Key);
  }
  int left = CheckSubtree(tree, node->Left, node, count);
  int right = CheckSubtree(tree, node->Right, node, count);
  EXPECT_EQ(left, right) << "black heights differ below " << node->Key;
  return left + (node->Colour == 1 ? 1 : 0);
}

void CheckInvariants(const TRBTree& tree) {
  EXPECT_EQ(tree.Root()->Colour, 1);
  EXPECT_EQ(tree.NilNode()->Colour, 1);
  int count = 0;
  CheckSubtree(tree, tree.Root(), tree.NilNode(), count);
  EXPECT_EQ(count, tree.Count());
}

std::vector<TRBKey> InOrder(const TRBTree& tree) {
  std::vector<TRBKey> keys;
  for (TRBNode* n = tree.Minimum(tree.Root()); n != tree.NilNode(); n = tree.Successor(n))
    keys.push_back(n->Key);
  return keys;
}

TEST(RBTreeTest, EmptyTreeAnswersWithTheSentinel) {
  TRBTree tree;
  int deletions = 0;
  tree.OnDelete = [&](TRBTree&, TRBKey, TRBData) { ++deletions; };
  EXPECT_EQ(tree.Root(), tree.NilNode());
  EXPECT_EQ(tree.Minimum(tree.Root()), tree.NilNode());
  EXPECT_EQ(tree.Successor(tree.NilNode()), tree.NilNode());
  EXPECT_EQ(tree.Find(tree.Root(), 5), tree.NilNode());
  EXPECT_FALSE(tree.Delete(5));
  EXPECT_FALSE(tree.DeleteNode(tree.NilNode()));
  tree.Clear();
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(tree.Count(), 0);
}

TEST(RBTreeTest, DuplicateInsertChangesNothing) {
  TRBTree tree;
  ASSERT_NE(tree.Insert(7, 70), tree.NilNode());
  EXPECT_EQ(tree.Insert(7, 71), tree.NilNode());
  EXPECT_EQ(tree.Count(), 1);
  EXPECT_EQ(tree.Find(tree.Root(), 7)->Data, 70);
}

TEST(RBTreeTest, NegativeKeysSortAsSignedIntegers) {
  TRBTree tree;
  for (TRBKey key : {3, -1, 0, -2147483647 - 1, 2147483647})
    tree.Insert(key, 0);
  EXPECT_EQ(InOrder(tree), (std::vector<TRBKey>{-2147483647 - 1, -1, 0, 3, 2147483647}));
}

TEST(RBTreeTest, RandomInsertsAndDeletesKeepTheProperties) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 20; ++round) {
    TRBTree tree;
    std::map<TRBKey, TRBData> expected;
    std::map<TRBKey, TRBData> deleted;
    tree.OnDelete = [&](TRBTree&, TRBKey key, TRBData data) {
      EXPECT_TRUE(deleted.emplace(key, data).second) << "notified twice for " << key;
    };
    for (int step = 0; step < 600; ++step) {
      TRBKey key = static_cast<TRBKey>(random() % 200) - 100;
      if (random() % 3 != 0) {
        bool fresh = !expected.count(key);
        EXPECT_EQ(tree.Insert(key, key * 10) != tree.NilNode(), fresh);
        expected.emplace(key, key * 10);
      } else {
        EXPECT_EQ(tree.Delete(key), expected.erase(key) == 1);
        if (deleted.count(key)) {
          EXPECT_EQ(deleted[key], key * 10);
          deleted.erase(key);
        }
      }
      if (step % 50 == 0) CheckInvariants(tree);
    }
    CheckInvariants(tree);
    std::vector<TRBKey> keys;
    for (auto& [key, data] : expected) {
      keys.push_back(key);
      EXPECT_EQ(tree.Find(tree.Root(), key)->Data, data);
    }
    EXPECT_EQ(InOrder(tree), keys);
    deleted.clear();
    tree.Clear();
    EXPECT_EQ(deleted.size(), expected.size());
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.Root(), tree.NilNode());
  }
}

TEST(RBTreeTest, DeletingAnInnerNodeMovesItsSuccessorIntoIt) {
  TRBTree tree;
  for (TRBKey key = 1; key <= 7; ++key)
    tree.Insert(key, key * 100);
  TRBNode* inner = tree.Find(tree.Root(), 2);
  ASSERT_NE(inner->Left, tree.NilNode());
  ASSERT_NE(inner->Right, tree.NilNode());
  TRBKey successorKey = tree.Successor(inner)->Key;
  ASSERT_TRUE(tree.DeleteNode(inner));
  // The node reference now carries the successor's entry.
  EXPECT_EQ(inner->Key, successorKey);
  EXPECT_EQ(inner->Data, successorKey * 100);
  EXPECT_EQ(tree.Find(tree.Root(), successorKey), inner);
  CheckInvariants(tree);
}

TEST(RBTreeTest, ClearNotifiesInPostOrderOfTheShape) {
  TRBTree tree;
  for (TRBKey key : {2, 1, 3})
    tree.Insert(key, 0);
  std::vector<TRBKey> order;
  tree.OnDelete = [&](TRBTree&, TRBKey key, TRBData) { order.push_back(key); };
  tree.Clear();
  EXPECT_EQ(order, (std::vector<TRBKey>{1, 3, 2}));
}

TEST(RBTreeTest, DestructionNotifiesEveryEntry) {
  int deletions = 0;
  {
    TRBTree tree;
    tree.OnDelete = [&](TRBTree&, TRBKey, TRBData) { ++deletions; };
    for (TRBKey key = 0; key < 100; ++key)
      tree.Insert(key, 0);
  }
  EXPECT_EQ(deletions, 100);
}

TEST(RBTreeTest, CustomCompareOrdersByTheEvent) {
  TCustomCompareRBTree tree;
  EXPECT_EQ(tree.Compare(1, 2), -1);
  EXPECT_EQ(tree.Compare(2, 2), 0);
  EXPECT_EQ(tree.Compare(-1, -2), 1);
  for (TRBKey key : {5, 1, 9, 3})
    tree.Insert(key, 0);
  EXPECT_EQ(InOrder(tree), (std::vector<TRBKey>{1, 3, 5, 9}));

  TCustomCompareRBTree reversed;
  reversed.OnCompare = [](const TRBTree&, TRBKey a, TRBKey b) {
    return a > b ? -1 : (a < b ? 1 : 0);
  };
  for (TRBKey key : {5, 1, 9, 3})
    reversed.Insert(key, 0);
  EXPECT_EQ(InOrder(reversed), (std::vector<TRBKey>{9, 5, 3, 1}));
  EXPECT_NE(reversed.Find(reversed.Root(), 3), reversed.NilNode());
  EXPECT_TRUE(reversed.Delete(9));
  EXPECT_EQ(InOrder(reversed), (std::vector<TRBKey>{5, 3, 1}));
}

}  // namespace
}  // namespace lumidex
