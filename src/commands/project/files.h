// Whole-file reads and writes for the page's viewers and editors, at the paths the page names.
#pragma once

#include <string>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const FsPath& file_path);
// Replaces the file's whole content atomically; the folder must exist.
Status write_file(const FsPath& file_path, const std::string& content);

}  // namespace veltrix::commands::project
