#include "commands/project/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "commands/project/veltrix_dir.h"
#include "util/fs.h"

namespace veltrix::commands::project {

const char* const kProjectBusyText =
    "Another archive or unarchive of this project is running; try again when it has finished.";

namespace {

std::atomic<int64_t> wait_limit_ms{3000};

constexpr const char* kOwnFolders[] = {"",          "journal",   "journal/archive", "journal/unarchive",
                                       "set-aside", "snapshots", "changes"};

}  // namespace

Status check_own_folders(const std::string& project_root) {
  std::string base = veltrix_dir(project_root);
  for (const char* sub : kOwnFolders) {
    std::string path = *sub ? fs::join(base, sub) : base;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Nothing below a missing folder can be in the way.
      if (errno == ENOENT && !*sub) return ok_status();
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    return fs::refusing_to_use(path, st.st_mode, true,
                               "and the app keeps its journals and snapshots only in real folders of the project; "
                               "nothing was restored, removed or moved. Move it away and try again.");
  }
  return ok_status();
}

void ProjectLock::set_wait_limit(std::chrono::milliseconds limit) { wait_limit_ms = limit.count(); }

ProjectLock::~ProjectLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ProjectLock> ProjectLock::acquire(const std::string& project_root) {
  VELTRIX_TRY(check_own_folders(project_root));
  // The project folder itself carries the lock: every process that opens the project, by any
  // path, meets the same folder, and a command refused before its first write makes nothing.
  int fd = ::open(project_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No project there: nothing to guard, and the command answers that what it was asked for is
  // missing, as it would without a lock.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return ProjectLock(-1);
  if (fd < 0) return fs::os_error(errno);
  ProjectLock lock(fd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_limit_ms.load());
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fs::os_error(errno);
    if (std::chrono::steady_clock::now() >= deadline) return make_error(kProjectBusyText);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<ProjectLock> ProjectLock::try_shared(const std::string& project_root) {
  int fd = ::open(project_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ProjectLock lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return lock;
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace veltrix::commands::project
