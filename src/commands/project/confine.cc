#include "commands/project/confine.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "util/fs.h"

namespace veltrix::commands::project::confine {

namespace {

std::atomic<bool> force_walk{false};

// One owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool ok() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string joined(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Syncs a folder after a name in it changed, so the change outlives a power cut; `path` names it.
Status sync_dir(int dirfd, const std::string& path) { return fs::sync_folder_at(dirfd, path); }

std::string temp_name(const std::string& name) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000000);
}

Result<std::string> read_link_at(int dirfd, const std::string& name) {
  std::string link(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(dirfd, name.c_str(), link.data(), link.size());
  if (n < 0) return fs::os_error(errno);
  link.resize(static_cast<size_t>(n));
  return link;
}

}  // namespace

class Disk::Root {
 public:
  explicit Root(const std::string& path) { open(path); }
  void open(const std::string& path) {
    // The root itself may be a link the user chose; everything below it is taken as it stands.
    fd = Fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    error = fd.ok() ? 0 : errno;
    if (!fd.ok()) return;
    if (auto r = fs::real_path("/proc/self/fd/" + std::to_string(fd.get()))) real = *r;
  }
  Fd fd;
  int error = 0;
  std::string real;  // where the root really is, for a link naming it by that path
};

namespace {

// Where one change lands: a descriptor of its parent folder, opened beneath the root, and the
// name in it. `shown` is the absolute path, for messages.
struct Spot {
  Fd dir;
  std::string name;
  std::string shown;
  std::vector<std::string> parts;  // the path below the root, the name last
};

enum class Missing { fail, create, stop };

// Resolves paths below one root; every folder is opened without following a link.
class Resolver {
 public:
  Resolver(const std::string& root, const Disk::Root& r) : root_(root), r_(r) {
    trimmed_ = root;
    while (trimmed_.size() > 1 && trimmed_.back() == '/') trimmed_.pop_back();
  }

  Error outside(const std::string& path) const {
    return make_error("Refusing to change " + path + ": it lies outside the project " + root_);
  }
  Error linked(const std::string& path, const std::string& link) const {
    return make_error("Refusing to change " + path + ": " + link +
                      " is a symbolic link, which is never followed for a change");
  }

  // The components of `abs` below the root, lexically; none when it is not below it.
  std::optional<std::vector<std::string>> below(std::string_view abs, std::string_view base) const {
    std::string_view b = base;
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    if (abs.substr(0, b.size()) != b) return std::nullopt;
    std::string_view rest = abs.substr(b.size());
    if (b != "/" && !rest.empty() && rest.front() != '/') return std::nullopt;
    std::vector<std::string> parts;
    if (!normalise(rest, parts)) return std::nullopt;
    return parts;
  }

