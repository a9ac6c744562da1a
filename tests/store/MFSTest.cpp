#include "store/MFS.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/DiskFile.h"

namespace lumidex {
namespace {

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EMFSError& e) {
    return e.Message();
  }
  return "(no error)";
}

std::vector<std::string> NamesOf(const TMFSFolder& folder) {
  std::vector<std::string> names;
  for (TMFSItem* child : folder.ListChildren())
    names.push_back(child->Name());
  return names;
}

// \Forms\About.html, \System.xml, \ToolBar.buttons\0.bmp
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.ForceFolder("\\Forms");
    session.CreateFile("\\Forms\\About.html", 0, false)->Data = "<html>";
    session.CreateFile("\\System.xml", 0, false)->Data = "<System/>";
    session.ForceFolder("ToolBar.buttons");
    session.CreateFile("ToolBar.buttons/0.bmp", 0, false)->Data = "BM";
  }
  TMFS store;
  TMFSSession& session = store.Session();
};

TEST_F(StoreTest, GetFolderResolvesPaths) {
  EXPECT_EQ(session.GetFolder(""), store.Root());
  EXPECT_EQ(session.GetFolder("\\"), store.Root());
  EXPECT_EQ(session.GetFolder("\\Forms\\About.html"), session.GetFile("\\Forms\\About.html"));
  EXPECT_EQ(session.GetFolder("Forms\\..\\Forms\\.\\"), store.Root()->Child("forms"));
  struct Case {
    std::string path;
    std::string message;
  };
  const Case failures[] = {
      {"\\..", "Path \"\\..\" not found"},
      {"\\Forms\\About.html\\", "Path \"\\Forms\\About.html\\\" not found"},
      {"\\Forms\\\\About.html", "Path \"\\Forms\\\\About.html\" not found"},
      {"\\Missing\\x", "Path \"\\Missing\\x\" not found"},
      {"\\System.xml\\x", "Path \"\\System.xml\\x\" not found"},
  };
  for (const Case& c : failures)
    EXPECT_EQ(ErrorOf([&] { session.GetFolder(c.path); }), c.message);
}

TEST_F(StoreTest, PathExistsNeverThrows) {
  EXPECT_TRUE(session.PathExists("\\Forms\\About.html"));
  EXPECT_FALSE(session.PathExists("\\Forms\\About.html\\"));
  EXPECT_TRUE(session.PathExists("/forms/"));
  EXPECT_FALSE(session.PathExists("\\.."));
}

TEST_F(StoreTest, NamesMatchWithoutRegardToCaseAndSlashes) {
  EXPECT_EQ(session.GetFile("\\SYSTEM.XML")->Name(), "System.xml");
  EXPECT_EQ(session.GetFile("ToolBar.buttons/0.bmp"), session.GetFile("toolbar.BUTTONS\\0.bmp"));
  EXPECT_EQ(ErrorOf([&] { session.GetFile("\\Forms"); }), "File \"\\Forms\" not found");
  EXPECT_EQ(ErrorOf([&] { session.GetFile("\\nope.txt"); }), "File \"\\nope.txt\" not found");
  EXPECT_EQ(ErrorOf([&] { session.GetFile("\\nope\\x.txt"); }), "Path \"\\nope\\\" not found");
}

TEST(MFSTest, ChildrenEnumerateInCaseInsensitiveOrder) {
  TMFS store;
  for (const char* name : {"b", "A", "10.bmp", "2.bmp"})
    store.Session().CreateFile(name, 0, false);
  EXPECT_EQ(NamesOf(*store.Root()), (std::vector<std::string>{"10.bmp", "2.bmp", "A", "b"}));
}

