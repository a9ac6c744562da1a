// Store paths: "\" is the separator. These are the path helpers of the in-memory file system
// (TMFS offers them under its own names); the model uses them for the story's page paths.
#pragma once

#include <string>
#include <string_view>

namespace lumidex {

std::string NormalizeSlashes(std::string_view s);
// Appends "\" to a non-empty path that lacks one; an empty path stays empty.
std::string IncludeTrailingBackslash(std::string_view s);
std::string ExcludeTrailingBackslash(std::string_view s);
// Up to and including the last "\"; empty when there is none.
std::string ExtractFilePath(std::string_view s);
// After the last "\"; all of s when there is none.
std::string ExtractFileName(std::string_view s);
// From the last "." after the last "\", dot included; empty when there is no such dot.
std::string ExtractFileExt(std::string_view s);

}  // namespace lumidex
