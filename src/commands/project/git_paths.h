// The paths a change touched, as git knows them: since the change's start commit, in the work
// tree, in the index, and untracked. Only handed to the trace blocks of an archive.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrix::commands::project {

// Relative to the project root, each once, in the order the queries give them; paths of the
// project's spec tree and of the app's own folder are left out. Queries that fail add nothing.
std::vector<std::string> changed_paths(const std::string& project_path, const std::optional<std::string>& start);

}  // namespace veltrix::commands::project
