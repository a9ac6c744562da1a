// The book model's hot paths: parsing a big Story.xml, walking a long story, expanding
// variables in a big text.
//   model_bench              runs every benchmark, then prints the figures the goals name
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "model/Story.h"
#include "model/Variables.h"
#include "model/XML.h"

namespace {

using namespace lumidex;

// A story of `entries` page entries in parts of 1,000, about 250 bytes an entry.
const std::string& GeneratedStory(int entries) {
  static std::map<int, std::string> cache;
  std::string& text = cache[entries];
  if (!text.empty()) return text;
  text = "<Story Path=\"book\">\n";
  for (int i = 0; i < entries; ++i) {
    if (i % 1000 == 0) {
      if (i != 0) text += "  </item>\n";
      text += "  <item Pagename=\"Part " + std::to_string(i / 1000) + "\" Path=\"part" +
              std::to_string(i / 1000) + "\">\n";
    }
    text += "    <item Page=\"chapter" + std::to_string(i / 100) + "\\page" + std::to_string(i) +
            ".htm\" Pagename=\"Page " + std::to_string(i) +
            " of the generated book, with a title as long as real ones tend to be\" "
            "Searchable=True RightClick=True PasswordProtection=False/>\n";
  }
  text += "  </item>\n</Story>\n";
  return text;
}

void BM_ParseStory(benchmark::State& state) {
  const std::string& text = GeneratedStory(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TXMLParser parser;
    parser.ParseText(text);
    benchmark::DoNotOptimize(parser.Root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Heap bytes the tree holds, against the size of the file.
  struct mallinfo2 before = mallinfo2();
  auto parser = std::make_unique<TXMLParser>();
  parser->ParseText(text);
  struct mallinfo2 after = mallinfo2();
  state.counters["tree/file"] =
      static_cast<double>(after.uordblks + after.hblkhd - before.uordblks - before.hblkhd) /
      static_cast<double>(text.size());
}

void BM_WalkWithSync(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  TStory story(GeneratedStory(pages));
  int steps = 0;
  for (auto _ : state) {
    story.First();
    steps = 0;
    while (true) {
      story.Next(story.CurrentPage());
      if (story.Eof()) break;
      ++steps;
    }
  }
  // Seconds per step: the time divided by steps times iterations.
  state.counters["ns/step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

std::string PlainText(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size)
    text += "Plain book text without references, 100% percent-free. ";
  text.resize(size);
  return text;
}

void BM_ExpandWithoutReferences(benchmark::State& state) {
  TVariables vars("<vars><var Name=\"A\">a</var></vars>", DollarRule::Strip);
  const std::string text = PlainText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string expanded = vars.Expand(text);
    benchmark::DoNotOptimize(expanded.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CopyString(benchmark::State& state) {
  const std::string text = PlainText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ParseStory)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkWithSync)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandWithoutReferences)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyString)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto& figure = figures[run.benchmark_name()];
      figure.time = run.GetAdjustedRealTime();
      auto bytes = run.counters.find("bytes_per_second");
      if (bytes != run.counters.end()) figure.bytesPerSecond = bytes->second.value;
      auto ratio = run.counters.find("tree/file");
      if (ratio != run.counters.end()) figure.treeRatio = ratio->second.value;
      auto step = run.counters.find("ns/step");
      if (step != run.counters.end()) figure.nsPerStep = step->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Figure {
    double time = 0, bytesPerSecond = 0, treeRatio = 0, nsPerStep = 0;
  };
  std::map<std::string, Figure> figures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& f = reporter.figures;
  if (f.count("BM_ParseStory/200000")) {
    std::printf("Story.xml parse: %.0f MB/s, tree %.1f times the file size\n",
                f["BM_ParseStory/200000"].bytesPerSecond / 1e6,
                f["BM_ParseStory/200000"].treeRatio);
  }
  if (f.count("BM_WalkWithSync/20000"))
    std::printf("walk with Sync: %.0f ns per step\n", f["BM_WalkWithSync/20000"].nsPerStep * 1e9);
  if (f.count("BM_ExpandWithoutReferences/10485760") && f.count("BM_CopyString/10485760")) {
    std::printf("Expand without references / copy: %.2f\n",
                f["BM_ExpandWithoutReferences/10485760"].time / f["BM_CopyString/10485760"].time);
  }
  benchmark::Shutdown();
  return 0;
}
