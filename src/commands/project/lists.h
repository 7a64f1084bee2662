// Lists of a project's main specs, active changes and archived changes, newest first, with
// task progress; listing changes also pins the commit at which each change was first seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/fs_path.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

struct SpecInfo {
  std::string id, path, name;
  std::optional<uint64_t> modified;
  // The requirements its spec.md holds, counted as the merge reads them; 0 when it cannot be read.
  uint64_t requirements = 0;
  json::Json to_json() const;
};

struct ChangeInfo {
  std::string id, path, name;
  std::optional<uint64_t> modified;
  bool has_proposal = false, has_tasks = false;
  uint64_t tasks_total = 0, tasks_done = 0;
  json::Json to_json() const;
};

struct ArchivedInfo {
  std::string id, path, name;
  // The local midnight of the date the name starts with ("2024-05-01-…"), else the folder's time.
  std::optional<uint64_t> archived_at;
  bool has_tasks = false;
  uint64_t tasks_total = 0, tasks_done = 0;
  json::Json to_json() const;
};

Result<std::vector<SpecInfo>> list_specs(const FsPath& project_path);
Result<std::vector<ChangeInfo>> list_changes(const FsPath& project_path);
Result<std::vector<ArchivedInfo>> list_archived(const FsPath& project_path);

// (total, done) of the "- [ ]" / "- [x]" task lines of a tasks file; (0, 0) when unreadable.
std::pair<uint64_t, uint64_t> count_tasks(const std::string& file);

// Where the commit at which a change was first seen is kept.
std::string start_commit_record_path(const std::string& project_path, const std::string& change_id);

}  // namespace veltrix::commands::project
