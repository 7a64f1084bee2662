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
// A folder below the top that cannot be watched (the per-user watch limit is used up, typically)
// is read again every `rescan_every` instead, for as long as the watcher runs: files that
// appeared, changed (modification time or size) or went away since the last reading are reported
// as create, modify and remove, and the folder's own files as create when it first turns up.
// Events are handed over in bursts: everything read from the kernel's queue until it was empty,
// at most `burst` events at a time, in order.
#pragma once

#include <chrono>
#include <cstddef>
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
using BurstHandler = std::function<void(const Result<std::vector<Event>>& burst)>;

struct Options {
  size_t max_watches = 0;  // folders watched at most (0: as many as the kernel grants); for tests
  std::chrono::milliseconds rescan_every{2000};
  size_t burst = 1000;
};

class Watcher {
 public:
  // Fails with the OS's error text when no inotify instance can be had. The first form is called
  // once per event, the second once per burst.
  static Result<std::unique_ptr<Watcher>> create(Handler handler, Options options = {});
  static Result<std::unique_ptr<Watcher>> create_for_bursts(BurstHandler handler, Options options = {});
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
