// What the folder scans (index synchronisation, the search fallback, the watcher's walk) share:
// directory listings in the file system's order, a guard against symbolic-link cycles, and a
// whole-file read that never blocks on a FIFO or a device and takes the file's time from the
// descriptor it reads, so the content is never older than the time stored with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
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

// The entry names of a folder in listing order, "." and ".." left out; none when it cannot be opened.
std::optional<std::vector<std::string>> list_dir(const std::string& dir);

// The text after the last dot of a file name; none for a name without a dot or whose only dot
// leads (".md").
std::optional<std::string_view> extension(std::string_view name);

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
