// The tslreg commands, apart from the process so that tests can run them directly.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace tslreg {

// Runs one tslreg command line (without the program name) and returns the exit code: 0 when
// done, 1 for bad input or a failed operation (the reason on `err`). `interactive` says
// whether questions may be asked on `in`/`out`; otherwise /f (or /y) is needed to overwrite
// or delete.
int RunTslreg(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
              bool interactive);

} // namespace tslreg
