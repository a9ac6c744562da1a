// Store images: the loader, then writing the tree back.
#include <cstdint>
#include <string>

#include "store/MFS.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  // Most inputs would fail the checksum: give them the right one so the body gets parsed.
  char header[12];
  std::snprintf(header, sizeof header, "MFS%08X", lumidex::MFSChecksum(body));
  lumidex::TMFS store;
  try {
    store.LoadFromString(std::string(header) + body);
    store.SaveToString();
  } catch (const lumidex::Exception&) {
  }
  return 0;
}
