// Adding and removing agents in a project: their command files and root instruction files
// (skill files are neither written nor removed here).
#pragma once

#include <string>
#include <vector>

#include "commands/project/agent_registry.h"
#include "commands/project/agent_report.h"
#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

// Needs an openspec folder; generates each agent's files in order and stops at the first error.
// The files found there that are not this app's are kept and named.
Result<AgentsAdded> add_agents(const FsPath& project_path, const std::vector<std::string>& agents);

// Ids compared exactly. Removes only what this app wrote: its command files byte for byte, and
// its managed block from a root instruction file (the file goes when nothing else is left in
// it). Everything else at those places is kept and named, and the outside tool's files of a
// removed agent are listed with the code "installed_by_openspec". Goes through every path and
// then answers the first failed removal, if any.
Result<AgentsRemoved> remove_agents(const FsPath& project_path, const std::vector<std::string>& agents);

// Removes the agent's command files that are byte for byte this app's; for an agent whose
// command folder is its own, the folder too once empty. Names the rest in `report`. Answers the
// first failed removal after trying them all.
Status remove_own_command_files(const std::string& project_path, const AgentFiles& agent, AgentFilesReport& report);

// Removes the empty agent folders above `path` (a name starting with "." or one of "prompts",
// "workflows", "commands", "openspec"), walking up until a folder is not empty or does not
// qualify. It never removes the project folder itself or anything above it.
void cleanup_empty_dirs(const std::string& project_path, const std::string& path);

}  // namespace veltrix::commands::project
