// Variables files and expansion: the first half of the input defines, the rest is expanded.
#include <cstdint>
#include <string>

#include "model/Variables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xFF');
  std::string_view definitions = input.substr(0, split);
  std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);
  try {
    lumidex::TVariables variables(definitions, lumidex::DollarRule::Strip);
    std::string expanded = variables.Expand(text);
    std::string inPlace(text);
    variables.ExpandInPlace(inPlace);
    if (expanded != inPlace) __builtin_trap();
  } catch (const lumidex::Exception&) {
  }
  return 0;
}
