// Serving through the protocol framework and the store handler (lookup, copy, variables
// filter), against copying the same bytes once.
//   serve_bench              runs every benchmark, then prints the ratios
#include <benchmark/benchmark.h>

#include "Report.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "model/Variables.h"
#include "protocol/MFSProtocol.h"

namespace {

using namespace lumidex;

struct Book {
  Book(int files, std::size_t size) {
    std::string page = "<html><body>";
    while (page.size() < size)
      page += "<p>Book text with 100% no references in it.</p>\n";
    page.resize(size);
    for (int i = 0; i < files; ++i) {
      std::string path = "\\part" + std::to_string(i % 100) + "\\page" + std::to_string(i) + ".htm";
      store.Session().ForceFolder("\\part" + std::to_string(i % 100));
      store.Session().CreateFile(path, 0, false)->Data = page;
      urls.push_back("mfs:" + path);
      bytes += page.size();
    }
    scheme = std::make_unique<TMFSInternetProtocol>("mfs", store);
    scheme->OnFilterData = [this](TMFSInternetProtocol&, std::string_view, std::string& data) {
      variables.ExpandInPlace(data);
    };
  }
  TMFS store;
  TVariables variables{"<vars><var Name=\"Title\">A book</var></vars>", DollarRule::Strip};
  std::unique_ptr<TMFSInternetProtocol> scheme;
  std::vector<std::string> urls;
  std::size_t bytes = 0;
};

void Serve(benchmark::State& state, int files, std::size_t size) {
  Book book(files, size);
  for (auto _ : state) {
    for (const std::string& url : book.urls) {
      TCustomInternetProtocol request;
      request.Start(url);
      benchmark::DoNotOptimize(request.Response().data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * book.bytes));
}

void Copy(benchmark::State& state, int files, std::size_t size) {
  Book book(files, size);
  std::vector<const std::string*> sources;
  for (const std::string& url : book.urls)
    sources.push_back(&book.store.Session().GetFile(url.substr(4))->Data);
  for (auto _ : state) {
    for (const std::string* source : sources) {
      std::string copy(*source);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * book.bytes));
}

void BM_ServeSmallFiles(benchmark::State& state) {
  Serve(state, 10000, 2000);
}
void BM_CopySmallFiles(benchmark::State& state) {
  Copy(state, 10000, 2000);
}
void BM_ServeLargeFile(benchmark::State& state) {
  Serve(state, 1, 50 << 20);
}
void BM_CopyLargeFile(benchmark::State& state) {
  Copy(state, 1, 50 << 20);
}

BENCHMARK(BM_ServeSmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeLargeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumidex::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("serve / copy, 10,000 files of 2 KB", "BM_ServeSmallFiles",
                      "BM_CopySmallFiles");
  reporter.PrintRatio("serve / copy, one 50 MB file", "BM_ServeLargeFile", "BM_CopyLargeFile");
  benchmark::Shutdown();
  return 0;
}
