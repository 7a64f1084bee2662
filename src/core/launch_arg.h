// The launch argument: the first command-line argument, when it names an existing directory,
// resolved once against the start-up folder and handed to the page exactly once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrix::core {

// Pure rule: arguments (program name first) and the current folder ("" if unknown).
std::optional<std::string> resolve_launch_path(const std::vector<std::string>& args, const std::string& cwd);

// Fills INITIAL_PROJECT_PATH from these arguments if it is not set yet. Called first at start-up.
void init_initial_project_path(const std::vector<std::string>& args);

// The launch path on the first call, nothing on every later call.
std::optional<std::string> get_initial_project_path_cmd();

}  // namespace veltrix::core
