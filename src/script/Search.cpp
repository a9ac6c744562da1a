#include "script/Search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "model/Text.h"
#include "store/MFS.h"

namespace lumidex {

namespace {

const std::array<unsigned char, 256>& UpperTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> upper{};
    for (int c = 0; c < 256; ++c)
      upper[static_cast<std::size_t>(c)] = UpperChar(static_cast<unsigned char>(c));
    return upper;
  }();
  return table;
}

// Appends html[from, to) in upper case, stopping at a zero byte; false once one was met.
bool AppendUpper(std::string& out, const char* from, const char* to) {
  const auto& upper = UpperTable();
  const char* zero =
      static_cast<const char*>(std::memchr(from, 0, static_cast<std::size_t>(to - from)));
  const char* end = zero ? zero : to;
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(end - from));
  char* target = out.data() + start;
  for (const char* p = from; p < end; ++p)
    *target++ = static_cast<char>(upper[static_cast<unsigned char>(*p)]);
  return zero == nullptr;
}

enum class State { Outside, Tag, Quoted };

// The extraction, in upper case or not; stops at a zero byte of the page.
template <bool kUpper>
void Extract(std::string_view html, std::string& out) {
  out.clear();
  const char* p = html.data();
  const char* end = p + html.size();
  const char* segment = p;
  State state = State::Outside;
  auto append = [&out](const char* from, const char* to) {
    if constexpr (kUpper) return AppendUpper(out, from, to);
    out.append(from, static_cast<std::size_t>(to - from));
    return true;
  };
  while (p < end) {
    if (state == State::Outside) {
      const char* open =
          static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
      if (open == nullptr) {
        p = end;
        break;
      }
      if (!append(segment, open)) return;
      out += ' ';
      state = State::Tag;
      p = open + 1;
      continue;
    }
    // Inside a tag only '"' and '>' matter.
    const char* mark = p;
    while (mark < end && *mark != '"' && (state == State::Quoted || *mark != '>'))
      ++mark;
    if (mark == end) return;  // the page ends inside a tag: nothing more
    if (*mark == '"') {
      state = state == State::Quoted ? State::Tag : State::Quoted;
    } else {
      state = State::Outside;
      segment = mark + 1;
    }
    p = mark + 1;
  }
  if (state == State::Outside) append(segment, end);
}

}  // namespace

void ExtractPageText(std::string_view html, std::string& out) {
  Extract<false>(html, out);
}

void SearchStory(TStory& story, TMFS& files, std::string_view phrase,
                 const std::function<void(const TSearchHit&)>& found) {
  phrase = phrase.substr(0, std::min(phrase.size(), phrase.find('\0')));
  std::string upperPhrase;
  AppendUpper(upperPhrase, phrase.data(), phrase.data() + phrase.size());
  const std::boyer_moore_horspool_searcher searcher(upperPhrase.begin(), upperPhrase.end());
  TMFSSession& session = files.Session();
  std::string text;  // reused: one buffer for every page
  story.First();
  while (!story.Eof() && story.Current() != nullptr) {
    const std::string path = story.CurrentPage();
    const TMFSFile* file = session.GetFile(path);
    if (story.IsSearchable() && !upperPhrase.empty()) {
      Extract<true>(file->Data, text);
      if (std::search(text.begin(), text.end(), searcher) != text.end())
        found({story.PageName(), path});
    }
    story.Next(path);
  }
}

}  // namespace lumidex
