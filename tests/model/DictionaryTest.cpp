#include "model/Dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/Errors.h"

namespace lumidex {
namespace {

// Records every notification as "Added key=value" or "Deleted key=value".
class RecordingDictionary : public TDictionary {
 public:
  RecordingDictionary(KeyCase keyCase, KeyOrder order, std::vector<std::string>& log)
      : TDictionary(keyCase, order), log(log) {}
  ~RecordingDictionary() override { Clear(); }
  std::vector<std::string>& log;

 protected:
  void Notify(const std::string& key, Value value, NotifyAction action) override {
    log.push_back((action == NotifyAction::Added ? "Added " : "Deleted ") + key + "=" +
                  std::to_string(value));
  }
};

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EDictionaryError& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(DictionaryTest, IgnoreCaseRefusesADuplicateAndKeepsTheFirstSpelling) {
  std::vector<std::string> log;
  RecordingDictionary d(KeyCase::Insensitive, KeyOrder::Sorted, log);
  d.Add("index.htm", 1);
  EXPECT_EQ(MessageOf([&] { d.Add("Index.htm", 2); }),
            "TDictionary.Add - element \"Index.htm\" is already in collection");
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"index.htm"}));
  EXPECT_EQ(d.Get_Item("INDEX.HTM"), 1);
  EXPECT_EQ(d.log, (std::vector<std::string>{"Added index.htm=1"}));
}

TEST(DictionaryTest, SetItemReplacesInPlaceAndNotifiesOldThenNew) {
  std::vector<std::string> log;
  RecordingDictionary d(KeyCase::Insensitive, KeyOrder::Sorted, log);
  d.Add("index.htm", 1);
  d.Set_Item("INDEX.HTM", 5);
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"index.htm"}));
  EXPECT_EQ(d.Get_Item("index.htm"), 5);
  EXPECT_EQ(d.log, (std::vector<std::string>{"Added index.htm=1", "Deleted INDEX.HTM=1",
                                             "Added INDEX.HTM=5"}));
  d.Set_Item("new", 7);
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(d.log.back(), "Added new=7");
}

TEST(DictionaryTest, MissingKeysRaiseOrGiveTheDefault) {
  TDictionary d(KeyCase::Insensitive, KeyOrder::Sorted);
  d.Add("a", 1);
  EXPECT_EQ(MessageOf([&] { d.Get_Item("b"); }),
            "TDictionary.Get_Item - element \"b\" not found in collection");
  EXPECT_EQ(MessageOf([&] { d.Delete("b"); }),
            "TDictionary.Delete - element \"b\" not found in collection");
  EXPECT_EQ(d.GetItemDef("b", 42), 42);
  EXPECT_EQ(d.GetItemDef("A", 42), 1);
  EXPECT_TRUE(d.Exists("A"));
  EXPECT_FALSE(d.Exists("b"));
  EXPECT_EQ(d.Count(), 1);
}

TEST(DictionaryTest, IterationOrders) {
  struct Case {
    KeyCase keyCase;
    KeyOrder order;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {KeyCase::Insensitive, KeyOrder::Sorted, {"A", "b", "c"}},
      {KeyCase::Sensitive, KeyOrder::Sorted, {"A", "B", "b", "c"}},
      {KeyCase::Insensitive, KeyOrder::Insertion, {"b", "A", "c"}},
      {KeyCase::Sensitive, KeyOrder::Insertion, {"b", "A", "c", "B"}},
  };
  for (const Case& c : cases) {
    TDictionary d(c.keyCase, c.order);
    std::intptr_t value = 0;
    for (const char* key : {"b", "A", "c", "B"}) {
      if (!d.Exists(key)) d.Add(key, ++value);
    }
    d.Set_Item("b", 100);  // replacing keeps the entry's place
    EXPECT_EQ(d.Keys(), c.expected);
    TIntegerList values = d.Values();
    ASSERT_EQ(values.Count(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < values.Count(); ++i)
      EXPECT_EQ(values.Items(i), d.Get_Item(c.expected[i]));
  }
}

TEST(DictionaryTest, DeleteClearAndDestroyNotifyEveryValue) {
  std::vector<std::string> log;
  {
    RecordingDictionary d(KeyCase::Insensitive, KeyOrder::Insertion, log);
    d.Add("one", 1);
    d.Add("two", 2);
    d.Add("three", 3);
    d.Delete("TWO");
    EXPECT_EQ(log.back(), "Deleted two=2");
    EXPECT_EQ(d.Keys(), (std::vector<std::string>{"one", "three"}));
    log.clear();
    d.Clear();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(d.Count(), 0);
    d.Add("later", 4);
    d.Add("first", 5);
    EXPECT_EQ(d.Keys(), (std::vector<std::string>{"later", "first"}));
    log.clear();
  }
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"Deleted first=5", "Deleted later=4"}));
}

