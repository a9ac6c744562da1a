// The book search over a generated book of 20,000 pages (about 200 MB of HTML), against
// `grep -c -i -F` of the same phrase over the same pages written to /dev/shm, in one run.
//   search_bench [PAGES]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "model/DiskFile.h"
#include "script/Search.h"
#include "store/MFS.h"

namespace {

using namespace lumidex;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 20000;
  const char* words[] = {"lorem", "ipsum",    "dolor",  "sit",    "amet",   "story",   "chapter",
                         "river", "mountain", "letter", "garden", "window", "evening", "silver"};
  std::mt19937 random(11);
  TMFS files;
  std::string storyXml = "<Story>";
  std::size_t total = 0;
  for (int i = 0; i < pages; ++i) {
    std::string page = "<html><head><title>Page " + std::to_string(i) +
                       "</title><style>p { margin: 0 }</style></head><body>";
    while (page.size() < 10000) {
      page += "<p class=\"text\">";
      for (int w = 0; w < 12; ++w)
        page += std::string(words[random() % 14]) + (w % 5 == 4 ? "<b>,</b> " : " ");
      page += "</p>\n";
    }
    if (i % 997 == 0) page += "<p>The Quiet Harbour Lights</p>";
    page += "</body></html>";
    total += page.size();
    const std::string name = "\\p" + std::to_string(i) + ".htm";
    files.Session().CreateFile(name, 0, false)->Data = std::move(page);
    storyXml += "<item Page=\"" + name + "\" Pagename=\"Page " + std::to_string(i) + "\"/>\n";
  }
  storyXml += "</Story>";
  TStory story(storyXml);
  const std::string phrase = "quiet harbour lights";

  double best = 1e9;
  int hits = 0;
  for (int run = 0; run < 3; ++run) {
    hits = 0;
    auto start = Clock::now();
    SearchStory(story, files, phrase, [&](const TSearchHit&) { ++hits; });
    best = std::min(best, Seconds(start));
  }

  const std::string folder = "/dev/shm/lumidex-search-bench";
  std::system(("rm -rf " + folder).c_str());
  ::mkdir(folder.c_str(), 0700);
  files.Root()->SaveToDisk(folder);
  double grepBest = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    std::system(("grep -r -c -i -F '" + phrase + "' " + folder + " > /dev/null").c_str());
    grepBest = std::min(grepBest, Seconds(start));
  }
  std::system(("rm -rf " + folder).c_str());
  std::printf("search of %d pages (%.0f MB of HTML): %.3f s, %d pages found\n", pages,
              total / 1048576.0, best, hits);
  std::printf("grep -c -i -F over the same pages in /dev/shm: %.3f s\n", grepBest);
  std::printf("search / grep = %.2f (goal <= 1)\n", best / grepBest);
  return 0;
}
