// lumidex-book extract never writes outside its target folder, whatever names an image holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "model/DiskFile.h"
#include "store/MFS.h"

namespace lumidex {
namespace {

void PutI32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An image whose root holds one file of the given name (names in an image are not checked).
std::string ImageWithName(const std::string& name) {
  std::string body;
  PutI32(body, 0);  // root name
  PutI32(body, 0);
  PutI32(body, 0x10);
  PutI32(body, 1);
  body += 'F';
  PutI32(body, static_cast<std::uint32_t>(name.size()));
  body += name;
  PutI32(body, 0);
  PutI32(body, 0x20);
  PutI32(body, 4);
  body += "evil";
  char header[12];
  std::snprintf(header, sizeof header, "MFS%08X", MFSChecksum(body));
  return header + body;
}

TEST(ExtractTest, HostileNamesAreRefused) {
  namespace fs = std::filesystem;
  const fs::path work =
      fs::temp_directory_path() / ("lumidex-extract-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "target");
  const std::string names[] = {"..",
                               "../escaped.txt",
                               "..\\escaped.txt",
                               "/tmp/escaped.txt",
                               "c:escaped.txt",
                               std::string("nul\0byte", 8),
                               "",
                               ".",
                               "esc\x1b]0;title\x07/\n../line"};
  for (const std::string& name : names) {
    const std::string image = (work / "hostile.mfs").string();
    SaveStringToFile(ImageWithName(name), image);
    std::string out;
    try {
      book::RunCommand({"extract", image, "mfs", (work / "target").string()}, out);
      ADD_FAILURE() << "extracted a file named " << name;
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("cannot be written to disk"), std::string::npos)
          << name << ": " << message;
      // The name is quoted escaped: nothing of it reaches the terminal raw.
      for (char c : message)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << message;
    }
  }
  // Nothing was written anywhere but the (empty) target folder.
  std::vector<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(work))
    written.push_back(entry.path());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<fs::path>{work / "hostile.mfs", work / "target"}));
  EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
  fs::remove_all(work);
}

}  // namespace
}  // namespace lumidex
