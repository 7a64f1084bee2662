/*
 * Wraps POSIX calls for reading, writing, copying and removing files, and for path text. Every
 * call that changes the disk first passes mutation(), which counts a fault point and may exit or
 * hand back an injected error, so tests can stop a sequence at any step. Writes follow one
 * pattern: a temp file beside the target is written, synced and closed, then renamed or linked
 * into place. After that the containing folder is synced through sync_folder, whose sync step can
 * be swapped by set_folder_sync. Reads go through open_for_read and read_to_end, which cap the
 * size at kMaxReadBytes.
 */
#include "util/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "util/text.h"

namespace veltrix::fs {

namespace {

// Fault-injection state shared by every mutation. A zero in crash_point or fail_point means off,
// and points_passed counts the points since the last crash_at or fail_at.
uint64_t crash_point = 0;
uint64_t fail_point = 0;
int fail_error = 0;
uint64_t points_passed = 0;

// Called before each call that changes the disk; a non-zero answer is the error that call
// fails with instead of changing anything.
int mutation() { return fault::point(); }

// The path goes unused here; it is accepted only to match the FolderSync signature a hook
// receives.
int fsync_folder(int fd, const std::string&) { return ::fsync(fd) == 0 ? 0 : errno; }
std::atomic<FolderSync> folder_sync{nullptr};

// Makes a new entry of `dir` (renamed, linked or made there) durable: without it the entry may be
// lost with the power even though the file's bytes were synced. A file system that cannot sync a
// folder (EINVAL, ENOTSUP, a read-only mount) keeps its entries as durably as it can, which is no
// failure.
int sync_open_folder(int dirfd, const char* name, const std::string& path) {
  if (int e = mutation()) return e;
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened for lack of permission is passed over, not counted as a
  // failure.
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
  FolderSync sync = folder_sync.load();
  // A hook set by set_folder_sync replaces fsync_folder, and its answer is read the same way: 0
  // for success, otherwise an errno value.
  int e = (sync ? sync : fsync_folder)(fd, path);
  ::close(fd);
  if (e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP || e == EROFS) return 0;
  return e;
}

int sync_folder(const std::string& dir) {
  std::string path = dir.empty() ? "." : dir;
  return sync_open_folder(AT_FDCWD, path.c_str(), path);
}

// Both folders of a rename; one when they are the same.
int sync_folders(const std::string& from, const std::string& to) {
  std::string a = parent(from), b = parent(to);
  // The destination folder is synced first. A rename within one folder syncs that folder only
  // once.
  if (int e = sync_folder(b)) return e;
  return a == b ? 0 : sync_folder(a);
}

}  // namespace

void set_folder_sync(FolderSync sync) { folder_sync = sync; }

Status sync_folder_at(int dirfd, const std::string& path) {
  // Syncs the open folder itself by opening "." relative to it; path is only handed on to a hook.
  if (int e = sync_open_folder(dirfd, ".", path)) return os_error(e);
  return ok_status();
}

namespace fault {
void crash_at(uint64_t n) {
  crash_point = n;
  fail_point = 0;
  points_passed = 0;
}
void fail_at(uint64_t n, int err) {
  fail_point = n;
  fail_error = err;
  crash_point = 0;
  points_passed = 0;
}
uint64_t passed() { return points_passed; }
// Each call counts one point. With crash_at(3), the third point exits the process at once without
// running destructors. With fail_at(3, EIO), only the third point answers EIO, and later points
// pass.
int point() {
  ++points_passed;
  if (crash_point != 0 && points_passed >= crash_point) ::_exit(kCrashExitCode);
  return fail_point != 0 && points_passed == fail_point ? fail_error : 0;
}
}  // namespace fault

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

Error os_error(int err) { return Error{os_error_text(err)}; }

Result<int> open_for_read(int dir_fd, const char* name, struct stat& st) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer. The stat is taken from the
  // descriptor, so it describes the very file that will be read.
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return os_error(e);
  }
  return fd;
}

Error too_large(const std::string& path) {
  return Error{path + " is larger than " + std::to_string(kMaxReadBytes >> 20) + " MiB; it is not read"};
}

Error refusing_to_use(const std::string& path, mode_t found, bool folder, std::string_view and_why) {
  std::string what = S_ISLNK(found) ? "a symbolic link" : folder ? "not a folder" : "not a file";
  return Error{"Refusing to use " + path + ": it is " + what + ", " + std::string(and_why)};
}

