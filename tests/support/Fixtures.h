// Small binary fixtures built in code: PE files with resources, cabinets with images.
#pragma once

#include <string>

namespace lumidex::testing {

// A minimal 32-bit PE file whose resource section holds, for the name "SYSTEM_MFS", the
// bytes namedData under the type named "RCDATA" and numericData under the numeric type 10.
std::string BuildPE(const std::string& namedData, const std::string& numericData);

// Patches a little-endian value into bytes at offset.
void Patch(std::string& bytes, std::size_t offset, unsigned long long value, int width);

}  // namespace lumidex::testing
