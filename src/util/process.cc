/*
 * Runs a program as a child with stdin from /dev/null and its stdout and stderr captured through
 * pipes, then reports its exit code or the signal that ended it. The program is looked up along
 * PATH's absolute entries, and the child inherits the environment with PATH cut the same way.
 * Without a time limit, run reads both pipes until they close and then reaps the child. With one,
 * the child gets its own process group, and wait_limited polls the nonblocking pipes and the
 * child's exit together, killing the whole group once the deadline passes.
 */
#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "util/fs.h"

extern char** environ;

namespace veltrix::process {

namespace {

// Owns both ends of a pipe and closes any still open; an end closed by hand is set to -1 so it is
// not closed twice.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

// Reads whatever the pipe holds now; false once it is at its end or broken.
bool read_available(int fd, std::string& sink) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero read means the writer closed and any other error means the pipe is broken; only an
    // empty nonblocking pipe answers true, meaning more may come.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Both streams are drained together so a child that fills one pipe never blocks.
void drain_until_closed(int out_fd, int err_fd, Output& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[16384];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are read too, so the read returns zero or fails and the stream is
      // retired; poll ignores an entry whose fd is negative.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Reads both pipes without blocking until the child exits or the limit runs out; on expiry the
// child's process group is killed and reaped. Answers the wait status.
int wait_limited(pid_t pid, int out_fd, int err_fd, std::chrono::milliseconds limit, Output& result) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  ::fcntl(out_fd, F_SETFL, ::fcntl(out_fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(err_fd, F_SETFL, ::fcntl(err_fd, F_GETFL) | O_NONBLOCK);
  // A pidfd wakes the poll at the child's exit; without one, poll in short slices.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int wstatus = 0;
  for (;;) {
    // Checked before polling so an exited child ends the loop; the nonblocking pipes are then read
    // once more for what is left, without waiting on anything still holding them open.
    pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) read_available(fds[i].fd, *sinks[i]);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Past the deadline, the negative pid signals the child's whole process group; the child is
    // then reaped so that no zombie remains and its status is still answered.
    if (left <= 0) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      result.timed_out = true;
      break;
    }
    // With a pidfd, poll may wait out the whole remaining time, because the child's exit wakes it;
    // without one (the -1 entry is ignored), 2500 ms left gives 10 ms slices so waitpid is retried
    // often.
    int slice = pidfd >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
    if (::poll(fds, 3, slice) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!read_available(fds[i].fd, *sinks[i])) fds[i].fd = -1;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return wstatus;
}

// The search path as the child gets it: PATH's absolute entries alone.
std::string absolute_entries(std::string_view path) {
  std::string out;
  while (true) {
    // Example: "/usr/bin::bin:/sbin" keeps "/usr/bin", skips the empty and relative entries, and
    // gives "/usr/bin:/sbin".
    size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      if (!out.empty()) out += ':';
      out += entry;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

std::string search_path_text() {
  if (const char* p = std::getenv("PATH")) return p;
  // With PATH unset, the system's default search path is used; confstr's size counts the
  // terminating NUL, which is dropped.
  size_t n = ::confstr(_CS_PATH, nullptr, 0);
  std::string def(n, '\0');
  if (n > 0) ::confstr(_CS_PATH, def.data(), n);
  if (!def.empty() && def.back() == '\0') def.pop_back();
  return def;
}

// Our environment with PATH cut to its absolute entries.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("PATH=")) env.push_back("PATH=" + absolute_entries(entry.substr(5)));
    else env.emplace_back(entry);
  }
  return env;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string entries = absolute_entries(search_path_text());
  std::string_view rest = entries;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string candidate = fs::join(std::string(rest.substr(0, colon)), name);
    struct stat st {};
    // The first entry in PATH order that holds a regular file executable by us wins.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<Output> run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return fs::os_error(EINVAL);
  std::string program = argv[0];
  if (options.search_path && program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return fs::os_error(ENOENT);
    program = std::move(*found);
  }
  // env holds pointers into env_texts, which must outlive the posix_spawn call.
  std::vector<std::string> env_texts = child_environment();
  std::vector<char*> env;
  env.reserve(env_texts.size() + 1);
  for (auto& e : env_texts) env.push_back(e.data());
  env.push_back(nullptr);
  Pipe out, err;
  // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto descriptors 1 and 2 gives
  // the child copies without that flag.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) return fs::os_error(errno);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (options.time_limit) {
    // Its own process group, so that on expiry everything it started goes with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed after spawning, or the parent's own copies would keep the pipes
  // open and the reads would never see end of file.
  posix_spawnattr_destroy(&attr);
  ::close(out.fd[1]);
  out.fd[1] = -1;
  ::close(err.fd[1]);
  err.fd[1] = -1;
  if (rc != 0) return fs::os_error(rc);

  Output result;
  int wstatus = 0;
  if (options.time_limit) {
    wstatus = wait_limited(pid, out.fd[0], err.fd[0], *options.time_limit, result);
  } else {
    drain_until_closed(out.fd[0], err.fd[0], result);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  // Only an exit or a signal sets a field; a status that is neither leaves both unset.
  if (WIFEXITED(wstatus)) result.exit_code = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

}  // namespace veltrix::process
