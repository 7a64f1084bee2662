// Another process holding a project's lock (an archive between its spec writes and its move),
// for as long as the test keeps it: it holds the lock until it is ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "commands/project/project_lock.h"

namespace veltrix::commands::project::testing {

class LockHolder {
 public:
  // Returns once the child holds the lock; `holding()` says whether it could take it.
  explicit LockHolder(const std::string& project_root) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      auto lock = ProjectLock::acquire(project_root);
      char ok = lock.ok() ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    char ok = 0;
    holding_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() { end(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }
  // Ends the holder as a crash would; the kernel releases its lock.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace veltrix::commands::project::testing
