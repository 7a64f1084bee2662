// Every write, replacement, removal and move a project command makes goes through here. The
// project's root is opened once, as a folder descriptor, and each change is made by a *at() call
// on a descriptor of the target's parent folder, opened beneath the root without following any
// link: nothing the project holds (a link, or a folder swapped for one while the command runs)
// can make the app change a file elsewhere, and no path is resolved twice. A path not under the
// root is refused with "Refusing to change <path>: it lies outside the project <root>", a link on
// the way with "Refusing to change <path>: <link> is a symbolic link, which is never followed for
// a change". A whole-file write follows a link at the file itself one hop, when its target lies
// beneath the root and is reached without a link (CLAUDE.md -> AGENTS.md is updated in place).
// A path whose name could stand for an entry whose name is not valid UTF-8 is refused too
// ("Refusing to change <path>: "<name>" also names an entry whose name is not valid UTF-8").
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "util/fs.h"
#include "util/result.h"

namespace veltrix::commands::project::confine {

// Whether the operation goes through a link at the target (a whole-file write) or acts on the
// link itself (a removal or rename, which never follows one).
enum class AtLink { follow, itself };

// Success when `path` may be changed on behalf of the project at `root` as things stand now:
// lets a command that changes several places refuse before the first change. The change itself
// is confined again by the disk handle, so a change of the disk in between cannot get past it.
Status check(const std::string& root, const std::string& path, AtLink at_link = AtLink::follow);

// The operations of the project's disk, one handle per call.
Status write(const std::string& root, const std::string& path, std::string_view bytes);
Status create_dirs(const std::string& root, const std::string& path);
Status remove_all(const std::string& root, const std::string& path);
// Removes a file (or link); a missing one is no failure.
Status unlink(const std::string& root, const std::string& path);
Status copy_file(const std::string& root, const std::string& from, const std::string& to);

// A project's disk: the root opened once, every change made beneath its descriptor. Paths are
// absolute (the root joined with the rest). A root that cannot be opened fails every change
// with the system's error, but create_dirs makes a missing root first.
class Disk {
 public:
  explicit Disk(std::string root);
  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const;

  Status check(const std::string& path, AtLink at_link = AtLink::follow) const;
  Status write(const std::string& path, std::string_view bytes) const;
  Status create_dirs(const std::string& path) const;
  // One folder with `mode` (less the umask); one that exists already is EEXIST.
  Status create_dir(const std::string& path, mode_t mode) const;
  // A new folder (mode 0700) from a pattern ending in "XXXXXX"; answers its path.
  Result<std::string> create_temp_dir(const std::string& pattern) const;
  // Opens a file for writing (O_WRONLY, O_CLOEXEC and O_NOFOLLOW added to `flags`), a new one
  // 0666 less the umask; the caller writes and closes it.
  Result<int> open_for_write(const std::string& path, int flags) const;
  // chmod(2) of the entry itself; a link is refused, not followed.
  Status set_mode(const std::string& path, mode_t mode) const;
  // Removes a file, or a folder with all it holds; links are removed, never followed.
  Status remove_all(const std::string& path, fs::OnError on_error = fs::OnError::stop) const;
  Status remove_file(const std::string& path) const;
  Status remove_empty_dir(const std::string& path) const;
  Status rename(const std::string& from, const std::string& to) const;
  // The source is read as any file is (a link at it followed); the target is written as by write.
  Status copy_file(const std::string& from, const std::string& to) const;
  // Renames `from` to `to`. When a rename cannot (another file system, or not permitted), the
  // folder is copied to `staging` (beside `to`), renamed into place only once complete, and the
  // source is removed only after that: a stop at any point leaves either the source whole or
  // the target whole.
  Status move_tree(const std::string& from, const std::string& to, const std::string& staging) const;
  // Copies a folder to `to`, which must not exist yet: links as links; FIFOs, sockets and
  // devices are skipped. A failed copy removes what it made.
  Status copy_tree(const std::string& from, const std::string& to) const;

  class Root;

 private:
  std::string root_;
  std::shared_ptr<Root> fd_;
};

// The project a lone file path belongs to: the nearest folder above it that holds an `openspec`
// folder; empty when there is none.
std::string project_of(const std::string& file_path);

// The nearest folder holding both paths' parents (lexically): the bound of a move or copy made on
// behalf of no project.
std::string common_folder(const std::string& a, const std::string& b);

namespace testing {
// Makes every handle open folders one component at a time, as on a kernel without openat2.
void walk_without_openat2(bool on);
}  // namespace testing

}  // namespace veltrix::commands::project::confine
