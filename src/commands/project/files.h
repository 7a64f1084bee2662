// Whole-file reads and writes for the page's viewers and editors, at the paths the page names.
#pragma once

#include <optional>
#include <string>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const FsPath& file_path);
// Replaces the file's whole content atomically. The folder must exist, unless `create_folders`
// is set and the file lies inside a project: then the missing folders are made (an editor saving
// into a change that was deleted on disk while it was open).
Status write_file(const FsPath& file_path, const std::string& content,
                  const std::optional<bool>& create_folders = std::nullopt);

}  // namespace veltrix::commands::project
