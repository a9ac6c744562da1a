#include "store/Cabinet.h"

#include <gtest/gtest.h>

#include <regex>

#include "CabinetWriter.h"
#include "store/ContentSources.h"
#include "support/Fixtures.h"

namespace lumidex {
namespace {

using book::BuildCabinet;
using book::CabinetCompression;
using book::CabinetEntry;
using lumidex::testing::Patch;

constexpr std::uint32_t kDate =
    (45u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (30u << 5) | 11u;

std::string Payload(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>("lumidex book "[i % 13] ^ (i >> 9));
  return data;
}

std::string Cabinet(const std::string& name, const std::string& data,
                    CabinetCompression compression = CabinetCompression::MSZIP) {
  return BuildCabinet({{name, data, kDate, 0x21}}, compression);
}

// The store holds the cabinet at \info.cab.
struct CabinetStore {
  explicit CabinetStore(const std::string& cabinet) {
    store.Session().CreateFile("\\info.cab", 0, false)->Data = cabinet;
  }
  TMFS store;
};

// "ok" after an extraction, or the class and message of the error.
std::string Extract(const std::string& cabinet, std::string_view wanted = "info.mfs") {
  CabinetStore holder(cabinet);
  try {
    TMFSCabReader reader(holder.store.Session(), "\\info.cab");
    reader.Extract(wanted, "\\out\\info.mfs");
  } catch (const EMFSCabSystemError& e) {
    return "system: " + e.Message();
  } catch (const EMFSCabReaderError& e) {
    return "reader: " + e.Message();
  } catch (const Exception& e) {
    return "other: " + e.Message();
  }
  return "ok";
}

TEST(CabinetTest, ExtractsTheNamedFileWithItsDateAndAttributes) {
  for (auto compression : {CabinetCompression::MSZIP, CabinetCompression::None}) {
    const std::string data = Payload(200000);
    CabinetStore holder(Cabinet("info.mfs", data, compression));
    auto reader = std::make_unique<TMFSCabReader>(holder.store.Session(), "info.cab");
    EXPECT_EQ(reader->CabinetPath(), "\\info.cab");
    EXPECT_EQ(reader->FileCount(), 1);
    EXPECT_EQ(reader->CabinetSize(),
              static_cast<std::int32_t>(holder.store.Session().GetFile("\\info.cab")->Data.size()));
    reader->Extract("INFO.MFS", "\\deep\\er\\target.mfs");
    const TMFSFile* file = holder.store.Session().GetFile("\\deep\\er\\target.mfs");
    EXPECT_EQ(file->Data, data);
    EXPECT_EQ(file->Date, kDate);
    EXPECT_EQ(file->Attributes, 0x21u);
    EXPECT_EQ(TMFSCabReader::CurrentCabinet(), nullptr);
    // The decompressor's streams are all closed with the reader.
    reader.reset();
    EXPECT_TRUE(holder.store.Session().GetFile("\\info.cab")->Streams().empty());
    EXPECT_TRUE(holder.store.Session().GetFile("\\deep\\er\\target.mfs")->Streams().empty());
  }
}

TEST(CabinetTest, ReplacesAnExistingTargetWhole) {
  CabinetStore holder(Cabinet("info.mfs", "short"));
  holder.store.Session().CreateFile("\\info.mfs", 0, false)->Data = "a much longer old content";
  TMFSCabReader reader(holder.store.Session(), "\\info.cab");
  reader.Extract("info.mfs", "\\info.mfs");
  EXPECT_EQ(holder.store.Session().GetFile("\\info.mfs")->Data, "short");
}

TEST(CabinetTest, FailuresAndTheirMessages) {
  const std::string good = Cabinet("info.mfs", Payload(100000));
  // A cabinet that continues into a next one: the flag and the two names after the header.
  std::string spanned = good;
  spanned.insert(36, std::string("next.cab\0disk\0", 14));
  Patch(spanned, 30, 0x0002, 2);
  Patch(spanned, 8, spanned.size(), 4);
  Patch(spanned, 16, good[16] + 14, 4);
  Patch(spanned, 36 + 14, static_cast<unsigned char>(good[36]) + 14, 4);
  // The first data block's bytes changed.
  std::string corrupt = good;
  for (std::size_t i = corrupt.size() - 2000; i < corrupt.size() - 1000; ++i)
    corrupt[i] ^= 0x5A;
  std::string badCompression = good;
  Patch(badCompression, 36 + 6, 0x000F, 2);
  std::string hugeFile = good;
  Patch(hugeFile, 44, 0x70000000, 4);  // the first file entry's size

  struct Case {
    const char* name;
    std::string cabinet;
    std::string wanted;
    std::string expected;  // a regular expression
  };
  const Case cases[] = {
      {"missing name", good, "other.mfs", "ok"},
      {"not_a_cabinet", "This is not a cabinet at all, just text.", "info.mfs",
       R"(reader: File "\\info.cab" is not a cabinet)"},
      {"empty", "", "info.mfs", R"(reader: File "\\info.cab" is not a cabinet)"},
      {"truncated_header", good.substr(0, 20), "info.mfs",
       R"(reader: File "\\info.cab" is not a cabinet)"},
      {"spanned_cabinet", spanned, "info.mfs",
       R"(system: FDI aborted \[0x000B\]\.\r\nSpanned cabinets are unsupported now)"},
      {"corrupt_data_block", corrupt, "info.mfs",
       R"(system: (Cabinet file is corrupt \[0x0004\]|Failure decompressing data from a cabinet file \[0x0007\]))"},
      {"unknown_compression", badCompression, "info.mfs",
       R"(system: Unknown compression type in a cabinet folder \[0x0006\])"},
      {"size_beyond_cabinet", hugeFile, "info.mfs",
       R"(system: Cabinet file is corrupt \[0x0004\]\.\r\nFile "info.mfs" claims 1879048192 bytes.*)"},
  };
  for (const Case& c : cases) {
    std::string result = Extract(c.cabinet, c.wanted);
    EXPECT_TRUE(std::regex_match(result, std::regex(c.expected))) << c.name << ": " << result;
  }
}

TEST(CabinetTest, APathOutsideTheStoreIsTheStoresError) {
  TMFS store;
  try {
    TMFSCabReader reader(store.Session(), "\\nope.cab");
    FAIL();
  } catch (const EMFSError& e) {
    EXPECT_EQ(e.Message(), "File \"\\nope.cab\" not found");
  }
}

TEST(CabinetTest, SystemErrorMessages) {
  EXPECT_EQ(EMFSCabSystemError(11, -1, true, "why").Message(), "FDI aborted [0x000B].\r\nwhy");
  EXPECT_EQ(EMFSCabSystemError(8, 0, true, "ignored").Message(),
            "Failure writing to target file [0x0008]");
  EXPECT_EQ(EMFSCabSystemError(99, 0, true, "").Message(), "FDI error [0x0063]");
  EXPECT_EQ(EMFSCabSystemError(4, 0, false, "").Message(), "FDI error");
}

TEST(CabinetTest, OpenFlagMapping) {
  struct Case {
    int flags;
    int disposition;
    std::uint32_t fileFlags;
    bool append;
  };
  const Case cases[] = {
      {0x8000, dispOpenExisting, 0x80, false},
      {0x8121, dispOpenAlways, 0x08000080, false},
      {0x0100 | 0x0400, dispCreateNew, 0x80, false},
      {0x0100 | 0x0200, dispCreateAlways, 0x80, false},
      {0x0200, dispTruncateExisting, 0x80, false},
      {0x0100 | 0x1000 | 0x0040, dispOpenAlways, 0x0100 | kFileFlagDeleteOnClose, false},
      {0x1000 | 0x0040 | 0x0010, dispOpenExisting, 0x10000080, false},
      {0x0008 | 0x0001, dispOpenExisting, 0x80, true},
  };
  for (const Case& c : cases) {
    TOpenMapping m = MapOpenFlags(c.flags);
    EXPECT_EQ(m.disposition, c.disposition) << std::hex << c.flags;
    EXPECT_EQ(m.flags, c.fileFlags) << std::hex << c.flags;
    EXPECT_EQ(m.append, c.append) << std::hex << c.flags;
  }
}

TEST(ContentSourcesTest, MountImage) {
  TMFS source;
  source.Session().ForceFolder("\\pages");
  source.Session().CreateFile("\\pages\\index.htm", 0, false)->Data = "<p>hello</p>";
  const std::string image = source.SaveToString();

  TMFS target;
  MountImage(target, Cabinet("INFO.MFS", image));
  EXPECT_EQ(target.Session().GetFile("\\PAGES\\index.htm")->Data, "<p>hello</p>");

  auto errorOf = [](const std::string& cabinet) -> std::string {
    TMFS store;
    try {
      MountImage(store, cabinet);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "ok";
  };
  EXPECT_EQ(errorOf(""), "File \"\\info.cab\" is not a cabinet");
  EXPECT_EQ(errorOf(Cabinet("other.mfs", image)), "File \"\\info.mfs\" not found");
  EXPECT_EQ(errorOf(Cabinet("info.mfs", "MFS00000000")), "Stream read error");
  EXPECT_EQ(errorOf(Cabinet("info.mfs", "MFS12345678")), "Incorrect serialized format");
}

struct NoPrompts : IProtectionPrompts {
  std::string password;
  std::string AskPassword() override { return password; }
  bool ShowUserPasswordDialog(std::string&, std::string&) override { return false; }
};
struct NoLock : IPageLock {
  void LockPages(std::int32_t) override {}
};

TEST(ContentSourcesTest, LoadStoresFromResources) {
  TMFS systemSource, filesSource;
  systemSource.Session().CreateFile("\\System.xml", 0, false)->Data =
      "<System Decrypt=\"\\Protect.xml\"/>";
  systemSource.Session().CreateFile("\\Protect.xml", 0, false)->Data =
      "<P Method=\"Password\" PasswordType=\"Simple\"/>";
  filesSource.Session().CreateFile("\\page.htm", 0, false)->Data = "page";
  const std::string filesCabinet = Cabinet("info.mfs", filesSource.SaveToString());
  const std::string lockedFiles = EncryptString(filesCabinet, "pw", CipherForm::Raw);
  ResourceLoader resources = [&](std::string_view name) -> std::string {
    if (name == "SYSTEM_MFS") return Cabinet("info.mfs", systemSource.SaveToString());
    if (name == "FILES_MFS") return lockedFiles;
    return "";
  };
  TMFS systemStore, filesStore;
  LoadSystemStore(systemStore, resources);
  EXPECT_TRUE(systemStore.Session().PathExists("\\System.xml"));
  NoPrompts prompts;
  prompts.password = "pw";
  NoLock lock;
  LoadFilesStore(filesStore, systemStore, "\\Protect.xml", resources, prompts, lock);
  EXPECT_EQ(filesStore.Session().GetFile("\\page.htm")->Data, "page");
  // A description that the system store does not hold leaves the bytes as they are.
  TMFS plainStore;
  ResourceLoader plain = [&](std::string_view name) {
    return name == "FILES_MFS" ? filesCabinet : std::string();
  };
  LoadFilesStore(plainStore, systemStore, "\\Missing.xml", plain, prompts, lock);
  EXPECT_TRUE(plainStore.Session().PathExists("\\page.htm"));
  // SYSTEM_MFS only under another name: empty bytes, no cabinet.
  TMFS empty;
  EXPECT_THROW(LoadSystemStore(empty, [](std::string_view) { return std::string(); }),
               EMFSCabReaderError);
}

}  // namespace
}  // namespace lumidex