TEST(StringToStringDictionaryTest, OwnsItsStrings) {
  TStringToStringDictionary d(KeyCase::Insensitive, KeyOrder::Sorted);
  d.Add("Title", "first");
  d.Add("TITLE", "second");  // kept quietly
  EXPECT_EQ(d.Get_Item("title"), "first");
  d.Set_Item("title", "third");
  EXPECT_EQ(d.Get_Item("Title"), "third");
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"Title"}));
  EXPECT_EQ(d.GetItemDef("none", "fallback"), "fallback");
  EXPECT_THROW(d.Get_Item("none"), EDictionaryError);
  d.Add("Empty", "");
  EXPECT_EQ(d.GetItemDef("empty", "fallback"), "");
  d.Delete("empty");
  EXPECT_EQ(d.Count(), 1);
  // The remaining cells are released by the destructor (the leak checker watches this).
}

// Counts how many of its kind are alive.
struct Tracked {
  explicit Tracked(int& alive) : alive(alive) { ++alive; }
  ~Tracked() { --alive; }
  int& alive;
};

TEST(ObjectDictionaryTest, OwningDictionaryFreesWhatLeaves) {
  int alive = 0;
  {
    TObjectDictionary<Tracked> d(KeyCase::Insensitive, KeyOrder::Sorted, Ownership::OwnsObjects);
    auto* first = new Tracked(alive);
    d.Add("a", first);
    d.Set_Item("A", first);  // the same object again survives
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(d.Get_Item("a"), first);
    d.Set_Item("a", new Tracked(alive));  // replaces and frees the first
    EXPECT_EQ(alive, 1);
    d.Add("b", new Tracked(alive));
    d.Add("c", new Tracked(alive));
    EXPECT_EQ(alive, 3);
    d.Delete("B");
    EXPECT_EQ(alive, 2);
    Tracked* extracted = d.Extract("c");
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(d.Count(), 1);
    delete extracted;
    auto refused = std::make_unique<Tracked>(alive);
    EXPECT_THROW(d.Add("A", refused.get()), EDictionaryError);  // the caller keeps it
    d.Add("d", new Tracked(alive));
  }
  EXPECT_EQ(alive, 0);
}

TEST(ObjectDictionaryTest, MissingKeysAreNormal) {
  TObjectDictionary<Tracked> d(KeyCase::Insensitive, KeyOrder::Sorted, Ownership::OwnsObjects);
  EXPECT_EQ(d.Get_Item("x"), nullptr);
  EXPECT_EQ(d.Extract("x"), nullptr);
  d.Delete("x");
  EXPECT_EQ(d.Count(), 0);
}

TEST(ObjectDictionaryTest, BorrowingDictionaryFreesNothing) {
  int alive = 0;
  Tracked a(alive), b(alive);
  {
    TObjectDictionary<Tracked> d(KeyCase::Insensitive, KeyOrder::Insertion, Ownership::Borrowed);
    d.Add("b", &b);
    d.Add("a", &a);
    EXPECT_EQ(d.GetObjects(), (std::vector<Tracked*>{&b, &a}));
    d.Set_Item("b", &a);
    d.Delete("a");
    d.Clear();
  }
  EXPECT_EQ(alive, 2);
}

}  // namespace
}  // namespace lumidex
