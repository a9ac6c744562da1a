// What lumidex-book prints of a book's names and texts: escaped, so nothing a book holds can
// drive the terminal or split a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Commands.h"
#include "Printable.h"
#include "model/DiskFile.h"
#include "store/MFS.h"

namespace lumidex::book {
namespace {

TEST(PrintableTest, ControlsAreEscapedAndTextKept) {
  struct Case {
    std::string_view text, escaped, printed;
  };
  const Case cases[] = {
      {"plain text", "", "plain text"},
      {"\x1b[31mred\x1b]0;title\x07", "", "\\x1b[31mred\\x1b]0;title\\x07"},
      {"a\rb\nc\td", "", "a\\rb\\nc\\td"},
      {std::string_view("nul\0del\x7f", 8), "", "nul\\x00del\\x7f"},
      {"\xc2\x9b"
       "2J \xc2\x9d",
       "", "\\x9b2J \\x9d"},  // C1 controls written in UTF-8
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x96", "",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x96"},
      {"caf\xe9 \x80", "", "caf\xc3\xa9 \xe2\x82\xac"},    // not UTF-8: Windows-1252
      {"\x9d \x81 \x9b", "", "\\x9d \\x81 \xe2\x80\xba"},  // its unassigned bytes are C1
      {"\xc0\xaf \xed\xa0\x80 \xe2\x82", "",
       "\xc3\x80\xc2\xaf \xc3\xad\xc2\xa0\xe2\x82\xac "
       "\xc3\xa2\xe2\x80\x9a"},  // overlong, surrogate, cut
      {"a\\x1b \"q\"", "", "a\\x1b \"q\""},
      {"a\\x1b \"q\" |", "\\\"", "a\\\\x1b \\\"q\\\" |"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printable(c.text, c.escaped), c.printed) << c.text;
  EXPECT_EQ(PrintableStoreText("caf\xe9\x1b\x81\xc3\xa9"), "caf\xc3\xa9\\x1b\\x81\xc3\x83\xc2\xa9");
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ =
        std::filesystem::temp_directory_path() / ("lumidex-listing-" + std::to_string(getpid()));
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  // An image whose root holds files of these names (an image may name items anything).
  std::string Image(const std::vector<std::pair<std::string, std::string>>& files) {
    TMFS store;
    for (const auto& [name, data] : files) {
      auto file = std::make_unique<TMFSFile>(name, &store);
      file->Data = data;
      store.Root()->AttachChild(std::move(file));
    }
    const std::string path = (work_ / "book.mfs").string();
    SaveStringToFile(store.SaveToString(), path);
    return path;
  }

  static std::string Run(const std::vector<std::string>& args) {
    std::string out;
    RunCommand(args, out);
    return out;
  }

  std::filesystem::path work_;
};

TEST_F(ListingTest, NamesInListingsAreEscaped) {
  // A backslash inside a name is doubled: a single one separates names, and "\x1b" written
  // in a name must not read like an escape character.
  const std::string image = Image({{"esc\x1b[2J", ""},
                                   {"two\nlines", ""},
                                   {"back\\x1b", ""},
                                   {"osc\x9d", ""},
                                   {"del\x7f", "12"}});
  EXPECT_EQ(Run({"ls", image}),
            "\\back\\\\x1b\n\\del\\x7f\n\\esc\\x1b[2J\n\\osc\\x9d\n\\two\\nlines\n");
  const std::string longListing = Run({"ls", "-l", image});
  EXPECT_NE(longListing.find(" \\del\\x7f\n"), std::string::npos) << longListing;
  EXPECT_EQ(longListing.find_first_of("\x1b\r\x7f"), std::string::npos) << longListing;
}

TEST_F(ListingTest, XmlEscapesValuesAndText) {
  const std::string image = Image({{"x.xml", "<a v=\"q\x1b\\z\">t\x07u|v\\\\w</a>"}});
  // The reader takes "\\" in text as one backslash; printed, every backslash is doubled.
  EXPECT_EQ(Run({"xml", image, "\\x.xml"}), "a v=\"q\\x1b\\\\z\" | t\\x07u\\|v\\\\w\n");
}

TEST_F(ListingTest, MessagesAreEscaped) {
  const std::string image = Image({{"a", ""}});
  try {
    Run({"cat", image, "\\no\x1b]0;x\x07\npage"});
    ADD_FAILURE() << "found a missing page";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File \"\\no\\x1b]0;x\\x07\\npage\" not found");
  }
}

}  // namespace
}  // namespace lumidex::book
