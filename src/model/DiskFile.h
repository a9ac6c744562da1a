// Whole-file reads and writes on the disk.
#pragma once

#include <string>
#include <string_view>

namespace lumidex {

// Creates every missing folder of fileName's folder, then creates or replaces the file and
// writes text exactly as it is. Throws EFCreateError when the folder or file cannot be made.
void SaveStringToFile(std::string_view text, const std::string& fileName);

// The whole content of a disk file. Throws EFOpenError when it cannot be read.
std::string LoadStringFromFile(const std::string& fileName);

}  // namespace lumidex
