// Writing the eleven OPSX skill files for one of the seven skill-capable agents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/project/agent_registry.h"
#include "commands/project/agent_report.h"
#include "util/result.h"

namespace veltrix::commands::project {

// The id is lower-cased first; any other agent writes nothing and succeeds. Stops at the first
// failing file operation with its error text; files written before stay. Where the outside
// openspec tool keeps this agent's skills, none are written and `report` says so; a skill file
// that is there and is not this app's is kept as it is and named in `report`.
Status generate_skill_files(const std::string& project_path, const std::string& id, AgentFilesReport* report = nullptr);

// The eleven skill files this app writes for an agent (the id lower-cased), relative to the
// project, with their bytes; none for an agent without skills. Unchanged since first written.
std::vector<OwnFile> own_skill_files(const std::string& id);

// The skills folders of the seven agents, relative to the project folder.
std::vector<std::string_view> skill_folders();

}  // namespace veltrix::commands::project