TEST_F(StoreTest, CreateFileHonoursExistingItems) {
  TMFSFile* file = session.GetFile("\\System.xml");
  file->Attributes = 0x21;
  EXPECT_EQ(session.CreateFile("\\system.XML", 0x02, true), file);
  EXPECT_EQ(file->Data, "<System/>");
  EXPECT_EQ(file->Attributes, 0x21u);
  EXPECT_EQ(ErrorOf([&] { session.CreateFile("\\System.xml", 0, false); }),
            "File \"\\System.xml\" already exists");
  EXPECT_EQ(ErrorOf([&] { session.CreateFile("/forms", 0, true); }),
            "Folder \"/forms\" already exists");
  EXPECT_EQ(ErrorOf([&] { session.CreateFile("a/b.txt", 0, false); }), "Path \"a\\\" not found");
}

TEST(MFSTest, CreateFileSetsAttributesAndDate) {
  TMFS store;
  store.Session().ForceFolder("a");
  TMFSFile* file = store.Session().CreateFile("a/b.txt", 0xFF, false);
  EXPECT_EQ(file->Name(), "b.txt");
  EXPECT_EQ(file->Parent(), store.Root()->Child("a"));
  EXPECT_EQ(file->Attributes, 0x3Fu);
  EXPECT_NE(file->Date, 0u);
  EXPECT_EQ(store.Root()->Attributes, faDirectory);
}

TEST(MFSTest, ForceFolderCreatesEveryLevelOnce) {
  TMFS store;
  TMFSSession& session = store.Session();
  TMFSFolder* c = session.ForceFolder("\\a\\b\\c");
  EXPECT_EQ(c->Name(), "c");
  EXPECT_EQ(c->Attributes, faDirectory);
  EXPECT_EQ(session.ForceFolder("/A/B/C/"), c);
  EXPECT_EQ(session.GetFolder("\\a\\b"), c->Parent());
  EXPECT_EQ(session.ForceFolder(""), store.Root());
  EXPECT_EQ(session.ForceFolder("\\"), store.Root());
  EXPECT_EQ(session.ForceFolder("\\a\\..\\a\\.\\b"), c->Parent());

  session.CreateFile("\\a\\f.txt", 0, false);
  EXPECT_EQ(ErrorOf([&] { session.ForceFolder("\\a\\f.txt\\x"); }),
            "File \"\\a\\f.txt\\\" already exists");
  EXPECT_EQ(ErrorOf([&] { session.ForceFolder("\\..\\x"); }), "Path \"\\..\\\" not found");

  session.ChangeFolder("a/b");
  EXPECT_EQ(session.ForceFolder("d")->Parent(), c->Parent());
}

TEST(MFSTest, PathHelpers) {
  struct Case {
    std::string_view input, path, name, ext, include, exclude;
  };
  const Case cases[] = {
      {"\\a\\b.txt", "\\a\\", "b.txt", ".txt", "\\a\\b.txt\\", "\\a\\b.txt"},
      {"b", "", "b", "", "b\\", "b"},
      {"", "", "", "", "", ""},
      {"\\a.d\\b", "\\a.d\\", "b", "", "\\a.d\\b\\", "\\a.d\\b"},
      {"\\a\\", "\\a\\", "", "", "\\a\\", "\\a"},
      {"x.tar.gz", "", "x.tar.gz", ".gz", "x.tar.gz\\", "x.tar.gz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TMFS::ExtractFilePath(c.input), c.path) << c.input;
    EXPECT_EQ(TMFS::ExtractFileName(c.input), c.name) << c.input;
    EXPECT_EQ(TMFS::ExtractFileExt(c.input), c.ext) << c.input;
    EXPECT_EQ(TMFS::IncludeTrailingBackslash(c.input), c.include) << c.input;
    EXPECT_EQ(TMFS::ExcludeTrailingBackslash(c.input), c.exclude) << c.input;
  }
  EXPECT_EQ(TMFS::NormalizeSlashes("/a/b\\c/"), "\\a\\b\\c\\");
}

TEST(MFSTest, NormalizeAndExpandPaths) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"\\x\\.\\y\\..\\z\\", "\\x\\z\\"},
      {"\\", "\\"},
      {"\\a\\..", "\\"},
      {"/a/b/../c", "\\a\\c"},
      {"\\a\\\\b", "\\a\\\\b"},
      {"\\.\\a", "\\a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TMFS::NormalizePath(c.input), c.expected) << c.input;
  EXPECT_EQ(ErrorOf([] { TMFS::NormalizePath("\\a\\..\\.."); }),
            "File name \"\\a\\..\\..\" is incorrect");

  TMFS store;
  TMFSSession& session = store.Session();
  session.ForceFolder("\\a\\b");
  session.ChangeFolder("\\a\\b");
  EXPECT_EQ(session.ExpandPath("..\\c.txt"), "\\a\\c.txt");
  EXPECT_EQ(session.ExpandPath("\\x\\.\\y\\..\\z\\"), "\\x\\z\\");
  EXPECT_EQ(session.ExpandPath(""), "\\a\\b\\");
  EXPECT_EQ(ErrorOf([&] { session.ExpandPath("..\\..\\..\\x"); }),
            "File name \"\\a\\b\\..\\..\\..\\x\" is incorrect");
}

