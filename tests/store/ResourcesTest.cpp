#include "store/Resources.h"

#include <gtest/gtest.h>

#include "support/Fixtures.h"

namespace lumidex {
namespace {

using lumidex::testing::BuildPE;
using lumidex::testing::Patch;

// "not found", the data, or "ERROR" for a clear refusal.
std::string Lookup(const std::string& file, std::string_view name = "SYSTEM_MFS") {
  TMemoryByteSource source(file);
  try {
    std::string data = LoadResourceDataFrom(source, name);
    return data.empty() ? "not found" : data;
  } catch (const EResourceError&) {
    return "ERROR";
  }
}

TEST(ResourcesTest, PEResourcesAreFoundUnderTheNamedTypeOnly) {
  const std::string pe = BuildPE("named data", "numeric data");
  TMemoryByteSource source(pe);
  EXPECT_TRUE(IsPEImage(source));
  EXPECT_EQ(Lookup(pe), "named data");
  EXPECT_EQ(Lookup(pe, "system_mfs"), "named data");
  EXPECT_EQ(Lookup(pe, "FILES_MFS"), "not found");
  EXPECT_EQ(*FindPEResource(source, "rcdata", "SYSTEM_MFS"), "named data");
  EXPECT_FALSE(FindPEResource(source, "OTHER", "SYSTEM_MFS").has_value());
  // Only under the numeric type 10: not found.
  std::string numericOnly = pe;
  numericOnly.replace(0x200 + 208 + 2, 2, "X\0", 2);  // rename the type "RCDATA" to "XCDATA"
  EXPECT_EQ(Lookup(numericOnly), "not found");
}

TEST(ResourcesTest, BundlesAreFoundByTypeAndName) {
  const std::string executable =
      "\x7F"
      "ELF and the rest of a program";
  const std::string bundle = BuildResourceBundle({{"RCDATA", "SYSTEM_MFS", "system bytes"},
                                                  {"RCDATA", "FILES_MFS", "files bytes"},
                                                  {"OTHER", "FILES_MFS", "other"}},
                                                 executable.size());
  const std::string file = executable + bundle;
  EXPECT_EQ(Lookup(file), "system bytes");
  EXPECT_EQ(Lookup(file, "files_mfs"), "files bytes");
  EXPECT_EQ(Lookup(file, "NONE"), "not found");
  EXPECT_EQ(Lookup(executable), "not found");
  EXPECT_EQ(Lookup(""), "not found");
  // A bare bundle (written for a file of size 0) works as well.
  EXPECT_EQ(Lookup(BuildResourceBundle({{"RCDATA", "SYSTEM_MFS", "bare"}}, 0)), "bare");
}

TEST(ResourcesTest, DamagedFilesNeverReadOutside) {
  const std::string pe = BuildPE("named data", "numeric data");
  const std::string bundled =
      "exe" + BuildResourceBundle({{"RCDATA", "SYSTEM_MFS", "system bytes"}}, 3);
  // Every truncation gives the whole data, "not found" or a clear error; the sanitizers
  // watch the reads.
  for (const auto& [file, data] : {std::pair{pe, "named data"}, {bundled, "system bytes"}}) {
    for (std::size_t length = 0; length <= file.size(); ++length) {
      std::string result = Lookup(file.substr(0, length));
      EXPECT_TRUE(result == "not found" || result == "ERROR" || result == data)
          << length << ": " << result;
    }
  }
  struct Case {
    const char* name;
    std::string file;
  };
  std::string directoryOutside = bundled;
  Patch(directoryOutside, directoryOutside.size() - 16, 1ull << 40, 8);
  std::string entryOutside = bundled;
  Patch(entryOutside, bundled.size() - 16 - 16, 1ull << 40, 8);  // the entry's data offset
  std::string hugeCount = bundled;
  Patch(hugeCount, bundled.size() - 16 - 40, 0xFFFFFFFF, 4);
  std::string sectionOutside = pe;
  Patch(sectionOutside, 0x58 + 0xE0 + 20, 0x7FFFFFF0, 4);
  std::string dataOutside = pe;
  Patch(dataOutside, 0x200 + 180, 0x7FFFFFF0, 4);
  std::string lfanewOutside = pe;
  Patch(lfanewOutside, 0x3C, 0xFFFFFFF0, 4);
  const Case cases[] = {
      {"directory_outside_file", directoryOutside},
      {"entry_outside_file", entryOutside},
      {"huge_entry_count", hugeCount},
      {"section_outside_file", sectionOutside},
      {"resource_data_outside_file", dataOutside},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lookup(c.file), "ERROR") << c.name;
  EXPECT_EQ(Lookup(lfanewOutside), "not found");  // then it is no PE image
}

TEST(ResourcesTest, TheRunningProgramHasNoBundle) {
  EXPECT_EQ(LoadResourceData("SYSTEM_MFS"), "");
}

}  // namespace
}  // namespace lumidex
