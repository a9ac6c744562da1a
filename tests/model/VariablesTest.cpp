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

// The message of the EVariablesError that body throws, or "(none)".
template <class Body>
std::string VariablesErrorOf(Body body) {
  try {
    body();
  } catch (const EVariablesError& e) {
    return e.Message();
  }
  return "(none)";
}

constexpr std::size_t kMB = std::size_t{1} << 20;

// size bytes in lines of 1 KB: a configuration line is at most 256 KB.
std::string LongValue(std::size_t size) {
  std::string value;
  value.reserve(size);
  while (value.size() < size)
    value += value.size() % 1024 == 1023 ? '\n' : 'v';
  return value;
}

TEST(VariablesTest, DoublingVariablesAreRefusedAtLoad) {
  // A few hundred bytes that would resolve to 2^41 bytes.
  std::string text = "<vars><var Name=\"V0\">ab</var>\n";
  for (int i = 1; i <= 40; ++i) {
    const std::string previous = "%{V" + std::to_string(i - 1) + "}";
    text += "<var Name=\"V" + std::to_string(i) + "\">" + previous + previous + "</var>\n";
  }
  text += "</vars>";
  const std::string message = VariablesErrorOf([&] { TVariables vars(text, DollarRule::Strip); });
  EXPECT_EQ(message.rfind("Resolving variable \"V", 0), 0u) << message;
  EXPECT_NE(message.find("\" would make the variables more than 64 MB"), std::string::npos)
      << message;
}

TEST(VariablesTest, LoadBoundCountsAllValuesTogether) {
  // One value of 64 KB and one of 1023 references to it: exactly 64 MB together.
  auto book = [](std::size_t firstLength) {
    std::string many;
    for (int i = 0; i < 1023; ++i)
      many += "%{A}";
    return Vars({{"A", std::string(firstLength, 'x')}, {"Many", many}});
  };
  TVariables exact(book(64 * 1024), DollarRule::Strip);
  ASSERT_NE(exact.Find("Many"), nullptr);
  EXPECT_EQ(exact.Find("Many")->size(), 1023u * 64 * 1024);
  EXPECT_EQ(VariablesErrorOf([&] { TVariables vars(book(64 * 1024 + 1), DollarRule::Strip); }),
            "Resolving variable \"Many\" would make the variables more than 64 MB");
}

TEST(VariablesTest, ExpansionIsBoundedBeforeItIsBuilt) {
  TVariables vars(Vars({{"B", LongValue(kMB)}, {"Small", "s"}}), DollarRule::Strip);
  std::string page;
  for (int i = 0; i < 64; ++i)
    page += "%{B}";
  // Exactly 64 MB is allowed.
  EXPECT_EQ(vars.Expand(page).size(), 64 * kMB);

  page += "!";
  EXPECT_EQ(VariablesErrorOf([&] { vars.Expand(page, "\\page.htm"); }),
            "Expanding the variables of \"\\page.htm\" would make more than 64 MB");
  EXPECT_EQ(VariablesErrorOf([&] { vars.CheckExpansion(page, "\\page.htm"); }),
            "Expanding the variables of \"\\page.htm\" would make more than 64 MB");
  EXPECT_EQ(
      VariablesErrorOf([&] { vars.Expand(page); }),
      "Expanding the variables of \"" + page.substr(0, 40) + "...\" would make more than 64 MB");
  std::string inPlace = page;
  EXPECT_NE(VariablesErrorOf([&] { vars.ExpandInPlace(inPlace, "p"); }), "(none)");
  EXPECT_EQ(inPlace, page);

  // A longer text may grow a hundred times.
  std::string longPage(kMB, 'y');
  for (int i = 0; i < 100; ++i)
    longPage += "%{B}";
  EXPECT_EQ(VariablesErrorOf([&] { vars.Expand(longPage, "long"); }),
            "Expanding the variables of \"long\" would make more than 100 MB");
  // References to undefined names and shrinking ones count as they are.
  EXPECT_EQ(
      VariablesErrorOf([&] { vars.CheckExpansion(std::string(kMB, 'z') + "%{None}%{Small}"); }),
      "(none)");
}

TEST(VariablesTest, ManyReferencesResolveInOnePass) {
  // Replacing each reference in place would move the long tail once per reference.
  std::string many, expected;
  for (int i = 0; i < 50000; ++i) {
    many += "%{P}-";
    expected += "p-";
  }
  const std::string tail = LongValue(kMB);
  TVariables vars(Vars({{"P", "p"}, {"Many", many + tail}}), DollarRule::Strip);
  ASSERT_NE(vars.Find("Many"), nullptr);
  EXPECT_EQ(*vars.Find("Many"), expected + tail);
}

}  // namespace
}  // namespace lumidex