TEST(MFSTest, SessionsKeepTheirOwnCurrentFolder) {
  TMFS store;
  TMFSFolder* a = store.Session().ForceFolder("\\a");
  auto other = store.NewSession(a);
  EXPECT_EQ(other->CurrentFolder(), a);
  EXPECT_EQ(store.Session().CurrentFolder(), store.Root());
  other->ChangeFolder("..");
  EXPECT_EQ(other->CurrentFolder(), store.Root());
  EXPECT_EQ(store.NewSession()->CurrentFolder(), store.Root());
  EXPECT_EQ(ErrorOf([&] { store.Session().ChangeFolder("\\a\\missing"); }),
            "Path \"\\a\\missing\\\" not found");
}

TEST(MFSTest, CreateFileStreamDispositions) {
  TMFS store;
  TMFSSession& session = store.Session();
  session.CreateFile("f.txt", 0, false)->Data = "content";
  struct Case {
    int disposition;
    std::string path;
    std::string resultData;  // the file's content once the stream is open
    std::string error;
  };
  const Case cases[] = {
      {dispCreateNew, "f.txt", "", "File \"f.txt\" already exists"},
      {dispCreateNew, "new1.txt", "", ""},
      {dispOpenExisting, "f.txt", "content", ""},
      {dispOpenExisting, "none.txt", "", "File \"none.txt\" not found"},
      {dispOpenAlways, "F.TXT", "content", ""},
      {dispOpenAlways, "new2.txt", "", ""},
      {dispTruncateExisting, "none.txt", "", "File \"none.txt\" not found"},
      {dispCreateAlways, "f.txt", "", ""},
      {0, "f.txt", "", "Incorrect parameters in method \"TMFSSession.CreateFileStream\""},
      {6, "f.txt", "", "Incorrect parameters in method \"TMFSSession.CreateFileStream\""},
  };
  for (const Case& c : cases) {
    std::string error = ErrorOf([&] {
      auto stream = session.CreateFileStream(c.path, c.disposition, 0);
      EXPECT_EQ(stream->Position(), 0);
      EXPECT_EQ(stream->File()->Data, c.resultData) << c.path;
    });
    EXPECT_EQ(error, c.error.empty() ? "(no error)" : c.error) << c.disposition << c.path;
  }
  session.GetFile("f.txt")->Data = "again";
  session.CreateFileStream("f.txt", dispTruncateExisting, 0);
  EXPECT_EQ(session.GetFile("f.txt")->Data, "");
  auto stream = session.CreateFileStream("attr.txt", dispCreateNew, 0x04000001);
  EXPECT_EQ(stream->File()->Attributes, 0x21u);
  EXPECT_TRUE(stream->File()->DeleteOnClose);
  stream.reset();
  EXPECT_FALSE(session.PathExists("attr.txt"));
}

