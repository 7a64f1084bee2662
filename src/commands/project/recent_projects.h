// The per-user list of opened project folders, `~/.veltrix/recent_projects.json`, shared by all
// projects. The page decides the order and the time stamps; the store keeps every starred entry
// and at most ten others, starred ones first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/fs_path.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

struct RecentProject {
  std::string path;
  std::optional<std::string> name;  // null: the page shows the folder name
  bool starred = false;
  std::string last_opened_at;  // ISO-8601 text made by the page, never parsed here

  json::Json to_json() const;
  static Result<RecentProject> from_json(const json::Json& v);
  bool operator==(const RecentProject&) const = default;
};

struct RecentProjectsData {
  uint32_t version = 1;
  std::vector<RecentProject> projects;

  json::Json to_json() const;
  static Result<RecentProjectsData> from_json(const json::Json& v);
};

// How many unstarred entries a save keeps.
inline constexpr size_t kMaxUnstarredRecentProjects = 10;

// `~/.veltrix`, not created here; "Could not determine home directory" without a home.
Result<std::string> get_app_data_dir();

// The stored list in file order; a missing, unreadable or malformed file is the empty list.
Result<std::vector<RecentProject>> load_recent_projects();
// Stores all starred entries, then the first ten unstarred ones, each in the given order.
Status save_recent_projects(const std::vector<RecentProject>& projects);
// Changes the first entry with exactly this path. `name`: nothing keeps it, "" clears it;
// `starred`: nothing keeps it. The list is stored again through the save rule.
Status update_recent_project(const FsPath& path, const std::optional<std::string>& name, std::optional<bool> starred);

}  // namespace veltrix::commands::project