  // Appends the components of `rel` to `parts`, ".." taking one off; false when it climbs
  // above the start.
  static bool normalise(std::string_view rel, std::vector<std::string>& parts) {
    size_t start = 0;
    while (start <= rel.size()) {
      size_t slash = rel.find('/', start);
      size_t end = slash == std::string_view::npos ? rel.size() : slash;
      std::string_view c = rel.substr(start, end - start);
      if (c == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!c.empty() && c != ".") {
        parts.emplace_back(c);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    return true;
  }

  Result<std::vector<std::string>> parts_of(const std::string& path) const {
    if (auto alias = fs::lossy_alias(path))
      return make_error("Refusing to change " + path + ": " + fs::lossy_alias_text(*alias));
    // ".." is refused rather than taken lexically: what it climbs out of may be a link.
    if (("/" + path + "/").find("/../") != std::string::npos) return outside(path);
    auto parts = below(path, trimmed_);
    if (!parts) return outside(path);
    return std::move(*parts);
  }

  Result<Fd> root_fd() const {
    if (!r_.fd.ok()) return fs::os_error(r_.error);
    Fd d(::openat(r_.fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!d.ok()) return fs::os_error(errno);
    return d;
  }

  // Opens the folder made of the first `n` of `parts`. With Missing::stop a missing folder
  // answers an empty descriptor.
  Result<Fd> open_dir(const std::string& path, const std::vector<std::string>& parts, size_t n, Missing missing) const {
    if (n == 0) return root_fd();
    if (!r_.fd.ok()) return fs::os_error(r_.error);
    if (!force_walk.load()) {
      struct open_how how {};
      how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
      std::string rel = joined(parts, n);
      long fd = ::syscall(SYS_openat2, r_.fd.get(), rel.c_str(), &how, sizeof how);
      if (fd >= 0) return Fd(static_cast<int>(fd));
      int e = errno;
      // A link on the way is named by the walk, a missing folder made or reported by it; EAGAIN is
      // the kernel giving up on a resolution raced by a rename.
      if (e != ENOSYS && e != ELOOP && e != EXDEV && e != ENOENT && e != ENOTDIR && e != EAGAIN) return fs::os_error(e);
    }
    return walk(path, parts, n, missing);
  }

  Result<Fd> walk(const std::string& path, const std::vector<std::string>& parts, size_t n, Missing missing) const {
    auto cur = root_fd();
    if (!cur.ok()) return cur;
    Fd dir = std::move(*cur);
    for (size_t i = 0; i < n; ++i) {
      const char* c = parts[i].c_str();
      Fd next(::openat(dir.get(), c, O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!next.ok() && errno == ENOENT) {
        if (missing == Missing::stop) return Fd();
        if (missing == Missing::fail) return fs::os_error(ENOENT);
        if (int e = fs::fault::point()) return fs::os_error(e);
        if (::mkdirat(dir.get(), c, 0777) != 0 && errno != EEXIST) return fs::os_error(errno);
        // A folder made is made durable in its parent, as the journal's backups inside it need.
        VELTRIX_TRY(sync_dir(dir.get(), fs::join(trimmed_, joined(parts, i))));
        next = Fd(::openat(dir.get(), c, O_PATH | O_NOFOLLOW | O_CLOEXEC));
      }
      if (!next.ok()) return fs::os_error(errno);
      struct stat st {};
      if (::fstat(next.get(), &st) != 0) return fs::os_error(errno);
      if (S_ISLNK(st.st_mode)) return linked(path, fs::join(trimmed_, joined(parts, i + 1)));
      if (!S_ISDIR(st.st_mode)) {
        // Nothing can be made below a file: the change itself fails there.
        if (missing == Missing::stop) return Fd();
        return fs::os_error(missing == Missing::create ? EEXIST : ENOTDIR);
      }
      dir = std::move(next);
    }
    return dir;
  }

  // The parent of `path` and its name; the name must be one.
  Result<Spot> spot(const std::string& path, Missing missing = Missing::fail) const {
    auto parts = parts_of(path);
    if (!parts.ok()) return std::move(parts).take_error();
    if (parts->empty()) return outside(path);
    auto dir = open_dir(path, *parts, parts->size() - 1, missing);
    if (!dir.ok()) return std::move(dir).take_error();
    Spot s{std::move(*dir), parts->back(), path, std::move(*parts)};
    return s;
  }

  // As spot, but a link at the name is followed one hop when its target lies beneath the root
  // and is reached without a link.
  Result<Spot> write_spot(const std::string& path, Missing missing = Missing::fail) const {
    auto s = spot(path, missing);
    if (!s.ok() || !s->dir.ok()) return s;
    struct stat st {};
    if (::fstatat(s->dir.get(), s->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return s;
    auto target = read_link_at(s->dir.get(), s->name);
    if (!target.ok()) return std::move(target).take_error();
    std::optional<std::vector<std::string>> parts;
    if (!target->empty() && target->front() == '/') {
      parts = below(*target, trimmed_);
      if (!parts && !r_.real.empty()) parts = below(*target, r_.real);
    } else {
      std::vector<std::string> p(s->parts.begin(), s->parts.end() - 1);
      if (normalise(*target, p)) parts = std::move(p);
    }
    if (!parts || parts->empty()) return outside(path);
    auto dir = open_dir(path, *parts, parts->size() - 1, Missing::stop);
    if (!dir.ok()) return std::move(dir).take_error();
    if (!dir->ok()) return fs::os_error(ENOENT);
    Spot t{std::move(*dir), parts->back(), fs::join(trimmed_, joined(*parts, parts->size())), std::move(*parts)};
    if (::fstatat(t.dir.get(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return linked(path, t.shown);
    return t;
  }

 private:
  const std::string& root_;
  const Disk::Root& r_;
  std::string trimmed_;
};

// The atomic whole-file write beneath a parent descriptor: a temp file made there (never
// following anything at its name), synced, renamed over the name, and the folder synced.
Status write_at(const Spot& s, std::string_view bytes, std::optional<mode_t> copy_mode) {
  int dir = s.dir.get();
  const char* name = s.name.c_str();
  mode_t mode = 0666;
  struct stat st {};
  bool existed = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return fs::os_error(EISDIR);
    // A rename would replace a file the user made read-only; refuse as a write in place would.
    if (::faccessat(dir, name, W_OK, AT_EACCESS) != 0) return fs::os_error(errno);
    mode = st.st_mode & 07777;
  }
  if (copy_mode) mode = *copy_mode;
  std::string tmp = temp_name(s.name);
  if (int e = fs::fault::point()) return fs::os_error(e);
  Fd fd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 existed || copy_mode ? 0600 : mode));
  if (!fd.ok()) return fs::os_error(errno);
  Status w = fs::write_all(fd.get(), bytes);
  if (w.ok() && (existed || copy_mode) && ::fchmod(fd.get(), mode) != 0) w = fs::os_error(errno);
  if (w.ok() && ::fsync(fd.get()) != 0) w = fs::os_error(errno);
  if (::close(fd.release()) != 0 && w.ok()) w = fs::os_error(errno);
  if (w.ok())
    if (int e = fs::fault::point()) w = fs::os_error(e);
  if (w.ok() && ::renameat(dir, tmp.c_str(), dir, name) != 0) w = fs::os_error(errno);
  if (!w.ok()) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return w;
  }
  return sync_dir(dir, fs::parent(s.shown));
}

// Copies the entry `name` of the folder `from` to `to_name` in `to`, beneath their descriptors:
// folders as folders, links as links, regular files with their bytes and mode; FIFOs, sockets
// and devices hold no content and are skipped.
Status copy_entry(int from, const std::string& name, int to, const std::string& to_name, const std::string& src,
                  const std::string& dst) {
  auto failed = [&](int e) { return make_error("Failed to copy " + src + " to " + dst + ": " + fs::os_error_text(e)); };
  struct stat st {};
  if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return make_error("Failed to copy " + src + ": " + fs::os_error_text(errno));
  if (S_ISLNK(st.st_mode)) {
    auto link = read_link_at(from, name);
    if (!link.ok()) return make_error("Failed to copy " + src + ": " + link.error());
    if (int e = fs::fault::point()) return failed(e);
    if (::symlinkat(link->c_str(), to, to_name.c_str()) != 0) return failed(errno);
    return ok_status();
  }
  if (S_ISREG(st.st_mode)) {
    Fd in(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.ok()) return make_error("Failed to copy " + src + ": " + fs::os_error_text(errno));
    struct stat now {};
    if (::fstat(in.get(), &now) != 0 || !S_ISREG(now.st_mode))
      return make_error("Failed to copy " + src + ": " + fs::os_error_text(EINVAL));
    std::string bytes;
    if (auto r = fs::read_to_end(in.get(), now, bytes, src); !r.ok())
      return make_error("Failed to copy " + src + ": " + r.error());
    if (int e = fs::fault::point()) return failed(e);
    Fd out(::openat(to, to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return failed(errno);
    Status w = fs::write_all(out.get(), bytes);
    if (w.ok() && ::fchmod(out.get(), now.st_mode & 07777) != 0) w = fs::os_error(errno);
    if (w.ok() && ::fsync(out.get()) != 0) w = fs::os_error(errno);
    if (::close(out.release()) != 0 && w.ok()) w = fs::os_error(errno);
    if (!w.ok()) return make_error("Failed to copy " + src + " to " + dst + ": " + w.error());
    return ok_status();
  }
  if (!S_ISDIR(st.st_mode)) return ok_status();
  Fd in(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.ok()) return make_error("Failed to list " + src + ": " + fs::os_error_text(errno));
  if (int e = fs::fault::point()) return make_error("Failed to create " + dst + ": " + fs::os_error_text(e));
  if (::mkdirat(to, to_name.c_str(), 0777) != 0)
    return make_error("Failed to create " + dst + ": " + fs::os_error_text(errno));
  Fd out(::openat(to, to_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.ok()) return make_error("Failed to create " + dst + ": " + fs::os_error_text(errno));
  std::vector<std::string> names;
  {
    DIR* d = ::fdopendir(::dup(in.get()));
    if (!d) return make_error("Failed to list " + src + ": " + fs::os_error_text(errno));
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    int e = errno;
    ::closedir(d);
    if (e != 0) return make_error("Failed to list " + src + ": " + fs::os_error_text(e));
  }
  for (const auto& n : names) VELTRIX_TRY(copy_entry(in.get(), n, out.get(), n, fs::join(src, n), fs::join(dst, n)));
  return sync_dir(out.get(), dst);
}

}  // namespace

Disk::Disk(std::string root) : root_(std::move(root)), fd_(std::make_shared<Root>(root_)) {}

std::string Disk::path(std::string_view rel) const { return fs::join(root_, rel); }

Status Disk::check(const std::string& path, AtLink at_link) const {
  Resolver r(root_, *fd_);
  // A root still to be made holds nothing to follow; making it answers for itself.
  if (!fd_->fd.ok() && (fd_->error == ENOENT || fd_->error == ENOTDIR)) {
    auto parts = r.parts_of(path);
    return parts.ok() ? ok_status() : Status(std::move(parts).take_error());
  }
  // Folders still to be made are made beneath the handle, so only the part that exists counts.
  auto s = at_link == AtLink::follow ? r.write_spot(path, Missing::stop) : r.spot(path, Missing::stop);
  if (!s.ok()) return std::move(s).take_error();
  return ok_status();
}

Status Disk::write(const std::string& path, std::string_view bytes) const {
  auto s = Resolver(root_, *fd_).write_spot(path);
  if (!s.ok()) return std::move(s).take_error();
  return write_at(*s, bytes, std::nullopt);
}

Status Disk::create_dirs(const std::string& path) const {
  Resolver r(root_, *fd_);
  auto parts = r.parts_of(path);
  if (!parts.ok()) return std::move(parts).take_error();
  // A project's first save may make its folder too: the root is the user's choice, as a path.
  if (!fd_->fd.ok() && (fd_->error == ENOENT || fd_->error == ENOTDIR)) {
    VELTRIX_TRY(fs::create_dir_all(root_));
    fd_->open(root_);
  }
  auto dir = r.open_dir(path, *parts, parts->size(), Missing::create);
  if (!dir.ok()) return std::move(dir).take_error();
  return ok_status();
}

Status Disk::create_dir(const std::string& path, mode_t mode) const {
  auto s = Resolver(root_, *fd_).spot(path);
  if (!s.ok()) return std::move(s).take_error();
  if (int e = fs::fault::point()) return fs::os_error(e);
  if (::mkdirat(s->dir.get(), s->name.c_str(), mode) != 0) return fs::os_error(errno);
  return sync_dir(s->dir.get(), fs::parent(s->shown));
}

Result<std::string> Disk::create_temp_dir(const std::string& pattern) const {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) return fs::os_error(EINVAL);
  for (int attempt = 0;; ++attempt) {
    std::string path = pattern;
    for (size_t i = path.size() - 6; i < path.size(); ++i) path[i] = kChars[rng() % (sizeof kChars - 1)];
    auto s = Resolver(root_, *fd_).spot(path);
    if (!s.ok()) return std::move(s).take_error();
    if (int e = fs::fault::point()) return fs::os_error(e);
    if (::mkdirat(s->dir.get(), s->name.c_str(), 0700) != 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return fs::os_error(errno);
    }
    // One whose sync failed is no folder of the caller's: it would be left behind unnoticed.
    if (auto st = sync_dir(s->dir.get(), fs::parent(s->shown)); !st.ok()) {
      (void)::unlinkat(s->dir.get(), s->name.c_str(), AT_REMOVEDIR);
      return std::move(st).take_error();
    }
    return path;
  }
}

Result<int> Disk::open_for_write(const std::string& path, int flags) const {
  auto s = Resolver(root_, *fd_).spot(path);
  if (!s.ok()) return std::move(s).take_error();
  // Only an open that can make or empty a file changes the disk.
  if (flags & (O_CREAT | O_TRUNC))
    if (int e = fs::fault::point()) return fs::os_error(e);
  int fd = ::openat(s->dir.get(), s->name.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fs::os_error(errno);
  return fd;
}

Status Disk::set_mode(const std::string& path, mode_t mode) const {
  Resolver r(root_, *fd_);
  auto s = r.spot(path);
  if (!s.ok()) return std::move(s).take_error();
  // The entry is held by a descriptor that cannot be a link's target, and changed through it.
  Fd entry(::openat(s->dir.get(), s->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.ok()) return fs::os_error(errno);
  struct stat st {};
  if (::fstat(entry.get(), &st) != 0) return fs::os_error(errno);
  if (S_ISLNK(st.st_mode)) return r.linked(path, path);
  if (int e = fs::fault::point()) return fs::os_error(e);
  if (::chmod(("/proc/self/fd/" + std::to_string(entry.get())).c_str(), mode) != 0) {
    // Without /proc the name is changed in its folder, which was opened without a link.
    if (errno != ENOENT || ::fchmodat(s->dir.get(), s->name.c_str(), mode, 0) != 0) return fs::os_error(errno);
  }
  return ok_status();
}

Status Disk::remove_all(const std::string& path, fs::OnError on_error) const {
  auto s = Resolver(root_, *fd_).spot(path);
  if (!s.ok()) return std::move(s).take_error();
  return fs::remove_all_at(s->dir.get(), s->name.c_str(), on_error);
}

Status Disk::remove_file(const std::string& path) const {
  auto s = Resolver(root_, *fd_).spot(path, Missing::stop);
  if (!s.ok()) return std::move(s).take_error();
  if (int e = fs::fault::point()) return fs::os_error(e);
  if (!s->dir.ok()) return ok_status();  // its folder is missing, so is the file
  if (::unlinkat(s->dir.get(), s->name.c_str(), 0) != 0 && errno != ENOENT) return fs::os_error(errno);
  return ok_status();
}

Status Disk::remove_empty_dir(const std::string& path) const {
  auto s = Resolver(root_, *fd_).spot(path, Missing::stop);
  if (!s.ok()) return std::move(s).take_error();
  if (int e = fs::fault::point()) return fs::os_error(e);
  if (!s->dir.ok()) return ok_status();
  if (::unlinkat(s->dir.get(), s->name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fs::os_error(errno);
  return ok_status();
}

namespace {

Status rename_at(const Spot& from, const Spot& to, int* err) {
  int e = fs::fault::point();
  if (e == 0 && ::renameat(from.dir.get(), from.name.c_str(), to.dir.get(), to.name.c_str()) != 0) e = errno;
  if (err) *err = e;
  if (e != 0) return fs::os_error(e);
  VELTRIX_TRY(sync_dir(to.dir.get(), fs::parent(to.shown)));
  if (fs::parent(from.shown) == fs::parent(to.shown)) return ok_status();
  return sync_dir(from.dir.get(), fs::parent(from.shown));
}

}  // namespace

Status Disk::rename(const std::string& from, const std::string& to) const {
  Resolver r(root_, *fd_);
  auto a = r.spot(from);
  if (!a.ok()) return std::move(a).take_error();
  auto b = r.spot(to);
  if (!b.ok()) return std::move(b).take_error();
  return rename_at(*a, *b, nullptr);
}

Status Disk::copy_file(const std::string& from, const std::string& to) const {
  auto bytes = fs::read_bytes(from);
  if (!bytes.ok()) return std::move(bytes).take_error();
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return fs::os_error(errno);
  auto s = Resolver(root_, *fd_).write_spot(to);
  if (!s.ok()) return std::move(s).take_error();
  return write_at(*s, *bytes, st.st_mode & 07777);
}

Status Disk::move_tree(const std::string& from, const std::string& to, const std::string& staging) const {
  Resolver r(root_, *fd_);
  auto src = r.spot(from);
  if (!src.ok()) return std::move(src).take_error();
  auto dst = r.spot(to);
  if (!dst.ok()) return std::move(dst).take_error();
  auto stage = r.spot(staging);
  if (!stage.ok()) return std::move(stage).take_error();
  int e = 0;
  Status renamed = rename_at(*src, *dst, &e);
  if (renamed.ok()) return renamed;
  if (e != EXDEV && e != EPERM && e != EACCES) return renamed;
  // A copy left by a stop before this one is no part of this copy.
  struct stat st {};
  if (::fstatat(stage->dir.get(), stage->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    VELTRIX_TRY(fs::remove_all_at(stage->dir.get(), stage->name.c_str()));
  // The source is read through descriptors too: the folder `from` names is the one copied.
  if (auto c = copy_entry(src->dir.get(), src->name, stage->dir.get(), stage->name, from, staging); !c.ok()) {
    (void)fs::remove_all_at(stage->dir.get(), stage->name.c_str(), fs::OnError::keep_going);
    return make_error(c.error() + " (moving " + from + " to " + to + ")");
  }
  if (auto placed = rename_at(*stage, *dst, nullptr); !placed.ok()) {
    (void)fs::remove_all_at(stage->dir.get(), stage->name.c_str(), fs::OnError::keep_going);
    return placed;
  }
  // The copy stands complete from here on; a failed removal leaves both.
  if (auto gone = fs::remove_all_at(src->dir.get(), src->name.c_str()); !gone.ok())
    return make_error("Failed to remove " + from + " after copying it to " + to + ": " + gone.error());
  return ok_status();
}

Status Disk::copy_tree(const std::string& from, const std::string& to) const {
  Resolver r(root_, *fd_);
  auto src = r.spot(from);
  if (!src.ok()) return std::move(src).take_error();
  auto dst = r.spot(to);
  if (!dst.ok()) return std::move(dst).take_error();
  struct stat st {};
  if (::fstatat(dst->dir.get(), dst->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fs::os_error(EEXIST);
  Status copied = copy_entry(src->dir.get(), src->name, dst->dir.get(), dst->name, from, to);
  if (!copied.ok()) (void)fs::remove_all_at(dst->dir.get(), dst->name.c_str(), fs::OnError::keep_going);
  return copied;
}

Status check(const std::string& root, const std::string& path, AtLink at_link) {
  return Disk(root).check(path, at_link);
}
Status write(const std::string& root, const std::string& path, std::string_view bytes) {
  return Disk(root).write(path, bytes);
}
Status create_dirs(const std::string& root, const std::string& path) { return Disk(root).create_dirs(path); }
Status remove_all(const std::string& root, const std::string& path) { return Disk(root).remove_all(path); }
Status unlink(const std::string& root, const std::string& path) { return Disk(root).remove_file(path); }
Status copy_file(const std::string& root, const std::string& from, const std::string& to) {
  return Disk(root).copy_file(from, to);
}

std::string project_of(const std::string& file_path) {
  for (std::string dir = fs::parent(file_path); !dir.empty(); dir = fs::parent(dir)) {
    if (fs::is_dir(fs::join(dir, "openspec"))) return dir;
    if (dir == "/") break;
  }
  return "";
}

std::string common_folder(const std::string& a, const std::string& b) {
  std::vector<std::string> x, y;
  Resolver::normalise(fs::parent(a), x);
  Resolver::normalise(fs::parent(b), y);
  std::string out = "/";
  for (size_t i = 0; i < x.size() && i < y.size() && x[i] == y[i]; ++i) out = fs::join(out, x[i]);
  return out;
}

namespace testing {
void walk_without_openat2(bool on) { force_walk = on; }
}  // namespace testing

}  // namespace veltrix::commands::project::confine
