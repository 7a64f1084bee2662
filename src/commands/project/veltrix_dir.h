// The per-project data folder `<project>/.veltrix/`. Each writer creates the sub-folders it
// needs; this module owns only the folder's path and the one `.gitignore` line that keeps it
// out of version control. Writers that put user-visible state there (memos, archive snapshots,
// initialisation) call `ensure_veltrix_in_gitignore` before they write.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace veltrix::commands::project {

// The folder's name inside a project root, and the `.gitignore` line that names it.
inline constexpr std::string_view kVeltrixDirName = ".veltrix";
inline constexpr std::string_view kVeltrixIgnoreEntry = ".veltrix/";

// `<project_root>/.veltrix`.
std::string veltrix_dir(std::string_view project_root);

// Makes sure `<project_root>/.gitignore` holds the line ".veltrix/" (trimmed lines compare
// exactly), appending it once when missing. Existing content is never reordered or changed.
// Fails with the write's error text; a `.gitignore` that is not UTF-8 is left alone.
Status ensure_veltrix_in_gitignore(const std::string& project_root);

}  // namespace veltrix::commands::project
