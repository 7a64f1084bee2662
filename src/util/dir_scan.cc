#include "util/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/fs.h"
#include "util/text.h"

namespace veltrix::fs {

Result<FileText> read_regular_text(const std::string& path) {
  // Non-blocking, so opening a FIFO with no writer returns at once; fstat then turns it away.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return os_error(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // The time is read before the content: a write in between makes the content newer than the
  // time, and the next change event stores it again, never the other way round.
  FileText out;
  out.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  bool before_epoch = st.st_mtim.tv_sec < 0;
  if (st.st_size > 0) out.text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return os_error(e);
    }
    if (n == 0) break;
    out.text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!text::is_valid_utf8(out.text)) return make_error("stream did not contain valid UTF-8");
  if (before_epoch) return make_error("second time provided was later than self");
  return out;
}

std::optional<std::vector<std::string>> list_dir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

std::optional<std::string_view> extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool FolderChain::enter(const std::string& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return false;
  for (const auto& [dev, ino] : ids_)
    if (dev == st.st_dev && ino == st.st_ino) return false;
  ids_.emplace_back(st.st_dev, st.st_ino);
  return true;
}

}  // namespace veltrix::fs