Status read_to_end(int fd, const struct stat& st, std::string& out, const std::string& path) {
  // st_size only drives this first check and the reservation. A file that grows while it is read
  // is caught by the running count below.
  if (static_cast<uint64_t>(st.st_size) > kMaxReadBytes) return too_large(path);
  const size_t start = out.size();
  if (st.st_size > 0) out.reserve(out.size() + static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return ok_status();
    out.append(buf, static_cast<size_t>(n));
    // Only bytes appended by this call count toward the limit. On overflow they are dropped, so
    // out is left as it came in.
    if (out.size() - start > kMaxReadBytes) {
      out.resize(start);
      return too_large(path);
    }
  }
}

Result<std::string> read_bytes(const std::string& path) {
  struct stat st {};
  auto fd = open_for_read(AT_FDCWD, path.c_str(), st);
  if (!fd.ok()) return std::move(fd).take_error();
  if (!S_ISREG(st.st_mode)) {
    ::close(*fd);
    return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  std::string out;
  Status read = read_to_end(*fd, st, out, path);
  ::close(*fd);
  if (!read.ok()) return std::move(read).take_error();
  return out;
}

Result<std::string> read_text(const std::string& path) {
  auto bytes = read_bytes(path);
  if (!bytes.ok()) return bytes;
  if (!text::is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

Status write_all(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the loop resumes after what was written until
  // nothing remains.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

namespace {

std::string temp_name_beside(const std::string& path) {
  // There is one generator per thread, seeded once, so threads need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string dir = parent(path);
  // For example, "notes/a.md" in process 4321 gives "notes/.a.md.tmp-4321-" followed by up to nine
  // digits. The name is hidden and sits in the same folder, so the rename stays on one file
  // system.
  std::string name =
      "." + file_name(path) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000000);
  return dir.empty() ? name : join(dir, name);
}

}  // namespace

Status write_atomic(const std::string& path, std::string_view bytes) {
  // Write through a link to its target, so a linked file is updated, not replaced by a copy.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat lst {};
  // realpath resolves the whole chain of links. If it fails, target stays path, and the link entry
  // itself is what gets replaced.
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved)) target = resolved;

  mode_t mode = 0666;
  struct stat st {};
  bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    // A rename would replace a file the user made read-only; refuse as a write in place would.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);
    mode = st.st_mode & 07777;
  } else {
    // Fail with the OS's own words when the folder is missing, before making a temp file.
    std::string dir = parent(target);
    if (!dir.empty() && !is_dir(dir)) return os_error(ENOENT);
  }
  std::string tmp = temp_name_beside(target);
  if (int e = mutation()) return os_error(e);
  // O_EXCL fails on a name collision rather than reusing an existing file. A copy of an existing
  // file starts at 0600 and gets the old mode by fchmod, free of the umask. A new file is created
  // with 0666 under the umask.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : mode);
  if (fd < 0) return os_error(errno);
  Status st_write = write_all(fd, bytes);
  if (st_write.ok() && existed && ::fchmod(fd, mode) != 0) st_write = os_error(errno);
  if (st_write.ok() && ::fsync(fd) != 0) st_write = os_error(errno);
  if (::close(fd) != 0 && st_write.ok()) st_write = os_error(errno);
  if (st_write.ok())
    if (int e = mutation()) st_write = os_error(e);
  if (st_write.ok() && ::rename(tmp.c_str(), target.c_str()) != 0) st_write = os_error(errno);
  if (!st_write.ok()) {
    ::unlink(tmp.c_str());
    return st_write;
  }
  // The new text already stands, but a caller told of success would take the step for done
  // while a power cut may still bring the old text back; it must hear the error instead.
  if (int e = sync_folder(parent(target))) return os_error(e);
  return ok_status();
}

Status create_dir_all(const std::string& path) {
  if (path.empty()) return os_error(ENOENT);
  struct stat st {};
  // An existing folder counts as success; an existing non-folder of the same name gives EEXIST.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ok_status() : Status(os_error(EEXIST));
  std::string up = parent(path);
  // Ancestors are made first through the recursion. For example, "a/b/c" makes "a", then "a/b",
  // then "a/b/c", each one synced into its parent.
  if (!up.empty() && up != path) VELTRIX_TRY(create_dir_all(up));
  if (int e = mutation()) return os_error(e);
  if (::mkdir(path.c_str(), 0777) != 0) {
    int e = errno;
    // Another process making the same folder between stat and mkdir is not a failure.
    if (e == EEXIST && is_dir(path)) return ok_status();
    return os_error(e);
  }
  // A file synced into a folder whose own entry is lost is lost with it (a journal's backups).
  if (int e = sync_folder(up)) return os_error(e);
  return ok_status();
}

