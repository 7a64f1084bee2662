// Child processes, always started from an argument vector (never through a shell), with their
// output captured. A program named without a slash is looked up only in the absolute entries of
// PATH, before the child moves to its working folder, and the child's PATH keeps only those: a
// relative entry (".", an empty one, "node_modules/.bin") would let the folder it runs in (a
// project) choose the program. By default a run waits for the child as long as it takes; a caller that probes
// outside tools which may hang (a login shell's start-up files) sets a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace veltrix::process {

struct Output {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;         // standard output
  std::string err;         // standard error (read, never passed on to ours)
  bool timed_out = false;  // the time limit ran out and the child's process group was killed
  bool success() const { return exit_code == 0; }
};

struct Options {
  std::string cwd;          // empty: ours
  bool search_path = true;  // look argv[0] up on PATH (its absolute entries)
  // With a limit the child leads a process group of its own; when the limit runs out the whole
  // group is killed. The run ends when the child itself exits, not when its pipes close: a
  // background process it left behind may keep them open. What it wrote until then is kept.
  std::optional<std::chrono::milliseconds> time_limit;
};

// The full path of the first executable file `name` in PATH's absolute entries (PATH unset: the
// system's default search path); none when there is none.
std::optional<std::string> find_program(const std::string& name);

// Fails only when the program cannot be started: the OS's error text.
Result<Output> run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace veltrix::process
