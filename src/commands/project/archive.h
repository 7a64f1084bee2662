// Archiving a change (merge its delta specs into the main specs, stamp trace blocks, keep a
// snapshot, move the folder into the archive), its dry-run preview, and undoing or discarding
// changes: unarchive from the snapshot, delete an active or an archived change.
//
// Every delta is read, parsed, validated and merged in memory before anything is written; then
// each operation runs as one journalled transaction (archive_journal.h), so a failure or a stop
// at any point is undone or finished without touching what the user wrote since.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/project/ids.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

struct SpecUpdateInfo {
  std::string capability;
  bool exists = false;
  uint64_t added = 0, modified = 0, removed = 0, renamed = 0;
  json::Json to_json() const;
};

// A piece of the change's delta text the archive would leave unapplied, or of a main spec it
// would remove though the delta does not name it. `capability` is a misplaced delta spec's path
// when the piece is that whole file.
struct UnappliedInfo {
  std::string capability;
  std::optional<std::string> requirement;
  std::optional<std::string> scenario;
  std::string reason;
  json::Json to_json() const;
};

struct ArchivePreview {
  std::string change_id;
  std::vector<SpecUpdateInfo> spec_updates;
  uint64_t incomplete_tasks = 0;
  std::vector<std::string> warnings;
  bool has_delta_specs = false;
  // Every piece of text the archive would not apply; the page asks before it archives such a
  // change.
  std::vector<UnappliedInfo> unapplied;
  json::Json to_json() const;
};

// One requirement as the archive would leave it: `kind` "added", "modified", "removed" or
// "renamed"; `before` the main spec's block now, `after` the block exactly as the merged spec
// would hold it (without the trace block the archive stamps after it).
struct RequirementDiff {
  std::string kind;
  std::string name;
  std::optional<std::string> from;
  std::optional<std::string> before;
  std::optional<std::string> after;
  json::Json to_json() const;
};

struct CapabilityDiff {
  std::string capability;
  bool exists = false;
  std::vector<RequirementDiff> requirements;
  // The preview's warnings and the archive's refusals for this capability, as the preview words
  // them.
  std::vector<std::string> warnings;
  std::vector<std::string> refusals;
  json::Json to_json() const;
};

struct ChangeDiff {
  std::string change_id;
  std::vector<CapabilityDiff> capabilities;  // in the preview's order
  std::vector<std::string> warnings;         // about the change as a whole (misplaced delta specs)
  std::vector<UnappliedInfo> unapplied;      // as the preview lists them
  json::Json to_json() const;
};

struct ArchiveFullResult {
  std::string archived_id;
  std::vector<std::string> applied_specs;
  bool snapshot_created = false;
  uint64_t total_added = 0, total_modified = 0, total_removed = 0, total_renamed = 0;
  // What the recovery of an interrupted operation, run first, left to say; only present in the
  // answer when there is something.
  std::vector<std::string> warnings;
  json::Json to_json() const;
};

Result<ArchivePreview> preview_archive(const FsPath& project_path, const ChangeId& change_id);

// What the archive would write, requirement by requirement, computed by the same merge; reads
// only. Fails as the preview does.
Result<ChangeDiff> get_change_diff(const FsPath& project_path, const ChangeId& change_id);

// `date` is the local date ("%Y-%m-%d") the archive is stamped with; callers pass today's.
Result<ArchiveFullResult> archive_change_full(const FsPath& project_path, const ChangeId& change_id, bool skip_specs,
                                              bool mark_tasks_complete, const std::string& date);
// The command: stamped with today's local date.
Result<ArchiveFullResult> archive_change_full(const FsPath& project_path, const ChangeId& change_id, bool skip_specs,
                                              bool mark_tasks_complete);

bool can_unarchive(const FsPath& project_path, const ArchivedId& archived_id);
Result<std::string> unarchive_change(const FsPath& project_path, const ArchivedId& archived_id);
Status delete_change(const FsPath& project_path, const ChangeId& change_id);
Status delete_archived(const FsPath& project_path, const ArchivedId& archived_id);

// The change's start-commit record, trimmed; nothing when it cannot be read.
std::optional<std::string> get_change_starting_commit(const std::string& project_path, const std::string& change_id);
// The id an archived change gets back: its folder name without the first three hyphen parts.
std::string restored_change_id(const std::string& archived_id);
// Rename, or copy and remove across file systems (and when a rename is not permitted).
Status move_directory(const std::string& from, const std::string& to);
// Links are copied as links; FIFOs, sockets and devices are skipped. A failed copy removes what
// it made, so no partial folder is taken for a finished one; `to` must not exist yet.
Status copy_dir_recursive(const std::string& from, const std::string& to);

}  // namespace veltrix::commands::project
