#include "model/Variables.h"

#include <gtest/gtest.h>

namespace lumidex {
namespace {

std::string Vars(std::initializer_list<std::pair<std::string, std::string>> definitions) {
  std::string text = "<vars>\n";
  for (const auto& [name, value] : definitions)
    text += "<var Name=\"" + name + "\">" + value + "</var>\n";
  return text + "</vars>";
}

TEST(VariablesTest, ExpandTable) {
  TVariables vars(Vars({{"A", "x%{B}y"},
                        {"B", "1"},
                        {"OWNER", "Ann"},
                        {"Chain1", "%{Chain2}"},
                        {"Chain2", "%{Chain3}"},
                        {"Chain3", "z"},
                        {"Money", "$5"},
                        {"Keeps", "a%{NOPE}b"},
                        {"Twice", "first"},
                        {"Twice", "second"},
                        {"Empty", ""},
                        {"Spaced", "  two words\r\n"}}),
                  DollarRule::Strip);
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"%{A}", "x1y"},
      {"[%{owner}]", "[Ann]"},
      {"%{Chain1}%{chain2}%{CHAIN3}", "zzz"},
      {"%{Money}", "5"},
      {"%{Keeps}", "a%{NOPE}b"},
      {"%{Twice}", "first"},
      {"<%{Empty}>", "<>"},
      {"%{Spaced}", "  two words\r\n"},
      {"%{NOPE} %{} %{A", "%{NOPE} %{} %{A"},
      {"%%{A}", "%%{A}"},
      {"%%%{A}", "%%x1y"},
      {"%x%{A}", "%xx1y"},
      {"100%{A}%", "100x1y%"},
      {"%{ A}", "%{ A}"},
      {"no references", "no references"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vars.Expand(c.input), c.expected) << c.input;
}

TEST(VariablesTest, ReferencesAreFoundAtEveryOffset) {
  TVariables vars(Vars({{"A", "(a)"}}), DollarRule::Strip);
  for (std::size_t offset = 0; offset < 140; ++offset) {
    const std::string before(offset, 'x');
    const std::string after(offset % 70, '%');
    EXPECT_EQ(vars.Expand(before + "%{A}" + after), before + "(a)" + after) << offset;
    EXPECT_EQ(vars.Expand(before + "%%{A}" + after), before + "%%{A}" + after) << offset;
  }
}

TEST(VariablesTest, InsertedValuesAreNotScannedAgain) {
  TVariables vars(Vars({{"P", "\\%{Q}"}, {"Q", "q"}}), DollarRule::Strip);
  // The backslash escape makes the stored text "%{Q}", which is resolved at load.
  EXPECT_EQ(vars.Expand("%{P}"), "q");
  TVariables raw(Vars({{"R", "%{UNDEFINED}"}, {"UNDEFINED2", "u"}}), DollarRule::Strip);
  EXPECT_EQ(raw.Expand("%{R}"), "%{UNDEFINED}");
  TVariables keep(Vars({{"M", "$5"}}), DollarRule::Keep);
  EXPECT_EQ(keep.Expand("%{M}"), "$5");
}

TEST(VariablesTest, DefinitionsWithoutNamesAreIgnored) {
  TVariables vars(
      "<vars><var>lost</var><var Name=\"\">lost</var><var Name=\"K\">v<deep "
      "Name=\"D\">d</deep></var></vars>",
      DollarRule::Strip);
  EXPECT_EQ(vars.Count(), 1);
  EXPECT_EQ(vars.Expand("%{K}%{D}"), "v%{D}");
}

TEST(VariablesTest, NoVariables) {
  for (std::string_view text : {"", "<vars/>"}) {
    TVariables vars(text, DollarRule::Strip);
    EXPECT_EQ(vars.Expand("%{A} stays"), "%{A} stays");
  }
}

TEST(VariablesTest, CyclesAreRefused) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {Vars({{"A", "%{B}"}, {"B", "%{A}"}}),
       "Cycling reference encountered during loading variable \"A\""},
      {Vars({{"A", "a%{A}"}}), "Cycling reference encountered during loading variable \"A\""},
      {Vars({{"X", "ok"}, {"B", "%{C}"}, {"C", "%{d}"}, {"D", "%{b}"}}),
       "Cycling reference encountered during loading variable \"b\""},
  };
  for (const Case& c : cases) {
    try {
      TVariables vars(c.text, DollarRule::Strip);
      ADD_FAILURE() << c.text;
    } catch (const EVariablesError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(VariablesTest, LongChainsResolveWithoutRecursion) {
  constexpr int kLength = 100000;
  std::string text = "<vars>";
  for (int i = 0; i < kLength; ++i)
    text += "<var Name=\"v" + std::to_string(i) + "\">%{v" + std::to_string(i + 1) + "}</var>\n";
  text += "<var Name=\"v" + std::to_string(kLength) + "\">end</var></vars>";
  TVariables vars(text, DollarRule::Strip);
  EXPECT_EQ(vars.Expand("%{v0}"), "end");
  EXPECT_EQ(vars.Expand("%{v99999}"), "end");
}

}  // namespace
}  // namespace lumidex
