// File-system helpers with the error texts the page shows: "<message> (os error N)" for OS
// failures, "stream did not contain valid UTF-8" for text that is not UTF-8. Whole-file writes
// are atomic: a temporary file in the same folder, synced, then renamed over the target.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace veltrix::fs {

// "No such file or directory (os error 2)".
std::string os_error_text(int err);
Error os_error(int err);

// The largest file any whole-file reader takes: a project's own texts are far smaller, and a file
// without end (a link to a device) must not exhaust memory.
inline constexpr uint64_t kMaxReadBytes = 64ull << 20;
// "<path> is larger than 64 MiB; it is not read".
Error too_large(const std::string& path);

// The refusal of what a project holds where the app keeps a file or folder of its own (its
// `.veltrix/` folders, the search index): "Refusing to use <path>: it is a symbolic link, <and_why>",
// or "it is not a folder" (`folder`) / "it is not a file" for another kind of entry in `found`
// (a stat(2) mode). What it names is neither followed nor removed.
Error refusing_to_use(const std::string& path, mode_t found, bool folder, std::string_view and_why);

// Reads a whole regular file. A FIFO, socket or device is refused ("Invalid argument (os error
// 22)") rather than waited on or read without end, and a file above kMaxReadBytes is refused
// with too_large.
Result<std::string> read_bytes(const std::string& path);
// Reads a whole file that must be UTF-8.
Result<std::string> read_text(const std::string& path);

// The steps every whole-file reader shares. open_for_read opens `name` (relative to `dir_fd`)
// non-blocking, so a FIFO with no writer returns at once, and fills `st` from the descriptor; the
// caller decides which kinds of file it reads and closes the descriptor. read_to_end appends all
// that is left to `out`, retrying interrupted reads; the descriptor stays open.
// read_to_end stops with too_large(`path`) once more than kMaxReadBytes arrive (a file that grows
// while it is read).
Result<int> open_for_read(int dir_fd, const char* name, struct stat& st);
Status read_to_end(int fd, const struct stat& st, std::string& out, const std::string& path);

// Writes the whole file atomically; an existing file keeps its mode, a new one gets 0644
// (less the umask). An existing file we may not write is refused with the OS's error.
Status write_atomic(const std::string& path, std::string_view bytes);

// Creates a folder and all missing parents; a non-folder in the way is EEXIST.
Status create_dir_all(const std::string& path);
// Creates one folder with `mode` (less the umask); one that exists already is EEXIST.
Status create_dir(const std::string& path, mode_t mode);
// Creates a new folder from a mkdtemp(3) pattern ending in "XXXXXX" and answers its path.
Result<std::string> create_temp_dir(const std::string& pattern);
// Writes a new file at `path` whole, or fails: a temp file beside it gets the bytes and `mode`
// (not less the umask), then takes the name with link(2), which neither follows nor replaces
// anything that appeared at the path meanwhile. No partly written file is ever left at the path.
Status create_new_file(const std::string& path, std::string_view bytes, mode_t mode);
// Opens `path` for writing (O_WRONLY and O_CLOEXEC added to `flags`), a new file 0666 less the
// umask; the caller writes with write_all and closes it.
Result<int> open_for_write(const std::string& path, int flags);
// Writes all of `bytes`, retrying interrupted writes.
Status write_all(int fd, std::string_view bytes);
// chmod(2), links followed.
Status set_mode(const std::string& path, mode_t mode);

// Metadata with links followed.
bool exists(const std::string& path);
bool is_dir(const std::string& path);
bool is_file(const std::string& path);
// Whether the path itself is a symbolic link (not followed).
bool is_link(const std::string& path);

// Names in a folder, in the file system's order, without "." and "..". The names are the raw
// bytes; callers convert them to text with lossy UTF-8 where they show them.
Result<std::vector<std::string>> list_dir(const std::string& path);
// The same walk over a listing for callers that want the type hint too: `on_entry` gets each
// name with the listing's DT_* hint.
Status for_each_entry(const std::string& path,
                      const std::function<void(const char* name, unsigned char type)>& on_entry);

// Modification time in whole seconds since the epoch (links followed); none when it cannot be
// read or lies before the epoch.
std::optional<uint64_t> modified_time(const std::string& path);

