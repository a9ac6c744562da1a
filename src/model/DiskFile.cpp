#include "model/DiskFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "model/Errors.h"

namespace lumidex {

void SaveStringToFile(std::string_view text, const std::string& fileName) {
  std::filesystem::path path(fileName);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) Raise<EFCreateError>(Msg::FileCreateError, {fileName, ec.message()});
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) Raise<EFCreateError>(Msg::FileCreateError, {fileName, std::strerror(errno)});
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) Raise<EFCreateError>(Msg::FileCreateError, {fileName, std::strerror(errno)});
}

std::string LoadStringFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) Raise<EFOpenError>(Msg::FileOpenError, {fileName, std::strerror(errno)});
  std::string data;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(data.data(), size);
  }
  if (in.bad() || (size > 0 && in.gcount() != size))
    Raise<EFOpenError>(Msg::FileOpenError, {fileName, "read failed"});
  return data;
}

}  // namespace lumidex
