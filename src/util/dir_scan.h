// What the folder scans (index synchronisation, the search fallback, the watcher's walk) share:
// directory listings in the file system's order, a guard against symbolic-link cycles, and a
// whole-file read that never blocks on a FIFO or a device and takes the file's time from the
// descriptor it reads, so the content is never older than the time stored with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace veltrix::fs {

struct FileText {
  std::string text;
  int64_t modified = 0;  // whole seconds since the Unix epoch
};

// A regular file read whole as UTF-8 (links followed). Anything else (a folder, a FIFO, a device)
// fails without being read; so does a modification time before the epoch.
Result<FileText> read_regular_text(const std::string& path);

struct DirEntry {
  std::string name;
  unsigned char type;  // the listing's own type hint (DT_*), DT_UNKNOWN when it gives none
};

// As read_regular_text, for the entry `name` of the open folder `dir_fd`.
Result<FileText> read_regular_text_at(int dir_fd, const char* name);

// Depth-first walk of the tree below `dir` (which must be a folder) in listing order: every
// entry that is not a folder (links followed) goes to `on_file` with its path, name and the open
// folder it lies in, a linked file only when its target lies inside the bound; folders are
// entered at once, a linked folder only as VisitedFolders allows (`bound` empty: `dir` itself
// bounds the walk).
// Folders that cannot be opened are skipped. Works on open folder descriptors, so no path is
// looked up twice.
void walk_tree(const std::string& dir,
               const std::function<void(const std::string& path, const std::string& name, int dir_fd)>& on_file,
               const std::string& bound = "");

// The entries of a folder in listing order, "." and ".." left out; none when it cannot be opened.
std::optional<std::vector<DirEntry>> list_entries(const std::string& dir);

// Whether `path` is a link (of its last component) whose target does not really lie inside the
// folder `bound`: such a file is not the project's own and is never read by a scan.
bool link_leads_outside(const std::string& path, std::string_view bound);

// Whether the entry at `path` is a folder, links followed; asks the file system only when the
// listing's hint cannot tell (a link, or no hint).
bool entry_is_dir(const std::string& path, const DirEntry& entry);

// The text after the last dot of a file name; none for a name without a dot or whose only dot
// leads (".md").
std::optional<std::string_view> extension(std::string_view name);

// The folders of a walk by device and inode: those being walked (innermost last) and, for the
// whole walk, those entered through a link. A link is followed only to a folder that is not being
// walked, that no link led to before, and that really lies inside the bound. A folder is then
// walked at most once in its own place and once through a link: link cycles end, and folders
// holding many links to the same folder cost no more than one, while a linked folder of an
// ordinary project is still taken in its link's place.
class VisitedFolders {
 public:
  // `bounds`: the folders (resolved here) a linked folder must really lie in, one of them.
  explicit VisitedFolders(const std::vector<std::string>& bounds);
  explicit VisitedFolders(const std::string& bound) : VisitedFolders(std::vector<std::string>{bound}) {}
  // Whether to enter the folder at `dir`, reached through a link when `through_link`; when it
  // answers true the folder is being walked until leave().
  bool enter(const std::string& dir, bool through_link);
  // As enter, telling a link by looking at `dir` itself.
  bool enter(const std::string& dir);
  void leave() { chain_.pop_back(); }
  // Whether a file of the walk may be read: one reached through a link (when `through_link`)
  // only when its target really lies inside a bound.
  bool admits_file(const std::string& path, bool through_link) const;

 private:
  std::vector<std::string> bounds_;
  std::vector<std::pair<dev_t, ino_t>> chain_;
  std::set<std::pair<dev_t, ino_t>> linked_;
};

// The folders being walked, innermost last, identified by device and inode. A folder already on
// the chain is reached again through a link and is not entered.
class FolderChain {
 public:
  // False when the folder is already on the chain or cannot be identified; otherwise pushes it.
  bool enter(const std::string& dir);
  void leave() { ids_.pop_back(); }

 private:
  std::vector<std::pair<dev_t, ino_t>> ids_;
};

}  // namespace veltrix::fs
