// Resource lookups in PE files and bundles.
#include <cstdint>
#include <string>

#include "store/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumidex::TMemoryByteSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* name : {"SYSTEM_MFS", "FILES_MFS"}) {
    try {
      lumidex::LoadResourceDataFrom(source, name);
      lumidex::FindPEResource(source, "RCDATA", name);
      lumidex::FindBundleResource(source, "RCDATA", name);
    } catch (const lumidex::Exception&) {
    }
  }
  return 0;
}