Status create_dir(const std::string& path, mode_t mode) {
  if (int e = mutation()) return os_error(e);
  if (::mkdir(path.c_str(), mode) != 0) return os_error(errno);
  if (int e = sync_folder(parent(path))) return os_error(e);
  return ok_status();
}

Result<std::string> create_temp_dir(const std::string& pattern) {
  std::string path = pattern;
  if (int e = mutation()) return os_error(e);
  // mkdtemp fills the trailing XXXXXX of the pattern in place, so the pattern must end with them.
  if (!::mkdtemp(path.data())) return os_error(errno);
  if (int e = sync_folder(parent(path))) {
    // Its name is known to no caller: it would stay for good.
    ::rmdir(path.c_str());
    return os_error(e);
  }
  return path;
}

Status create_new_file(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string tmp = temp_name_beside(path);
  if (int e = mutation()) return os_error(e);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  Status st = write_all(fd, bytes);
  // fchmod, not the creation mode: the umask must not take the execute bits away.
  if (st.ok() && ::fchmod(fd, mode) != 0) st = os_error(errno);
  if (st.ok() && ::fsync(fd) != 0) st = os_error(errno);
  if (::close(fd) != 0 && st.ok()) st = os_error(errno);
  if (st.ok())
    if (int e = mutation()) st = os_error(e);
  // Unlike rename, link fails with EEXIST when path already exists, so an existing file is never
  // replaced. The temp name is unlinked on every path, leaving only the new name.
  if (st.ok() && ::link(tmp.c_str(), path.c_str()) != 0) st = os_error(errno);
  ::unlink(tmp.c_str());
  // As in write_atomic: the file stands, but may not outlive a power cut.
  if (st.ok())
    if (int e = sync_folder(parent(path))) st = os_error(e);
  return st;
}

Result<int> open_for_write(const std::string& path, int flags) {
  // Only an open that can make or empty a file changes the disk.
  if (flags & (O_CREAT | O_TRUNC))
    if (int e = mutation()) return os_error(e);
  // The 0666 mode matters only together with O_CREAT, and it is reduced by the umask.
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  return fd;
}

Status set_mode(const std::string& path, mode_t mode) {
  if (int e = mutation()) return os_error(e);
  if (::chmod(path.c_str(), mode) != 0) return os_error(errno);
  return ok_status();
}

Status for_each_entry(const std::string& path,
                      const std::function<void(const char* name, unsigned char type)>& on_entry) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return os_error(errno);
  for (;;) {
    // errno is cleared first because readdir answers null both at the end and on an error; only
    // errno tells the two apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      // A listing cut short by a read error is no listing.
      int err = errno;
      ::closedir(dir);
      return err == 0 ? ok_status() : Status(os_error(err));
    }
    std::string_view name = e->d_name;
    // The name pointer lasts only until the next readdir, so on_entry must copy anything it keeps.
    if (name != "." && name != "..") on_entry(e->d_name, e->d_type);
  }
}

Result<std::vector<std::string>> list_dir(const std::string& path) {
  std::vector<std::string> names;
  VELTRIX_TRY(for_each_entry(path, [&](const char* name, unsigned char) { names.emplace_back(name); }));
  return names;
}

std::optional<uint64_t> modified_time(const std::string& path) {
  struct stat st {};
  // Both a stat failure and a time before the epoch give none.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

namespace {

// In OnError::keep_going every entry is tried and the folder's own removal too (it may have
// emptied meanwhile); the first failure is answered.
Status remove_at(int dirfd, const char* name, OnError on_error) {
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW, a link to a folder is unlinked as an entry, and its target's
  // contents are never touched.
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (int e = mutation()) return os_error(e);
    if (::unlinkat(dirfd, name, 0) != 0) return os_error(errno);
    return ok_status();
  }
  Status result;
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    result = os_error(errno);
    if (fd >= 0) ::close(fd);
    if (on_error == OnError::stop) return result;
  } else {
    // All names are gathered before any removal, so the listing is never read while entries vanish
    // from it.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    for (const auto& n : names) {
      Status child = remove_at(::dirfd(dir), n.c_str(), on_error);
      if (child.ok()) continue;
      if (result.ok()) result = std::move(child);
      if (on_error == OnError::stop) break;
    }
    ::closedir(dir);
    if (!result.ok() && on_error == OnError::stop) return result;
  }
  // After a failure in keep_going, that first failure is still the answer even when the folder
  // itself is then removed.
  if (int e = mutation()) return result.ok() ? Status(os_error(e)) : result;
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && result.ok()) return os_error(errno);
  return result;
}

}  // namespace

Status remove_all(const std::string& path, OnError on_error) { return remove_at(AT_FDCWD, path.c_str(), on_error); }

