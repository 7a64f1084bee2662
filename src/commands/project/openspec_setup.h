// OpenSpec set-up of a project as a whole: initialisation, the test for the older layout,
// migration to the OPSX skill layout, and refreshing the skills of an upgraded project.
#pragma once

#include <string>
#include <vector>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

Status init_openspec(const FsPath& project_path, const std::vector<std::string>& tools);

// An openspec folder, no "openspec-" entry in any skill agent's skills folder, and something
// left to upgrade: a missing config.yaml or at least one installed agent.
bool detect_legacy_openspec(const FsPath& project_path);

Status migrate_to_opsx(const FsPath& project_path, const std::vector<std::string>& tools);

Status refresh_openspec_skills(const FsPath& project_path, const std::vector<std::string>& tools);

}  // namespace veltrix::commands::project
