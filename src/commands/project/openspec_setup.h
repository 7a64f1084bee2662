// OpenSpec set-up of a project as a whole: initialisation, the test for the older layout,
// migration to the OPSX skill layout, and refreshing the skills of an upgraded project.
#pragma once

#include <string>
#include <vector>

#include "commands/project/agent_report.h"
#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

// The answers name the files found in place that are not this app's (kept as they are) and the
// agents whose skills the outside openspec tool keeps (none of this app's written for them).
Result<SkillsSetUp> init_openspec(const FsPath& project_path, const std::vector<std::string>& tools);

// An openspec folder, no "openspec-" entry in any skill agent's skills folder, none of the
// outside tool's current files for any agent, and something left to upgrade: a missing
// config.yaml or at least one agent installed in this app's layout.
bool detect_legacy_openspec(const FsPath& project_path);

// Takes away only the older Claude command files this app wrote; openspec/AGENTS.md, which it
// never writes, and anything else there are kept and named.
Result<SkillsSetUp> migrate_to_opsx(const FsPath& project_path, const std::vector<std::string>& tools);

Result<SkillsSetUp> refresh_openspec_skills(const FsPath& project_path, const std::vector<std::string>& tools);

}  // namespace veltrix::commands::project
