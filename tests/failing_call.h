// Runs an operation in a forked child whose Nth call that changes the disk fails with an error
// the disk gives, while the process goes on, and tells how the child ended.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "util/fs.h"

namespace veltrix::testing {

enum class Answer { success = 0, error = 1, never_reached = 2, other = 3 };

// `op` answers whether it succeeded. never_reached: the operation ended before its `n`th point,
// so the points differ from one run to the next.
inline Answer answer_when_failing(uint64_t n, int err, const std::function<bool()>& op) {
  pid_t pid = ::fork();
  if (pid == 0) {
    fs::fault::fail_at(n, err);
    bool ok = op();
    ::_exit(static_cast<int>(fs::fault::passed() < n ? Answer::never_reached : ok ? Answer::success : Answer::error));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > static_cast<int>(Answer::never_reached)) return Answer::other;
  return static_cast<Answer>(WEXITSTATUS(status));
}

}  // namespace veltrix::testing
