#include "script/Search.h"

#include <gtest/gtest.h>

#include "store/MFS.h"

namespace lumidex {
namespace {

TEST(SearchTest, PageTextDropsTagsAndLeavesOneBlankEach) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"plain", "plain"},
      {"<b>x</b>y", " x y"},
      {"a<br>b", "a b"},
      {"<a title=\"1 > 2\">link</a>", " link "},
      {"<a title='1 > 2'>link</a>", "  2'>link "},  // single quotes protect nothing
      {"&amp; <script>var a = 1;</script>", "&amp;  var a = 1; "},
      {"text<unclosed", "text "},
      {"text<a \"open>", "text "},
      {"", ""},
  };
  std::string out = "stale";
  for (const Case& c : cases) {
    ExtractPageText(c.html, out);
    EXPECT_EQ(out, c.text) << c.html;
  }
}

class StorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMFSSession& session = files_.Session();
    session.CreateFile("\\a.htm", 0, false)->Data = "<p>Apple pie</p>";
    session.CreateFile("\\b.htm", 0, false)->Data = "<p>A<b>p</b>ple and \xE9t\xE9</p>";
    session.CreateFile("\\c.htm", 0, false)->Data = "<p>apple, hidden</p>";
    session.CreateFile("\\d.htm", 0, false)->Data = std::string("nothing\0apple", 13);
  }
  std::vector<std::string> Search(TStory& story, std::string_view phrase) {
    std::vector<std::string> titles;
    SearchStory(story, files_, phrase,
                [&](const TSearchHit& hit) { titles.push_back(hit.title + "=" + hit.path); });
    return titles;
  }
  TMFS files_;
};

TEST_F(StorySearchTest, FindsSearchablePagesInStoryOrder) {
  TStory story(R"(<Story><item Page="\d.htm" Pagename="D"/><item Page="\a.htm" Pagename="A"/>
                  <item Page="\b.htm" Pagename="B"/>
                  <item Page="\c.htm" Pagename="C" Searchable=false/></Story>)");
  EXPECT_EQ(Search(story, "APPLE"), (std::vector<std::string>{"A=\\a.htm"}));
  // Letters split by a tag are one blank apart; accented letters compare in upper case.
  EXPECT_EQ(Search(story, "a p ple"), (std::vector<std::string>{"B=\\b.htm"}));
  EXPECT_EQ(Search(story, "\xC9T\xC9"), (std::vector<std::string>{"B=\\b.htm"}));
  EXPECT_TRUE(Search(story, "hidden").empty());         // not searchable
  EXPECT_TRUE(Search(story, "").empty());               // an empty phrase matches nothing
  EXPECT_TRUE(Search(story, "nothing apple").empty());  // the zero byte ends the page
  EXPECT_EQ(Search(story, std::string("pie\0zzz", 7)), (std::vector<std::string>{"A=\\a.htm"}));
  EXPECT_TRUE(story.Eof());
  EXPECT_EQ(story.CurrentPage(), "\\c.htm");
}

TEST_F(StorySearchTest, AStoryWithoutPagesFindsNothing) {
  TStory story("<Story/>");
  EXPECT_TRUE(Search(story, "apple").empty());
}

TEST_F(StorySearchTest, AMissingPageStopsTheWalkAfterTheHitsBeforeIt) {
  TStory story(R"(<Story><item Page="\a.htm"/><item Page="\gone.htm"/>
                  <item Page="\b.htm"/></Story>)");
  std::vector<std::string> hits;
  EXPECT_THROW(
      SearchStory(story, files_, "apple", [&](const TSearchHit& hit) { hits.push_back(hit.path); }),
      EMFSError);
  EXPECT_EQ(hits, std::vector<std::string>{"\\a.htm"});
}

}  // namespace
}  // namespace lumidex
