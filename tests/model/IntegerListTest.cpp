#include "model/IntegerList.h"

#include <gtest/gtest.h>

#include "model/Errors.h"

namespace lumidex {
namespace {

TEST(IntegerListTest, CapacityGrowsInTheDocumentedSteps) {
  TIntegerList list;
  std::vector<int> capacities{list.Capacity()};
  for (int i = 0; i < 95; ++i) {
    list.Add(i);
    if (list.Capacity() != capacities.back()) capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{0, 4, 8, 12, 28, 44, 60, 76, 95}));
  EXPECT_EQ(list.Count(), 95);
  EXPECT_EQ(list.Items(94), 94);
}

TEST(IntegerListTest, DeleteClosesTheGap) {
  TIntegerList list;
  for (int i = 0; i < 5; ++i)
    list.Add(i * 10);
  list.Delete(1);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(0), 0);
  EXPECT_EQ(list.Items(1), 20);
  EXPECT_EQ(list.Items(3), 40);
}

TEST(IntegerListTest, CountChangesFillWithZeroAndTrim) {
  TIntegerList list;
  list.Add(7);
  list.SetCount(3);
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_EQ(list.Items(0), 7);
  EXPECT_EQ(list.Items(2), 0);
  list.SetCount(1);
  EXPECT_EQ(list.Count(), 1);
  list.Add(9);
  EXPECT_EQ(list.Items(1), 9);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(IntegerListTest, OutOfRangeValuesRaiseAndLeaveTheListUnchanged) {
  TIntegerList list;
  list.Add(1);
  list.Add(2);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases{
      {[&] { list.Items(2); }, "List index out of bounds (2)"},
      {[&] { list.Items(-1); }, "List index out of bounds (-1)"},
      {[&] { list.Delete(5); }, "List index out of bounds (5)"},
      {[&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
      {[&] { list.SetCapacity(134217728); }, "List capacity out of bounds (134217728)"},
      {[&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
      {[&] { list.SetCount(134217728); }, "List count out of bounds (134217728)"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1), 2);
  }
}

}  // namespace
}  // namespace lumidex
