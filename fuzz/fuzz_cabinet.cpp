// Cabinets through the store: checking, extracting, mounting the image inside.
#include <cstdint>
#include <string>

#include "store/ContentSources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumidex::TMFS store;
  try {
    lumidex::MountImage(store, std::string(reinterpret_cast<const char*>(data), size));
  } catch (const lumidex::Exception&) {
  }
  return 0;
}
