// Variables files and expansion: the first half of the input defines, the rest is expanded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/Variables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xFF');
  std::string_view definitions = input.substr(0, split);
  std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);
  std::unique_ptr<lumidex::TVariables> variables;
  try {
    variables = std::make_unique<lumidex::TVariables>(definitions, lumidex::DollarRule::Strip);
  } catch (const lumidex::Exception&) {
    return 0;
  }
  // Expansion fails only past its bound, and then both forms fail and the text stays as it was.
  std::optional<std::string> expanded;
  try {
    expanded = variables->Expand(text);
  } catch (const lumidex::EVariablesError&) {
  }
  std::string inPlace(text);
  bool inPlaceFailed = false;
  try {
    variables->ExpandInPlace(inPlace);
  } catch (const lumidex::EVariablesError&) {
    inPlaceFailed = true;
  }
  if (expanded.has_value() == inPlaceFailed) __builtin_trap();
  if (expanded ? *expanded != inPlace : inPlace != text) __builtin_trap();
  return 0;
}
