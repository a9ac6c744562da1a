// Loading and writing store images, measured against copying the same bytes once.
//   image_bench              runs every benchmark and prints the ratios at the end
#include <benchmark/benchmark.h>

#include "Report.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "store/MFS.h"

namespace {

using lumidex::TMFS;

// An image of `files` files of `fileSize` bytes, spread over 100 folders.
const std::string& GeneratedImage(int files, std::size_t fileSize) {
  static std::map<std::pair<int, std::size_t>, std::string> cache;
  auto& image = cache[{files, fileSize}];
  if (!image.empty()) return image;
  TMFS store;
  std::string content(fileSize, '\0');
  for (std::size_t i = 0; i < fileSize; ++i)
    content[i] = static_cast<char>('a' + (i * 7) % 26);
  for (int i = 0; i < files; ++i) {
    std::string folder = "\\chapter" + std::to_string(i % 100);
    store.Session().ForceFolder(folder);
    store.Session().CreateFile(folder + "\\page" + std::to_string(i) + ".htm", 0, false)->Data =
        content;
  }
  image = store.SaveToString();
  return image;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& image = GeneratedImage(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<char[]>(image.size());
    std::memcpy(copy.get(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void BM_LoadFromString(benchmark::State& state) {
  const std::string& image = GeneratedImage(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    TMFS store;
    store.LoadFromString(image);
    benchmark::DoNotOptimize(store.Root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void BM_SaveToString(benchmark::State& state) {
  TMFS store;
  store.LoadFromString(GeneratedImage(static_cast<int>(state.range(0)), state.range(1)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string image = store.SaveToString();
    bytes = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PathLookup(benchmark::State& state) {
  TMFS store;
  store.LoadFromString(GeneratedImage(static_cast<int>(state.range(0)), 16));
  const std::string path = "\\chapter7\\page" + std::to_string(state.range(0) - 93) + ".htm";
  for (auto _ : state)
    benchmark::DoNotOptimize(store.Session().GetFile(path));
}

// 20,000 files of 10,000 bytes: a 200 MB image.
BENCHMARK(BM_Memcpy)->Args({20000, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromString)->Args({20000, 10000})->Unit(benchmark::kMillisecond);
// Writing 50, 100 and 200 MB (each allocation large enough to come fresh from the system)
// shows that the cost grows linearly: compare the bytes per second.
BENCHMARK(BM_SaveToString)
    ->Args({5000, 10000})
    ->Args({10000, 10000})
    ->Args({20000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
// Lookups in stores of growing size stay (close to) flat.
BENCHMARK(BM_PathLookup)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumidex::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("LoadFromString / memcpy, 200 MB in 20,000 files",
                      "BM_LoadFromString/20000/10000", "BM_Memcpy/20000/10000");
  reporter.PrintRatio("SaveToString 200 MB / 50 MB (4 x the bytes)", "BM_SaveToString/20000/10000",
                      "BM_SaveToString/5000/10000");
  reporter.PrintRatio("path lookup, 100,000 / 1,000 files", "BM_PathLookup/100000",
                      "BM_PathLookup/1000");
  benchmark::Shutdown();
  return 0;
}