TEST(MFSTest, DeleteOnCloseWaitsForTheLastStream) {
  TMFS store;
  TMFSSession& session = store.Session();
  auto first = session.CreateFileStream("temp", dispCreateNew, kFileFlagDeleteOnClose);
  auto second = session.CreateFileStream("temp", dispOpenExisting, 0);
  EXPECT_EQ(first->File()->Streams().size(), 2u);
  first.reset();
  EXPECT_TRUE(session.PathExists("temp"));
  EXPECT_EQ(second->File()->Streams().size(), 1u);
  second.reset();
  EXPECT_FALSE(session.PathExists("temp"));
  EXPECT_EQ(store.Root()->ChildCount(), 0);
}

TEST(MFSTest, DetachedStreamFailsCleanly) {
  auto store = std::make_unique<TMFS>();
  auto stream = store->Session().CreateFileStream("f", dispCreateNew, 0);
  stream->Write("abc", 3);
  store.reset();  // frees the file under the open stream
  EXPECT_EQ(stream->File(), nullptr);
  char buffer[4];
  const std::string detached = "The file of this stream no longer exists";
  EXPECT_EQ(ErrorOf([&] { stream->Read(buffer, 1); }), detached);
  EXPECT_EQ(ErrorOf([&] { stream->Write("x", 1); }), detached);
  EXPECT_EQ(ErrorOf([&] { stream->Seek(0, 0); }), detached);
  EXPECT_EQ(ErrorOf([&] { stream->SetSize(0); }), detached);
  EXPECT_THROW(stream->ReadBuffer(buffer, 1), EMFSError);
  stream.reset();  // destroying it is safe too
}

TEST(MFSTest, DeepTreesAreFreedWithoutRecursion) {
  TMFS store;
  TMFSFolder* folder = store.Root();
  for (int depth = 0; depth < 200000; ++depth)
    folder = folder->AttachChild(std::make_unique<TMFSFolder>("d", &store))->AsFolder();
  store.Session().CreateFile("\\d\\d\\x", 0, false);
  // The store's destructor must get through this without exhausting the stack.
}

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("lumidex-mfs-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(DiskTest, SaveToDiskWritesTheTree) {
  TMFS store;
  TMFSSession& session = store.Session();
  session.ForceFolder("\\pages\\empty");
  session.CreateFile("\\pages\\caf\xE9.htm", 0, false)->Data = std::string("a\0b", 3);
  session.CreateFile("\\top.txt", 0, false)->Data = "top";
  store.Root()->SaveToDisk((dir / "out").string());
  EXPECT_EQ(LoadStringFromFile((dir / "out/top.txt").string()), "top");
  EXPECT_EQ(LoadStringFromFile((dir / "out/pages/caf\xC3\xA9.htm").string()),
            std::string("a\0b", 3));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out/pages/empty"));
  // A file item writes itself, creating the missing folders.
  session.GetFile("\\top.txt")->SaveToDisk((dir / "x/y/z.txt").string());
  EXPECT_EQ(LoadStringFromFile((dir / "x/y/z.txt").string()), "top");
}

TEST_F(DiskTest, SaveToDiskRefusesNamesThatLeaveTheFolder) {
  const std::string names[] = {"", ".", "..", "a\\b", "a/b", "c:x", std::string("n\0l", 3)};
  for (const std::string& name : names) {
    TMFS store;
    store.Root()->AttachChild(std::make_unique<TMFSFile>(name, &store));
    std::string error = ErrorOf([&] { store.Root()->SaveToDisk((dir / "out").string()); });
    const std::string shown = name.find('\0') == std::string::npos ? name : "n\\x00l";
    EXPECT_EQ(error, "Item name \"" + shown + "\" cannot be written to disk");
  }
  // Nothing escaped into the parent of the target.
  std::vector<std::filesystem::path> written;
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir))
    written.push_back(entry);
  EXPECT_EQ(written, (std::vector<std::filesystem::path>{dir / "out"}));
}

}  // namespace
}  // namespace lumidex
