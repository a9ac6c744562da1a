/*
 * Path helpers for backslash-separated paths: NormalizeSlashes turns forward slashes into
 * backslashes, and the others split or adjust on the last backslash.
 */
#include "model/StorePath.h"

#include <algorithm>

namespace lumidex {

std::string NormalizeSlashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string IncludeTrailingBackslash(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

std::string ExcludeTrailingBackslash(std::string_view s) {
  if (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return std::string(s);
}

std::string ExtractFilePath(std::string_view s) {
  std::size_t slash = s.rfind('\\');
  // Keeps the trailing backslash: "a\b.txt" gives "a\", and a bare name gives "".
  return slash == std::string_view::npos ? std::string() : std::string(s.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view s) {
  std::size_t slash = s.rfind('\\');
  return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view s) {
  std::size_t dot = s.rfind('.');
  std::size_t slash = s.rfind('\\');
  // A dot before the last backslash belongs to a folder, so "a.b\c" has no extension; the result
  // keeps its dot.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(s.substr(dot));
}

}  // namespace lumidex