Status remove_all_at(int dir_fd, const char* name, OnError on_error) { return remove_at(dir_fd, name, on_error); }

Status copy_file(const std::string& from, const std::string& to) {
  auto bytes = read_bytes(from);
  if (!bytes.ok()) return std::move(bytes).take_error();
  struct stat st {};
  // The mode is read from the source after its bytes. write_atomic keeps an existing target's
  // mode, so the chmod afterwards is what copies the source's permission bits.
  if (::stat(from.c_str(), &st) != 0) return os_error(errno);
  VELTRIX_TRY(write_atomic(to, *bytes));
  if (int e = mutation()) return os_error(e);
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return os_error(errno);
  return ok_status();
}

Status rename(const std::string& from, const std::string& to, int* err) {
  int e = mutation();
  // As in write_atomic: the move is made, but may not outlive a power cut. Both folders, since
  // the old name may come back as well as the new one go.
  if (e == 0) e = ::rename(from.c_str(), to.c_str()) == 0 ? sync_folders(from, to) : errno;
  // err, when given, receives the raw errno value (0 on success), so a caller can test the code
  // without parsing text.
  if (err) *err = e;
  return e == 0 ? ok_status() : Status(os_error(e));
}

Status remove_file(const std::string& path) {
  if (int e = mutation()) return os_error(e);
  // A file that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return ok_status();
}

Status remove_empty_dir(const std::string& path) {
  if (int e = mutation()) return os_error(e);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return ok_status();
}

bool lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

Result<std::string> link_target(const std::string& path) {
  std::string link(PATH_MAX, '\0');
  // readlink adds no terminator, so the string is cut to the byte count it answers.
  ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
  if (n < 0) return os_error(errno);
  link.resize(static_cast<size_t>(n));
  return link;
}

// Notes every entry it makes, so a failed copy can take them away again.
Status copy_tree_noting(const std::string& from, const std::string& to, std::vector<std::string>& made) {
  // to is noted as made only when nothing stood there before, so a failed copy never removes a
  // folder the caller already had.
  bool existed = lexists(to);
  if (auto st = create_dir_all(to); !st.ok()) return make_error("Failed to create " + to + ": " + st.error());
  if (!existed) made.push_back(to);
  auto names = list_dir(from);
  if (!names.ok()) return make_error("Failed to list " + from + ": " + names.error());
  for (const auto& name : *names) {
    std::string src = join(from, name), dst = join(to, name);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) return make_error("Failed to copy " + src + ": " + os_error_text(errno));
    // Kinds are told apart by lstat. Links are recreated as links with the same target text rather
    // than followed, and other kinds such as FIFOs are skipped.
    if (S_ISDIR(st.st_mode)) {
      VELTRIX_TRY(copy_tree_noting(src, dst, made));
    } else if (S_ISLNK(st.st_mode)) {
      auto link = link_target(src);
      if (!link.ok()) return make_error("Failed to copy " + src + ": " + link.error());
      if (int e = mutation()) return make_error("Failed to copy " + src + " to " + dst + ": " + os_error_text(e));
      if (::symlink(link->c_str(), dst.c_str()) != 0)
        return make_error("Failed to copy " + src + " to " + dst + ": " + os_error_text(errno));
      made.push_back(dst);
    } else if (S_ISREG(st.st_mode)) {
      bool had = lexists(dst);
      if (auto c = copy_file(src, dst); !c.ok())
        return make_error("Failed to copy " + src + " to " + dst + ": " + c.error());
      if (!had) made.push_back(dst);
    }
  }
  // No file's sync covers the folders and links made here, and the source may be removed as soon
  // as the copy stands complete.
  if (int e = sync_folder(to)) return make_error("Failed to copy " + from + " to " + to + ": " + os_error_text(e));
  return ok_status();
}

}  // namespace

Status copy_tree(const std::string& from, const std::string& to) {
  std::vector<std::string> made;
  Status st = copy_tree_noting(from, to, made);
  if (!st.ok())
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)::remove(it->c_str());
  return st;
}

