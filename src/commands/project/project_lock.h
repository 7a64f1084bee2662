// The project's lock: archive, unarchive, both deletes and the recovery they run first hold it
// exclusively for their whole run, so a second window, the terminal driver or a script never
// takes a journal that is still being written for an interrupted one. It is an flock(2) on the
// project folder itself, released by the kernel when the holder ends, so a crash leaves no stale
// lock and taking it writes nothing.
// Memo, context and agent writes take no lock. Each file they write is replaced atomically, but
// not all together: a memo save writes `.gitignore` then `.veltrix/todos.json`, an agent install
// its root file (CLAUDE.md, ...) then each command file. None writes a file the locked commands
// write, move or restore, but `.gitignore`, where both only add the same `.veltrix/` line (so
// either order gives the same text), and recovery touches only the journals, snapshots and
// set-aside folders below `.veltrix/`: a concurrent archive meets each such file old or new.
// A change listing writes a change's start record only under the lock taken shared, without
// waiting (try_shared): between an unarchive's move and its putting back of the record it would
// otherwise pin today's commit in place of the change's own.
//
// Taking it also checks that the app's own folders below `.veltrix/` are real folders: a link
// there (one that came with a copied or unpacked project) would turn recovery's moves and
// removals against the files it points to, so it is refused and named, never followed or moved.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "util/result.h"

namespace veltrix::commands::project {

// "Another archive or unarchive of this project is running; try again when it has finished."
extern const char* const kProjectBusyText;

class ProjectLock {
 public:
  // Waits up to the wait limit for the lock; answers kProjectBusyText when another holder keeps
  // it, or the refusal naming a link or other entry in place of one of the app's folders.
  static Result<ProjectLock> acquire(const std::string& project_root);

  ProjectLock(ProjectLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ProjectLock& operator=(ProjectLock&&) = delete;
  ProjectLock(const ProjectLock&) = delete;
  ~ProjectLock();

  // The lock taken shared, at once or not at all: none while another holder keeps it exclusively
  // (or it cannot be taken), so the caller leaves what it would write for a later call. Checks
  // none of the app's folders: the caller's writes go through the disk handle.
  static std::optional<ProjectLock> try_shared(const std::string& project_root);

  // How long acquire waits for another holder (tests shorten it).
  static void set_wait_limit(std::chrono::milliseconds limit);

 private:
  explicit ProjectLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Success when none of the app's own folders below the project's `.veltrix/` (the folder itself,
// journal/, journal/archive/, journal/unarchive/, set-aside/, snapshots/, changes/) is anything but
// a real folder or absent; otherwise the refusal naming the first one that is.
Status check_own_folders(const std::string& project_root);

}  // namespace veltrix::commands::project
