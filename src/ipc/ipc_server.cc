#include "ipc/ipc_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::ipc_server {

namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(100);
constexpr auto kStopPause = std::chrono::milliseconds(200);
constexpr size_t kReadBuffer = 8192;

std::atomic<bool> RUNNING{false};
// Bumped by every successful start, so an accept thread of an earlier start that has not yet
// seen the cleared flag never serves alongside a newer one.
std::atomic<unsigned long> generation{0};

// The socket file this process made, recognised by its device and inode: at stop it is removed
// only if the path still names it, so a later instance's socket survives our exit. Its times are
// no part of it (a touch changes them); the number cannot pass to another file meanwhile, as our
// listening socket keeps the inode alive until after the check.
struct BoundFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;
};

BoundFile identify(const std::string& path) {
  BoundFile file;
  file.path = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    file.dev = st.st_dev;
    file.ino = st.st_ino;
    file.valid = true;
  }
  return file;
}
std::mutex bound_mu;
BoundFile bound;

void print_error(const char* what, int err) {
  std::string line = std::string(what) + fs::os_error_text(err) + "\n";
  std::fputs(line.c_str(), stderr);
}

void remove_if_ours(const BoundFile& file) {
  if (!file.valid) return;
  struct stat st {};
  if (::lstat(file.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == file.dev && st.st_ino == file.ino)
    (void)::unlink(file.path.c_str());
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Whether a process still accepts connections on the socket at `path`.
bool answers(const std::string& path) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int err = errno;
  ::close(fd);
  // A full backlog (EAGAIN) still means someone listens.
  return rc == 0 || err == EAGAIN;
}

// What is at the path before we bind: nothing, something we may clear away, or something we
// must leave (a live instance's socket, or anything another user owns).
enum class Existing { none, removable, keep };

Existing inspect(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Existing::none;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0) return Existing::none;
  if (lst.st_uid != ::geteuid()) return Existing::keep;
  if (S_ISSOCK(st.st_mode) && answers(path)) return Existing::keep;
  return Existing::removable;
}

// Delivers one line; false when the connection must end (the line is not UTF-8).
bool deliver(std::string_view line, AppHandle& app) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!text::is_valid_utf8(line)) return false;
  std::string_view path = text::trim(line);
  if (path.empty()) return true;
  // The window is looked up first so that the last touch of `app` is an event or a focus,
  // which the receiver sees: nothing reaches the handle after those.
  WindowHandle* main = app.window("main");
  app.emit("open-project", json::Json(std::string(path)));
  if (main) (void)main->set_focus();
  return true;
}

// Reads only what has already arrived: the first read that finds nothing waiting ends the
// connection, and that close is what tells a waiting client (nc) that it is done. The one
// exception is the start: a client writes right after connecting, and a thread that reads
// before those bytes land must not drop the path, so the first read waits up to a second.
void handle_connection(int fd, AppHandle& app) {
  char buf[kReadBuffer];
  std::string pending;
  pollfd first{fd, POLLIN, 0};
  while (::poll(&first, 1, 1000) < 0 && errno == EINTR) {
  }
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // would-block or a failure: a partial line is dropped
    if (n == 0) {
      if (!pending.empty()) (void)deliver(pending, app);
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t from = 0;
    bool go_on = true;
    for (size_t nl; go_on && (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
      go_on = deliver(std::string_view(pending).substr(from, nl - from), app);
    if (!go_on) break;
    pending.erase(0, from);
  }
  ::close(fd);
}

void accept_loop(int listener, AppHandle& app, const BoundFile& file, unsigned long my_generation) {
  const unsigned own_uid = ::geteuid();
  while (RUNNING.load() && generation.load() == my_generation) {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        std::this_thread::sleep_for(kIdlePause);
        continue;
      }
      print_error("IPC accept error: ", err);
      // A lasting failure (say, out of descriptors) would otherwise print in a tight loop.
      std::this_thread::sleep_for(kIdlePause);
      continue;
    }
    if (!detail::peer_has_uid(conn, own_uid)) {
      ::close(conn);
      continue;
    }
    try {
      std::thread(handle_connection, conn, std::ref(app)).detach();
    } catch (const std::system_error&) {
      std::fputs("failed to spawn thread\n", stderr);
      ::close(conn);
      ::close(listener);
      return;
    }
  }
  remove_if_ours(file);
  ::close(listener);
}

// A real folder (not a link) owned by this user that nobody else may write into: there no
// other user can put a socket or link of theirs in our place.
bool folder_is_private(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string private_tmp_folder() { return "/tmp/veltrix-" + std::to_string(::geteuid()); }

}  // namespace

std::string socket_path() {
  const char* env = std::getenv("VELTRIX_IPC_SOCKET");
  if (env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && folder_is_private(runtime)) return fs::join(runtime, kSocketName);
  return fs::join(private_tmp_folder(), kSocketName);
}

bool running() { return RUNNING.load(); }

void start(AppHandle& app) {
  if (RUNNING.load()) return;
  const std::string path = socket_path();
  const std::string folder = fs::parent(path);
  if (folder == private_tmp_folder()) (void)::mkdir(folder.c_str(), 0700);
  struct stat folder_st {};
  // A folder that is not there is left to the bind, which says so in its own words.
  if (::lstat(folder.c_str(), &folder_st) == 0 && !folder_is_private(folder)) {
    std::fprintf(stderr, "Failed to create IPC socket: the folder %s is not the user's own\n", folder.c_str());
    return;
  }

  switch (inspect(path)) {
    case Existing::keep:
      // Another instance, or another user, holds the path: say so the way a failed bind would.
      print_error("Failed to create IPC socket: ", EADDRINUSE);
      return;
    case Existing::removable: (void)::unlink(path.c_str()); break;
    case Existing::none: break;
  }

  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    print_error("Failed to create IPC socket: ", ENAMETOOLONG);
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    print_error("Failed to create IPC socket: ", errno);
    return;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    print_error("Failed to create IPC socket: ", err);
    return;
  }
  BoundFile file = identify(path);
  // Only the owner may connect; the peer check of each connection covers the moment before.
  bool made_private = ::chmod(path.c_str(), 0600) == 0;
  int err = errno;
  if (made_private) file = identify(path);  // the chmod moved the change time
  if (!made_private || ::listen(fd, 128) != 0) {
    if (made_private) err = errno;
    ::close(fd);
    remove_if_ours(file);
    print_error("Failed to create IPC socket: ", err);
    return;
  }
  {
    std::lock_guard lock(bound_mu);
    bound = file;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    print_error("Failed to set non-blocking: ", err);
    return;  // the file stays until stop removes it
  }

  unsigned long my_generation = generation.fetch_add(1) + 1;
  RUNNING.store(true);
  try {
    std::thread(accept_loop, fd, std::ref(app), file, my_generation).detach();
  } catch (const std::system_error&) {
    // Start-up cannot go on without its threads.
    std::fputs("failed to spawn thread\n", stderr);
    remove_if_ours(file);
    std::exit(101);
  }
}

void stop() {
  RUNNING.store(false);
  std::this_thread::sleep_for(kStopPause);
  std::lock_guard lock(bound_mu);
  remove_if_ours(bound);
  bound.valid = false;
}

namespace detail {

bool peer_has_uid(int fd, unsigned uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == uid;
}

}  // namespace detail

}  // namespace veltrix::ipc_server
