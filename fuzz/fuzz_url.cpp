// Requests as the browser sends them: path decoding, the framework and the store handler.
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BrowserPath.h"
#include "protocol/MFSProtocol.h"

namespace {

struct Book {
  Book() {
    store.Session().ForceFolder("\\a\\b");
    store.Session().CreateFile("\\a\\b\\page.htm", 0, false)->Data = "<p>page</p>";
    store.Session().CreateFile("\\index.htm", 0, false)->Data = "index";
    scheme = std::make_unique<lumidex::TMFSInternetProtocol>("mfs", store);
  }
  lumidex::TMFS store;
  std::unique_ptr<lumidex::TMFSInternetProtocol> scheme;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Book book;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string path = lumidex::DecodeBrowserPath(input);
  lumidex::TCustomInternetProtocol request;
  request.Start("mfs:" + path);
  request.Start(input);
  std::string combined;
  std::size_t length = 0;
  request.CombineUrl("mfs:\\a\\b\\page.htm", input, 4096, combined, length);
  request.CompareUrl(input, "mfs:\\index.htm", 1);
  return 0;
}
