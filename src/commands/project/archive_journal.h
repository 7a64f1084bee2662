// The journal that makes one archive or unarchive a single transaction, and the snapshot it
// leaves behind. Before its first change on disk an operation writes a journal folder: what it
// will write, move and remove, the original bytes of every file it writes (the snapshot) and a
// digest of each text it writes. The next archive, unarchive or delete finishes or undoes an
// interrupted operation from that folder alone, and changes a file only when its bytes are
// exactly those this app recorded writing. Layout, step order and why each stop is safe:
// docs/archive-journal.md.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/project/confine.h"
#include "util/result.h"

namespace veltrix::commands::project::journal {

inline constexpr const char* kFileName = "journal.json";
inline constexpr const char* kFormat = "veltrix-archive-journal/2";
// Written by earlier builds: bound to its folder's inode instead of sealed. Still honoured where
// it was written, and sealed anew the first time it is read there.
inline constexpr const char* kFormatV1 = "veltrix-archive-journal/1";
// The per-user secret every journal is sealed with, in the user's `~/.veltrix/`.
inline constexpr const char* kKeyFileName = "journal.key";

enum class Operation { archive, unarchive };

// One file the archive writes: a main spec or the change's tasks.md.
struct Entry {
  std::string capability;              // empty for tasks.md
  std::string path;                    // below the project root
  std::optional<std::string> backup;   // below the journal folder; none: the file did not exist
  std::optional<std::string> before;   // the backup's digest
  std::string written;                 // the digest of the text the archive writes
  std::vector<std::string> made_dirs;  // folders made for it, below the root, outermost first
};

struct Journal {
  std::string change_id;     // the active change's folder name
  std::string archive_name;  // the archived change's folder name
  std::vector<Entry> specs;
  std::optional<Entry> tasks;
  // The digest of the start-commit record the archive removes, kept in the folder as
  // kStartBackup; none when the change had no record.
  std::optional<std::string> start_before;
  // Read from a journal in the earlier form, which is sealed anew when next written.
  bool legacy = false;
  // Nothing to undo but the move: such a journal is dropped once the move is done.
  bool only_move() const { return specs.empty() && !tasks && !start_before; }
};

inline constexpr const char* kStartBackup = "start_record";

std::string digest_of(std::string_view bytes);

// The path of the per-user journal key (`<home>/.veltrix/journal.key`).
std::string key_path();

std::string change_dir(const std::string& project, const std::string& id);
std::string archive_dir(const std::string& project);
std::string archived_dir(const std::string& project, const std::string& name);
std::string specs_root(const std::string& project);
std::string snapshots_root(const std::string& project);
std::string snapshot_dir(const std::string& project, const std::string& name);
// `.veltrix/journal/<archive|unarchive>/<name>`: the operation is running (or was stopped).
std::string in_progress_dir(const std::string& project, Operation op, const std::string& name);

// Reads the journal of a folder; the error says why it is not one this app finished writing (a
// journal whose seal is not this user's is not: it came with the project or was made up).
Result<Journal> load(const std::string& folder, const std::string& project);
// load, and a journal in the earlier form is sealed anew in place, so that it stays this app's
// after the project is copied.
Result<Journal> open(const confine::Disk& disk, const std::string& folder);

// Writes the journal folder: a temporary folder is filled by `fill` (backups, created_specs.json;
// it completes the entries), gets the journal, and is renamed into place in one step. On failure
// the temporary folder goes and nothing else was changed.
Result<std::string> begin(const confine::Disk& disk, Operation op, Journal& j,
                          const std::function<Status(const std::string& folder)>& fill = {});

// What an operation or a recovery left to say: specs kept as the user changed them, folders set
// aside. Empty when all went as planned.
using Warnings = std::vector<std::string>;

// A spec entry's state now: as the archive wrote it, as it was before, or neither.
enum class State { written, original, changed };
State state_of(const Entry& e, const std::string& folder, const std::string& project);

// An archive whose move is not complete: puts back everything the journal wrote, removes the
// temporary files and folders it made, and drops the journal.
Warnings roll_back_archive(const confine::Disk& disk, const std::string& folder, const Journal& j);
// An archive whose move is complete: removes what is left of the source, the start record, and
// turns the journal folder into the snapshot (or drops it when there is none).
Warnings finish_archive(const confine::Disk& disk, const std::string& folder, const Journal& j);
// An unarchive whose move is complete: puts every spec, the tasks and the start-commit record
// back and drops the journal. One the disk fails to put back keeps the journal in place, for the
// next recovery to finish.
Warnings finish_unarchive(const confine::Disk& disk, const std::string& folder, const Journal& j);
// An unarchive whose move did not happen: the journal folder becomes the snapshot again.
Status cancel_unarchive(const confine::Disk& disk, const std::string& folder, const Journal& j);

// Moves a folder out of the way under `.veltrix/set-aside/<reason>/`; answers where it went.
Result<std::string> set_aside(const confine::Disk& disk, const std::string& folder, const std::string& reason);

// Whether this user's journal key can be read (or made): without it no journal is written and
// none is read, so the commands that need one refuse with its error first.
Status key_available();

// Finishes or undoes every interrupted archive and unarchive of the project. Never fails: what
// it cannot do is set aside and said. A link in place of one of the app's folders, or of a journal,
// is named and left alone. The caller holds the project's lock.
Warnings recover(const confine::Disk& disk);

}  // namespace veltrix::commands::project::journal
