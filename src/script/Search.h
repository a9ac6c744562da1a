// The search over a book: the story's searchable pages whose text holds a phrase.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/Story.h"

namespace lumidex {

class TMFS;

// The text of an HTML page: tags dropped in one pass (a tag leaves one blank behind; only
// double quotes protect a ">" inside a tag), references and script text kept as written.
// Appends to `out` (cleared first), so a caller can reuse one buffer for many pages.
void ExtractPageText(std::string_view html, std::string& out);

struct TSearchHit {
  std::string title;  // the story's page name
  std::string path;   // the story's page path
};

// Walks the story from its first page to its end and reports, in story order, every searchable
// page whose text holds the phrase (letters compared in upper case, Windows-1252). An empty
// phrase matches nothing; a zero byte ends the phrase and each page's text. The story is left
// at its end. A page missing from the files store stops the walk with the store's error
// (EMFSError); the pages reported before it stand.
void SearchStory(TStory& story, TMFS& files, std::string_view phrase,
                 const std::function<void(const TSearchHit&)>& found);

}  // namespace lumidex
