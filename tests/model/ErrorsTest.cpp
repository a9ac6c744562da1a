#include "model/Errors.h"

#include <gtest/gtest.h>

namespace lumidex {
namespace {

TEST(ErrorsTest, PatternsFillInOrder) {
  struct Case {
    std::string_view pattern;
    std::initializer_list<FormatArg> args;
    std::string expected;
  };
  const Case cases[] = {
      {"%s on line %d", {"Name expected", 12LL}, "Name expected on line 12"},
      {"100%% of %s", {"it"}, "100% of it"},
      {"%s and %s", {"one"}, "one and "},
      {"no placeholders", {"x"}, "no placeholders"},
      {"%d", {-5LL}, "-5"},
      {"trailing %", {}, "trailing %"},
      {"%x stays", {"x"}, "%x stays"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatPattern(c.pattern, c.args), c.expected);
}

TEST(ErrorsTest, RaiseFillsTheTableMessage) {
  try {
    Raise<EDictionaryError>(Msg::DictionaryNotFound, {"TDictionary.Delete", "k"});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TDictionary.Delete - element \"k\" not found in collection");
  }
}

}  // namespace
}  // namespace lumidex
