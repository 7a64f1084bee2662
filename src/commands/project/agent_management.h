// Adding and removing agents in a project: their command files and root instruction files
// (skill files are neither written nor removed here).
#pragma once

#include <string>
#include <vector>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

// Needs an openspec folder; generates each agent's files in order and stops at the first error.
Status add_agents(const FsPath& project_path, const std::vector<std::string>& agents);

// Ids compared exactly. Never fails: whatever cannot be removed stays.
void remove_agents(const FsPath& project_path, const std::vector<std::string>& agents);

// Removes the empty agent folders above `path` (a name starting with "." or one of "prompts",
// "workflows", "commands", "openspec"), walking up until a folder is not empty or does not
// qualify. It never removes the project folder itself or anything above it.
void cleanup_empty_dirs(const std::string& project_path, const std::string& path);

}  // namespace veltrix::commands::project