// Whether every entry under part has an equal entry under whole: the same kind, the same link
// text, the same bytes. whole may hold more entries. Entries of other kinds match on kind alone.
bool tree_within(const std::string& part, const std::string& whole) {
  struct stat a {
  }, b{};
  if (::lstat(part.c_str(), &a) != 0 || ::lstat(whole.c_str(), &b) != 0) return false;
  if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)) return false;
  if (S_ISLNK(a.st_mode)) {
    auto x = link_target(part), y = link_target(whole);
    return x.ok() && y.ok() && *x == *y;
  }
  if (S_ISREG(a.st_mode)) {
    auto x = read_bytes(part), y = read_bytes(whole);
    return x.ok() && y.ok() && *x == *y;
  }
  if (!S_ISDIR(a.st_mode)) return true;
  auto names = list_dir(part);
  if (!names.ok()) return false;
  return std::all_of(names->begin(), names->end(),
                     [&](const std::string& n) { return tree_within(join(part, n), join(whole, n)); });
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::optional<std::string> real_target(const std::string& path) {
  // A link that resolves is answered with its full target. A dangling link falls through to the
  // walk up through its ancestors.
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
    if (auto r = real_path(path)) return r;
  // The part that does not exist yet is appended as written; a ".." in it could climb anywhere.
  std::vector<std::string> rest;
  std::string dir = parent(path);
  std::string name = file_name(path);
  if (name.empty()) return std::nullopt;
  rest.push_back(name);
  // Climbs until some ancestor resolves. For "/a/b/new/x.md" with only /a/b existing, rest becomes
  // {"x.md", "new"}, and the result is realpath("/a/b") + "/new/x.md".
  for (;;) {
    if (dir.empty()) dir = ".";
    if (auto r = real_path(dir)) {
      std::string out = *r;
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        if (*it == "..") return std::nullopt;
        if (*it == ".") continue;
        out = join(out, *it);
      }
      return out;
    }
    std::string up = parent(dir);
    std::string n = file_name(dir);
    // Reaching the root, or a "." or ".." component, without finding a resolvable ancestor gives
    // none.
    if (up == dir || n.empty()) return std::nullopt;
    rest.push_back(n);
    dir = up;
  }
}

bool lies_within(std::string_view root, std::string_view path) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (!text::starts_with(path, root)) return false;
  if (path.size() == root.size()) return true;
  return root == "/" || path[root.size()] == '/';
}

std::optional<std::string> lossy_alias(const std::string& path) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  // A path that does not contain kReplacement is answered at once, without listing any folder.
  if (path.find(kReplacement) == std::string::npos) return std::nullopt;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string_view name(path.data() + start, end - start);
    if (name.find(kReplacement) != std::string_view::npos) {
      // This is the folder holding the current component: "." for the first component of a
      // relative path, "/" for one right under the root, and otherwise the path up to the slash
      // before it.
      std::string dir = start == 0 ? "." : (start == 1 ? "/" : path.substr(0, start - 1));
      bool doubt = false;
      (void)for_each_entry(dir, [&](const char* raw, unsigned char) {
        std::string_view r = raw;
        // An entry counts only when its raw name is not valid UTF-8 and its lossy form still
        // equals this component, so two different names would read the same.
        if (!doubt && !text::is_valid_utf8(r) && text::lossy_utf8(r) == name) doubt = true;
      });
      if (doubt) return std::string(name);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return std::nullopt;
}

std::string lossy_alias_text(const std::string& name) {
  return "\"" + name + "\" also names an entry whose name is not valid UTF-8";
}

std::string join(std::string_view a, std::string_view b) {
  // join("a", "b") and join("a/", "b") both give "a/b", while an absolute b wins: join("a", "/b")
  // gives "/b".
  if (a.empty()) return std::string(b);
  if (!b.empty() && b.front() == '/') return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

std::string file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Trailing slashes are cut first, so "a/b/" gives "b", while "/", "." and ".." give an empty
  // name.
  if (name == "." || name == ".." || name == "/") return "";
  return std::string(name);
}

std::string parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // For example, "a.md" gives an empty parent, "/a" gives "/", and "a/b//" gives "a".
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string current_dir() {
  std::string buf(PATH_MAX, '\0');
  if (!::getcwd(buf.data(), buf.size())) return "";
  // The buffer is cut back to the terminated string that getcwd wrote. An error, such as a path
  // that is too long, gives an empty string.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

namespace {

std::string password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 when there is no fixed limit; 16384 bytes are used then.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* found = nullptr;
  // On ERANGE the buffer doubles and the lookup is retried, up to 1 MiB. No entry, or any other
  // error, leaves found null and gives an empty string.
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

std::atomic<PasswordHomeLookup> password_lookup{nullptr};

}  // namespace

void set_password_home_lookup(PasswordHomeLookup lookup) { password_lookup = lookup; }

std::string home_dir() {
  const char* h = std::getenv("HOME");
  // A HOME that is set but empty is passed over. After that, a lookup set by
  // set_password_home_lookup, if there is one, takes the place of the password database.
  if (h && *h) return std::string(h);
  PasswordHomeLookup lookup = password_lookup.load();
  return lookup ? lookup() : password_home();
}

}  // namespace veltrix::fs
