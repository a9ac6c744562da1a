// The commands of lumidex-book.
#pragma once

#include <string>
#include <vector>

namespace lumidex::book {

// Runs the command named by args[0] and appends what it prints to out; out is written only
// when the command succeeds. Returns the exit status; throws Exception with the message to
// show for a failure, its control characters already escaped (see Printable.h).
int RunCommand(const std::vector<std::string>& args, std::string& out);

}  // namespace lumidex::book