// How remove_all meets a failure: it stops at the first, or it goes on removing all it can
// (best effort) and answers the first failure once it is done.
enum class OnError { stop, keep_going };
// Removes a file, or a folder with all its content. Symbolic links are removed, never followed:
// a folder's entries are reached through descriptors opened with O_NOFOLLOW.
Status remove_all(const std::string& path, OnError on_error = OnError::stop);
// The same for the entry `name` of the folder open at `dir_fd`, so that nothing above it is
// resolved again.
Status remove_all_at(int dir_fd, const char* name, OnError on_error = OnError::stop);

// Copies a file's bytes and permission bits, following a link at the source; replaces the
// target (atomically).
Status copy_file(const std::string& from, const std::string& to);

// One rename(2): atomic within a file system, EXDEV across two. `err` gets the OS's code.
Status rename(const std::string& from, const std::string& to, int* err = nullptr);
// Removes a file or link; a missing one is no failure.
Status remove_file(const std::string& path);
// Removes a folder only when it is empty (ENOTEMPTY otherwise); a missing one is no failure.
Status remove_empty_dir(const std::string& path);
// Copies a folder: links as links; FIFOs, sockets and devices hold no content and are skipped.
// A failed copy removes what it made, so no partial folder is taken for a finished one; each
// folder of the copy is synced once it holds all its entries.
Status copy_tree(const std::string& from, const std::string& to);
// Whether every entry below `part` stands the same below `whole` (files byte for byte, links
// with the same target, folders as folders): `part` is `whole` or a copy of it partly removed.
bool tree_within(const std::string& part, const std::string& whole);
// Whether anything stands at the path, a dangling link included.
bool lexists(const std::string& path);

// Every call above that changes the disk passes one or more of these points first, and so does
// every call of the project's disk handle. A test can make the Nth point end the process at once,
// as a crash there would, or make it fail with an error the disk gives (EIO, ENOSPC) while the
// process goes on, to prove that each state on the way can be recovered from. 0 (the default)
// never ends or fails anything; each call replaces the other's setting.
namespace fault {
inline constexpr int kCrashExitCode = 86;
void crash_at(uint64_t n);
void fail_at(uint64_t n, int err);
// The points passed since the last crash_at or fail_at.
uint64_t passed();
// Passes one point: ends the process at the crash point; answers the error the call must fail
// with at the fail point, 0 otherwise.
int point();
}  // namespace fault

// Every rename and link into place (write_atomic, create_new_file, rename, and so the last step
// of a folder moved by copy) and every folder made then syncs the folder(s) it changed, and
// answers a sync's failure even though the new name stands. Tests stand in for the sync
// (nullptr: fsync(2)); the function gets the open folder and its path and answers 0 or the error.
using FolderSync = int (*)(int fd, const std::string& path);
void set_folder_sync(FolderSync sync);
// The same sync for a folder the caller holds open (any descriptor of it, O_PATH too), for the
// project's disk handle: a fault point, then the sync, answered as above. `path` names the folder.
Status sync_folder_at(int dirfd, const std::string& path);

// The real path of an existing file or folder, links resolved; none when it cannot be resolved.
std::optional<std::string> real_path(const std::string& path);
// Where a write, replacement, removal or move of `path` really lands: the target itself resolved
// when it is a link that resolves, otherwise its parent resolved (or, for folders still to be
// made, the nearest existing ancestor) joined with the rest of the path. None when no ancestor
// resolves or the part still to be made climbs with "..".
std::optional<std::string> real_target(const std::string& path);
// Whether the real path `path` is `root` or lies below it (both already resolved).
bool lies_within(std::string_view root, std::string_view path);

// Listings show a name that is not valid UTF-8 under its lossy form, so a path coming back from
// the page may hold a component that stands for such a name as well as for a folder literally so
// named. Answers the first component of `path` holding U+FFFD whose folder also holds a name that
// is not valid UTF-8 and reads so; none when there is no such doubt.
std::optional<std::string> lossy_alias(const std::string& path);
// "\"<name>\" also names an entry whose name is not valid UTF-8".
std::string lossy_alias_text(const std::string& name);

std::string join(std::string_view a, std::string_view b);
std::string file_name(std::string_view path);
std::string parent(std::string_view path);

// The current folder, or empty if it cannot be determined.
std::string current_dir();
// $HOME; when it is unset or empty, this user's entry in the password database; or empty when
// the system has none.
std::string home_dir();

// Tests stand in for the password database (nullptr: the real one), so that no test reaches the
// real home folder of the user running it.
using PasswordHomeLookup = std::string (*)();
void set_password_home_lookup(PasswordHomeLookup lookup);

}  // namespace veltrix::fs
