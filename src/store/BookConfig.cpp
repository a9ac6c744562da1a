#include "store/BookConfig.h"

namespace lumidex {

std::unique_ptr<TStory> LoadStory(TMFS& store, std::string_view /*storyName*/) {
  return std::make_unique<TStory>(store.Session().GetFile("\\Story.xml")->Data);
}

std::unique_ptr<TVariables> LoadVariables(TMFS& store, std::string_view fileName) {
  std::string_view text;
  if (!fileName.empty() && store.Session().PathExists(fileName)) {
    if (const TMFSItem* item = store.Session().GetFolder(fileName); !item->IsFolder())
      text = item->AsFile()->Data;
  }
  return std::make_unique<TVariables>(text, DollarRule::Strip);
}

}  // namespace lumidex
