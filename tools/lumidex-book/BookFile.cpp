#include "BookFile.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "model/DiskFile.h"
#include "model/Text.h"

namespace lumidex::book {

namespace fs = std::filesystem;

namespace {

std::uint32_t DosDateTimeOf(const fs::path& path) {
  std::error_code ec;
  auto written = fs::last_write_time(path, ec);
  if (ec) return DosDateTimeNow();
  auto since = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(written));
  return DosDateTime(std::chrono::system_clock::to_time_t(since));
}

std::string StoreName(const fs::path& path) {
  std::string utf8 = path.filename().string();
  auto name = Utf8ToCp1252(utf8);
  if (!name) Raise<Exception>(Msg::ToolNameNotRepresentable, {path.string()});
  return *name;
}

}  // namespace

std::unique_ptr<TMFS> StoreFromFolder(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) Raise<Exception>(Msg::ToolNotAFolder, {folder});
  auto store = std::make_unique<TMFS>();
  store->Root()->Date = DosDateTimeOf(folder);
  struct Pending {
    fs::path disk;
    TMFSFolder* folder;
  };
  std::vector<Pending> pending{{fs::path(folder), store->Root()}};
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    for (const fs::directory_entry& entry : fs::directory_iterator(next.disk)) {
      if (entry.is_directory()) {
        auto child = std::make_unique<TMFSFolder>(StoreName(entry.path()), store.get());
        child->Date = DosDateTimeOf(entry.path());
        child->Attributes = faDirectory;
        TMFSItem* attached = next.folder->AttachChild(std::move(child));
        pending.push_back({entry.path(), attached->AsFolder()});
      } else if (entry.is_regular_file()) {
        auto child = std::make_unique<TMFSFile>(StoreName(entry.path()), store.get());
        child->Date = DosDateTimeOf(entry.path());
        child->Attributes = faArchive;
        child->Data = LoadStringFromFile(entry.path().string());
        next.folder->AttachChild(std::move(child));
      }
    }
  }
  return store;
}

std::string ArgumentToStoreText(std::string_view argument) {
  auto text = Utf8ToCp1252(argument);
  return text ? *text : std::string(argument);
}

}  // namespace lumidex::book
