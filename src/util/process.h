// Child processes, always started from an argument vector (never through a shell), with their
// output captured. There is no time-out: callers that run outside tools accept that.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace veltrix::process {

struct Output {
  int exit_code = -1;      // -1 when ended by a signal
  int signal = 0;
  std::string out;         // standard output
  std::string err;         // standard error (read, never passed on to ours)
  bool success() const { return exit_code == 0; }
};

struct Options {
  std::string cwd;                   // empty: ours
  bool search_path = true;           // look argv[0] up on PATH
};

// Fails only when the program cannot be started: the OS's error text.
Result<Output> run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace veltrix::process
