#include "watch/watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

#include "util/dir_scan.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::watch {

namespace {

// No access or open events: the page re-reads files after every change it hears of.
constexpr uint32_t kTreeMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                               IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// The parent is watched only to see the watched folder itself go and come back.
constexpr uint32_t kParentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// How long a move-out waits for its move-in half before it counts as leaving the tree.
constexpr std::chrono::milliseconds kPairWait{10};

bool under(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

}  // namespace

struct Watcher::Impl {
  BurstHandler handler;
  Options options;
  int ifd = -1;
  int efd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  std::string root;
  std::string parent;
  std::string root_name;
  int parent_wd = -1;
  std::unordered_map<int, std::string> dirs;  // watch descriptor -> folder path

  // Folders that could not be watched, each with what its tree held at the last reading.
  struct Stamp {
    int64_t mtime_ns;
    int64_t size;
    bool operator==(const Stamp& o) const { return mtime_ns == o.mtime_ns && size == o.size; }
  };
  using Snapshot = std::map<std::string, Stamp>;
  std::map<std::string, Snapshot> unwatched;
  std::chrono::steady_clock::time_point next_rescan{};

  std::vector<Event> burst;

  // A move-out waiting for its move-in half. The kernel queues the two halves of a rename next to
  // each other, so any other event, or a short silence, means the file or folder left the tree.
  struct PendingMove {
    uint32_t cookie;
    std::string path;
    bool is_dir;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<PendingMove> pending;

  ~Impl() {
    if (ifd >= 0) ::close(ifd);
    if (efd >= 0) ::close(efd);
  }

  void deliver(Event e) {
    burst.push_back(std::move(e));
    if (burst.size() >= options.burst) flush_burst();
  }

  void flush_burst() {
    if (burst.empty()) return;
    std::vector<Event> out = std::move(burst);
    burst.clear();
    if (stopping.load()) return;
    handler(Result<std::vector<Event>>(std::move(out)));
  }

  // The files of a tree (links not followed) with their modification times and sizes.
  static void read_tree(const std::string& dir, Snapshot& into) {
    auto names = fs::list_entries(dir);
    if (!names) return;
    for (const fs::DirEntry& entry : *names) {
      std::string path = fs::join(dir, entry.name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) read_tree(path, into);
      else
        into[path] = Stamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                           static_cast<int64_t>(st.st_size)};
    }
  }

  void forget_unwatched(const std::string& dir) {
    for (auto it = unwatched.begin(); it != unwatched.end();) {
      if (under(it->first, dir)) it = unwatched.erase(it);
      else ++it;
    }
  }

  // Reads every folder that could not be watched and reports what changed since the last time.
  void rescan_unwatched() {
    for (auto it = unwatched.begin(); it != unwatched.end();) {
      Snapshot now;
      struct stat st {};
      bool still_there = ::lstat(it->first.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (still_there) read_tree(it->first, now);
      Event created{EventKind::create, {}, false, false}, modified{EventKind::modify, {}, false, false},
          removed{EventKind::remove, {}, false, false};
      for (const auto& [path, stamp] : now) {
        auto was = it->second.find(path);
        if (was == it->second.end()) created.paths.push_back(path);
        else if (!(was->second == stamp)) modified.paths.push_back(path);
      }
      for (const auto& [path, stamp] : it->second)
        if (!now.count(path)) removed.paths.push_back(path);
      for (Event* e : {&removed, &created, &modified})
        if (!e->paths.empty()) deliver(std::move(*e));
      if (still_there) {
        it->second = std::move(now);
        ++it;
      } else {
        it = unwatched.erase(it);
      }
    }
    flush_burst();
  }

  int add_watch(const std::string& dir, uint32_t mask) {
    if (options.max_watches && dirs.size() >= options.max_watches) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(ifd, dir.c_str(), mask);
  }

  // Watches a folder and its sub-folders (links not followed, top excepted) and lists the files
  // found in them. False when the top folder itself cannot be watched; `error` gets the errno.
  bool add_tree(const std::string& dir, std::vector<std::string>* files, bool follow_top, int* error = nullptr) {
    fs::FolderChain chain;
    return add_tree_at(dir, files, follow_top, chain, error);
  }

  bool add_tree_at(const std::string& dir, std::vector<std::string>* files, bool follow, fs::FolderChain& chain,
                   int* error) {
    int wd = add_watch(dir, kTreeMask | (follow ? 0u : IN_DONT_FOLLOW));
    if (wd < 0) {
      if (error) *error = errno;
      // Below the top, a folder that cannot be watched is read on a timer instead.
      if (!error) {
        if (unwatched.empty()) next_rescan = std::chrono::steady_clock::now() + options.rescan_every;
        Snapshot& snap = unwatched[dir];
        snap.clear();
        read_tree(dir, snap);
        if (files)
          for (const auto& entry : snap) files->push_back(entry.first);
      }
      return false;
    }
    dirs[wd] = dir;
    unwatched.erase(dir);  // watched after all (a retry after lost events)
    if (!chain.enter(dir)) return true;
    if (auto names = fs::list_entries(dir)) {
      for (const fs::DirEntry& entry : *names) {
        std::string path = fs::join(dir, entry.name);
        bool is_dir = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
          struct stat st {};
          if (::lstat(path.c_str(), &st) != 0) continue;
          is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) add_tree_at(path, files, false, chain, nullptr);
        else if (files) files->push_back(path);
      }
    }
    chain.leave();
    return true;
  }

