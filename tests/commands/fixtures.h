// Fixtures for handler tests: a temporary folder, HOME pointed into it, small file helpers and
// a way to make a path refuse writes even when the tests run as root.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace veltrix::commands::testing {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/veltrix-cmd-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Points HOME at a folder for the scope's duration (nothing touches the real home).
class ScopedHome {
 public:
  explicit ScopedHome(std::optional<std::string> home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (home) ::setenv("HOME", home->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ~ScopedHome() {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Makes a file or folder refuse writes, undone at the end of the scope. Root ignores modes, so
// as root the inode is marked immutable instead; `ok()` is false where neither is possible.
class Unwritable {
 public:
  explicit Unwritable(std::string path) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      struct stat st{};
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

}  // namespace veltrix::commands::testing
