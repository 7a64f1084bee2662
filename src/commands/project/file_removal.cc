#include "commands/project/file_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands/project/confine.h"

namespace veltrix::commands::project {

namespace {

// Empties the folder open at `dir_fd` (which it closes), never crossing a link.
void empty_folder(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int fd = ::dirfd(dir);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) empty_folder(child);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

void remove_path_no_follow(const std::string& root, const std::string& path) {
  if (!confine::check(root, path, confine::AtLink::itself).ok()) return;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0) return;
  if (S_ISLNK(lst.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && (S_ISDIR(target.st_mode) || S_ISREG(target.st_mode)))
      ::unlink(path.c_str());
    return;
  }
  if (S_ISDIR(lst.st_mode)) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) empty_folder(fd);
    ::rmdir(path.c_str());
  } else if (S_ISREG(lst.st_mode)) {
    ::unlink(path.c_str());
  }
}

}  // namespace veltrix::commands::project
