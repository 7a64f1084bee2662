// The tests' one vocabulary for files on disk: a temporary folder tree made under /tmp and
// removed at the end of the test (TempTree: path, write, read, mkdir, exists, touch), the same
// whole-file helpers for absolute paths (write_file, read_file), HOME pointed into a tree, PATH
// set, a tree's listing with or without its bytes, git run in a tree, and a way to make a path
// refuse writes even when the tests run as root.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/fs.h"
#include "util/process.h"

namespace veltrix::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a file, making its folders.
inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class TempTree {
 public:
  TempTree() {
    char tmpl[] = "/tmp/veltrix-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  // In memory (/dev/shm) where there is such a folder, for tests that sync many small writes.
  struct InMemory {};
  explicit TempTree(InMemory) {
    char tmpl[] = "/dev/shm/veltrix-test-XXXXXX";
    char* made = ::mkdtemp(tmpl);
    if (made) {
      root_ = made;
    } else {
      char disk[] = "/tmp/veltrix-test-XXXXXX";
      root_ = ::mkdtemp(disk);
    }
  }
  ~TempTree() {
    std::error_code ec;  // a destructor must not throw
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes a file below the root, making its folders; answers its full path.
  std::string write(const std::string& rel, const std::string& content) const {
    std::string p = path(rel);
    write_file(p, content);
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  std::string read(const std::string& rel) const { return read_file(path(rel)); }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }
  // Sets a file's or folder's modification time (seconds since the epoch).
  void touch(const std::string& rel, time_t seconds) const {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
  }

 private:
  std::string root_;
};

// Points HOME at a folder for the scope's duration (nothing touches the real home).
class ScopedHome {
 public:
  // Without a home the password database has none either.
  explicit ScopedHome(std::optional<std::string> home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (home) ::setenv("HOME", home->c_str(), 1);
    else ::unsetenv("HOME");
    fs::set_password_home_lookup(+[] { return std::string(); });
  }
  ~ScopedHome() {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
    fs::set_password_home_lookup(nullptr);
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

// PATH for the scope's duration. Empty, no program can be found: for the stop-by-stop
// enumerations in folders that are no git repository, where git has nothing to tell and starting
// it for every stop would be most of their time.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

// Every file and folder under `dir`, relative, folders with a trailing slash.
inline std::set<std::string> tree(const std::string& dir) {
  std::set<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    out.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
  }
  return out;
}

// Every file under a folder, by relative path, with its bytes.
inline std::map<std::string, std::string> tree_of(const std::string& root) {
  namespace stdfs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!stdfs::exists(root)) return out;
  for (auto& e : stdfs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[stdfs::relative(e.path(), root).string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

// Everything below a folder: files by content, links by target (never followed), folders as
// "folder". Empty when the folder is not there.
inline std::map<std::string, std::string> entries_of(const std::string& root) {
  namespace stdfs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!stdfs::exists(root)) return out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = stdfs::relative(it->path(), root).string();
    if (it->is_symlink()) out[rel] = "link -> " + stdfs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "folder";
    else out[rel] = read_file(it->path().string());
  }
  return out;
}

// Runs git in `dir` with a fixed author, failing the test unless it succeeds.
inline void git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-c", "user.name=T", "-c", "user.email=t@example.com"});
  auto r = process::run(args, {.cwd = dir});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->exit_code, 0) << r->err;
}

// Makes a file or folder refuse writes, undone at the end of the scope. Root ignores modes, so
// as root the inode is marked immutable instead; `ok()` is false where neither is possible.
class Unwritable {
 public:
  explicit Unwritable(std::string path) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      struct stat st {};
      ::stat(path_.c_str(), &st);
      mode_ = st.st_mode & 07777;
      ok_ = ::chmod(path_.c_str(), S_ISDIR(st.st_mode) ? 0555 : 0444) == 0;
      return;
    }
    ok_ = set_immutable(true);
  }
  ~Unwritable() {
    if (!ok_) return;
    if (::geteuid() != 0) ::chmod(path_.c_str(), mode_);
    else set_immutable(false);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool ok() const { return ok_; }

 private:
  bool set_immutable(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  std::string path_;
  mode_t mode_ = 0;
  bool ok_ = false;
};

}  // namespace veltrix::testing
