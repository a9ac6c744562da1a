// The address rules of a book: System.xml's NetworkAccess list and the checks on addresses.
// The first line is the list; every further line is a request "scheme host port".
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "protocol/AddressPolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const lumidex::TNetworkAccess access(input.substr(0, newline));
  lumidex::IsShowableAddress(input.substr(0, input.find(':')), input);
  lumidex::IsDesktopScheme(input.substr(0, input.find(':')));
  if (newline == std::string_view::npos) return 0;
  std::istringstream requests{std::string(input.substr(newline + 1))};
  std::string scheme, host;
  int port = 0;
  while (requests >> scheme >> host >> port) {
    const bool allowed = access.Allows(scheme, host, port);
    // A request without a port is the same request as one to the scheme's default port.
    const int byDefault = lumidex::DefaultPort(scheme);
    if (byDefault >= 0 && access.Allows(scheme, host, -1) != access.Allows(scheme, host, byDefault))
      std::abort();
    if (access.AllowsAll() && !allowed) std::abort();
  }
  return 0;
}
