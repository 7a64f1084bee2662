// The project overview: whether a folder holds openspec/, how many specs, changes and archived
// changes it has, and the one-time rename of agent command files written in an older style.
#pragma once

#include <string>

#include "util/fs_path.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

struct ProjectInfo {
  std::string path;
  std::string name;
  bool has_openspec = false;
  uint64_t specs_count = 0;
  uint64_t changes_count = 0;
  uint64_t archived_count = 0;
  bool frontmatter_updated = false;
  json::Json to_json() const;
};

Result<ProjectInfo> get_project_info(const FsPath& path);

// The folder's display name: its last normal component, or "Unknown".
std::string display_name(const std::string& path);

}  // namespace veltrix::commands::project
