// Every write, replacement, removal and move a project command makes goes through here: the real
// location of the target (its parent resolved, and the target itself when it is a link) must lie
// inside the project's real root, or nothing is touched and the answer is
// "Refusing to change <path>: it lies outside the project <root>". A cloned project's links and
// records then cannot make the app change files elsewhere; links that stay inside keep working.
// A path whose name could stand for an entry whose name is not valid UTF-8 is refused too
// ("Refusing to change <path>: "<name>" also names an entry whose name is not valid UTF-8").
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace veltrix::commands::project::confine {

// Whether the operation goes through a link at the target (a write) or acts on the link itself
// (a removal, which never follows one).
enum class AtLink { follow, itself };

// Success when `path` may be changed on behalf of the project at `root`.
Status check(const std::string& root, const std::string& path, AtLink at_link = AtLink::follow);

// The file-system operations of util/fs, each checked first.
Status write(const std::string& root, const std::string& path, std::string_view bytes);
Status create_dirs(const std::string& root, const std::string& path);
Status remove_all(const std::string& root, const std::string& path);
// Removes a file (or link); a missing one is no failure.
Status unlink(const std::string& root, const std::string& path);
Status copy_file(const std::string& root, const std::string& from, const std::string& to);

// A project's disk: every change made through it is checked first, so no call site can forget
// to. Paths are absolute (the root joined with the rest).
class Disk {
 public:
  explicit Disk(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const;

  Status write(const std::string& path, std::string_view bytes) const;
  Status create_dirs(const std::string& path) const;
  Status remove_all(const std::string& path) const;
  Status remove_file(const std::string& path) const;
  Status remove_empty_dir(const std::string& path) const;
  Status rename(const std::string& from, const std::string& to) const;
  Status copy_file(const std::string& from, const std::string& to) const;
  // Renames `from` to `to`. When a rename cannot (another file system, or not permitted), the
  // folder is copied to `staging` (beside `to`), renamed into place only once complete, and the
  // source is removed only after that: a stop at any point leaves either the source whole or
  // the target whole.
  Status move_tree(const std::string& from, const std::string& to, const std::string& staging) const;

 private:
  std::string root_;
};

// The project a lone file path belongs to: the nearest folder above it that holds an `openspec`
// folder; empty when there is none.
std::string project_of(const std::string& file_path);

}  // namespace veltrix::commands::project::confine
