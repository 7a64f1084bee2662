// Writing one agent's three OpenSpec command files (proposal, apply, archive) in the format
// that agent reads, and its root instruction file when it has one.
#pragma once

#include <string>

#include "util/result.h"

namespace veltrix::commands::project {

// The id is lower-cased first; an id of no agent writes nothing and succeeds, as does codex
// without a home folder. Stops at the first failing file operation with its error text; the
// files written before stay.
Status generate_tool_files(const std::string& project_path, const std::string& id);

}  // namespace veltrix::commands::project
