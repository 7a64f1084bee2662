// Writing the eleven OPSX skill files for one of the seven skill-capable agents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace veltrix::commands::project {

// The id is lower-cased first; any other agent writes nothing and succeeds. Stops at the first
// failing file operation with its error text; files written before stay.
Status generate_skill_files(const std::string& project_path, const std::string& id);

// The skills folders of the seven agents, relative to the project folder.
std::vector<std::string_view> skill_folders();

}  // namespace veltrix::commands::project
