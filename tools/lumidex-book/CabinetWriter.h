// Writing cabinets (one folder) for books, with libgcab.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumidex::book {

struct CabinetEntry {
  std::string name;
  std::string data;
  std::uint32_t dosDateTime = 0;  // FAT date in the high word, time in the low word
  std::uint32_t attributes = 0x20;
};

enum class CabinetCompression { MSZIP, None };

// The bytes of a cabinet holding the entries in one folder. Throws Exception on failure.
std::string BuildCabinet(const std::vector<CabinetEntry>& entries, CabinetCompression compression);

}  // namespace lumidex::book
