// lumidex-book: packs, inspects and checks books. Every failure prints its message on standard
// error, nothing on standard output, and ends with status 1.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "model/Errors.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  int status = 1;
  try {
    status = lumidex::book::RunCommand(args, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  return std::fflush(stdout) == 0 ? status : 1;
}
