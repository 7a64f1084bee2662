// The per-project data folder <project>/.veltrix/ and the .gitignore line that keeps it out of
// version control.
#pragma once

#include <string>

#include "util/result.h"

namespace veltrix::commands::project {

// Makes sure <project>/.gitignore holds the line ".veltrix/", appending it once if needed.
Status ensure_veltrix_in_gitignore(const std::string& project_path);

}  // namespace veltrix::commands::project
