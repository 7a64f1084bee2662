// The file-system watcher: a recursive watch of one folder over inotify, delivering events on its
// own thread. What it reports, in the words of the index that listens:
//   - a file closed after writing: modify;
//   - a file or folder moved in, a folder created: create, with every file already inside it
//     (new folders are watched and walked, so files written before the watch took hold count);
//   - a file deleted or moved out: remove; a folder deleted or moved out: remove with `folder`;
//   - a move inside the tree (paired by its cookie): remove of the old path, then create of the new;
//   - the watched folder itself deleted or moved away: remove with `folder`; created again later:
//     create, and it is watched again;
//   - the kernel's queue overflowed: other with `rescan`, after the whole tree was watched anew.
// Opening or reading files is never reported. Linked folders below the top are not followed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace veltrix::watch {

enum class EventKind { any, access, create, modify, remove, other };

struct Event {
  EventKind kind = EventKind::other;
  std::vector<std::string> paths;  // absolute when the watched folder was given absolute
  bool folder = false;             // remove: the paths are folders, gone with all they held
  bool rescan = false;             // other: events were lost; read the whole tree again
};

using Handler = std::function<void(const Result<Event>& event)>;

class Watcher {
 public:
  // Fails with the OS's error text when no inotify instance can be had.
  static Result<std::unique_ptr<Watcher>> create(Handler handler);
  // Watches the folder and everything below it and starts delivering. One folder per watcher.
  Status watch_recursive(const std::string& dir);
  // Ends the event stream: once this returns, the handler is not running and will not run again.
  ~Watcher();

  struct Impl;

 private:
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrix::watch
