#include "model/Text.h"

#include <gtest/gtest.h>

namespace lumidex {
namespace {

TEST(TextTest, CaseFoldingCoversWindows1252Letters) {
  EXPECT_EQ(UpperCase("abc xyz \xE9\xFF\x9A\x9C\x9E"), "ABC XYZ \xC9\x9F\x8A\x8C\x8E");
  EXPECT_EQ(LowerCase("ABC \xC0\xDE\x8A\x9F"), "abc \xE0\xFE\x9A\xFF");
  // Signs and letters without a case partner stay.
  EXPECT_EQ(UpperCase("\xF7\xDF\xB5"), "\xF7\xDF\xB5");
  EXPECT_EQ(LowerCase("\xD7"), "\xD7");
}

TEST(TextTest, CompareTextIgnoresCaseAndOrdersBytes) {
  struct Case {
    std::string_view a, b;
    int sign;
  };
  const Case cases[] = {
      {"System.xml", "SYSTEM.XML", 0},
      {"\xC9t\xE9", "\xE9T\xC9", 0},
      {"10.bmp", "2.bmp", -1},
      {"2.bmp", "A", -1},
      {"A", "b", -1},
      {"b", "A", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"a_b", "ab", -1},
  };
  for (const Case& c : cases) {
    int r = CompareText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_GT(CompareStr("a", "A"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  EXPECT_TRUE(SameText("Index.HTM", "index.htm"));
  EXPECT_FALSE(SameText("index.htm", "index.html"));
}

TEST(TextTest, Utf8RoundTrip) {
  std::string all;
  for (int c = 1; c < 256; ++c)
    all.push_back(static_cast<char>(c));
  auto back = Utf8ToCp1252(Cp1252ToUtf8(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");         // euro sign
  EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD").has_value());  // a CJK character
  EXPECT_FALSE(Utf8ToCp1252("\xC3").has_value());          // cut short
  EXPECT_FALSE(Utf8ToCp1252("\xC0\xAF").has_value());      // overlong slash
}

}  // namespace
}  // namespace lumidex