  void drop_tree(const std::string& dir) {
    forget_unwatched(dir);
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (under(it->second, dir)) {
        ::inotify_rm_watch(ifd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void rename_tree(const std::string& from, const std::string& to) {
    forget_unwatched(from);  // read again under the new name when the move-in half adds the tree
    for (auto& [wd, path] : dirs)
      if (under(path, from)) path = to + path.substr(from.size());
  }

  void came_in(const std::string& path, bool is_dir) {
    Event e{EventKind::create, {path}, false, false};
    if (is_dir) add_tree(path, &e.paths, false);
    deliver(std::move(e));
  }

  void went_out(const std::string& path, bool is_dir) {
    if (is_dir) drop_tree(path);
    deliver(Event{EventKind::remove, {path}, is_dir, false});
  }

  void flush_pending() {
    if (!pending) return;
    PendingMove m = std::move(*pending);
    pending.reset();
    went_out(m.path, m.is_dir);
  }

  void handle(const struct inotify_event& ev) {
    if (pending && !((ev.mask & IN_MOVED_TO) && ev.cookie == pending->cookie)) flush_pending();
    if (ev.mask & IN_Q_OVERFLOW) {
      if (fs::is_dir(root)) add_tree(root, nullptr, true);
      deliver(Event{EventKind::other, {}, false, true});
      return;
    }
    std::string name = ev.len ? std::string(ev.name) : std::string();
    bool is_dir = ev.mask & IN_ISDIR;

    if (ev.wd == parent_wd) {
      if (name != root_name) return;
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        Event e{EventKind::create, {root}, false, false};
        // Also when it could not be watched: then it is read on the timer from now on.
        add_tree(root, &e.paths, true);
        if (fs::is_dir(root)) deliver(std::move(e));
      } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
        went_out(root, true);
      }
      return;
    }

    auto it = dirs.find(ev.wd);
    if (it == dirs.end()) return;
    if (ev.mask & IN_IGNORED) {
      dirs.erase(it);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return;  // the parent's own event tells
    std::string path = fs::join(it->second, name);

    if (ev.mask & IN_CLOSE_WRITE) {
      deliver(Event{EventKind::modify, {path}, false, false});
    } else if (ev.mask & IN_CREATE) {
      // A new file is reported when its writer closes it, not while it is still empty.
      if (is_dir) came_in(path, true);
    } else if (ev.mask & IN_DELETE) {
      went_out(path, is_dir);
    } else if (ev.mask & IN_MOVED_FROM) {
      pending = PendingMove{ev.cookie, path, is_dir, std::chrono::steady_clock::now() + kPairWait};
    } else if (ev.mask & IN_MOVED_TO) {
      if (pending) {
        PendingMove from = std::move(*pending);
        pending.reset();
        if (is_dir) rename_tree(from.path, path);
        deliver(Event{EventKind::remove, {from.path}, is_dir, false});
      }
      came_in(path, is_dir);
    }
  }

  // Reads what is queued; false when the descriptor failed.
  bool drain() {
    alignas(struct inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(ifd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        flush_burst();
        if (!stopping.load()) handler(Result<std::vector<Event>>(fs::os_error(errno)));
        return false;
      }
      if (n == 0) return true;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        handle(*ev);
        if (stopping.load()) return true;
        p += sizeof(struct inotify_event) + ev->len;
      }
    }
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    auto until = [](Clock::time_point t) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
      return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    for (;;) {
      struct pollfd fds[2] = {{ifd, POLLIN, 0}, {efd, POLLIN, 0}};
      int timeout = -1;
      if (pending) timeout = until(pending->deadline);
      if (!unwatched.empty()) timeout = timeout < 0 ? until(next_rescan) : std::min(timeout, until(next_rescan));
      int r = ::poll(fds, 2, timeout);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents || stopping.load()) return;
      if (r > 0 && !drain()) return;
      if (pending && Clock::now() >= pending->deadline) flush_pending();
      flush_burst();
      if (!unwatched.empty() && Clock::now() >= next_rescan) {
        rescan_unwatched();
        next_rescan = Clock::now() + options.rescan_every;
      }
    }
  }
};

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Watcher>> Watcher::create(Handler handler, Options options) {
  return create_for_bursts(
      [handler = std::move(handler)](const Result<std::vector<Event>>& burst) {
        if (!burst.ok()) {
          handler(Result<Event>(make_error(burst.error())));
          return;
        }
        for (const Event& e : *burst) handler(Result<Event>(e));
      },
      options);
}

Result<std::unique_ptr<Watcher>> Watcher::create_for_bursts(BurstHandler handler, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->options = options;
  if (impl->options.burst == 0) impl->options.burst = 1;
  impl->ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->ifd < 0) return fs::os_error(errno);
  impl->efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->efd < 0) return fs::os_error(errno);
  return std::unique_ptr<Watcher>(new Watcher(std::move(impl)));
}

Status Watcher::watch_recursive(const std::string& dir) {
  Impl& s = *impl_;
  if (s.thread.joinable()) return fs::os_error(EBUSY);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fs::os_error(errno);
  if (!S_ISDIR(st.st_mode)) return fs::os_error(ENOTDIR);
  std::string top = dir;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  s.root = top;
  s.root_name = fs::file_name(top);
  s.parent = fs::parent(top);
  if (s.parent.empty()) s.parent = ".";
  int err = 0;
  if (!s.add_tree(top, nullptr, true, &err)) {
    s.dirs.clear();
    return fs::os_error(err);
  }
  s.parent_wd = ::inotify_add_watch(s.ifd, s.parent.c_str(), kParentMask);
  // Folders found unwatchable now report only later changes, not the files they already hold.
  s.thread = std::thread([&s] { s.run(); });
  return ok_status();
}

Watcher::~Watcher() {
  if (!impl_) return;
  impl_->stopping.store(true);
  if (impl_->thread.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = ::write(impl_->efd, &one, sizeof one);
    (void)ignored;
    impl_->thread.join();
  }
}

}  // namespace veltrix::watch
