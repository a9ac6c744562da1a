// Small binary fixtures built in code: PE files with resources, cabinets with images, JPEGs.
#pragma once

#include <string>

namespace lumidex::testing {

// A minimal 32-bit PE file whose resource section holds, for the name "SYSTEM_MFS", the
// bytes namedData under the type named "RCDATA" and numericData under the numeric type 10.
std::string BuildPE(const std::string& namedData, const std::string& numericData);

// A JPEG of width x height pixels of one colour, written with libjpeg (quality 95).
std::string WriteJpeg(int width, int height, unsigned char red, unsigned char green,
                      unsigned char blue);

// Patches a little-endian value into bytes at offset.
void Patch(std::string& bytes, std::size_t offset, unsigned long long value, int width);

}  // namespace lumidex::testing
