// Whole-file reads and writes for the page's viewers and editors, at the paths the page names.
#pragma once

#include <string>

#include "app/command_table.h"
#include "util/result.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const std::string& file_path);
// Replaces the file's whole content atomically; the folder must exist.
Status write_file(const std::string& file_path, const std::string& content);

Result<json::Json> cmd_read_file(const app::Args& args, app::AppHandle& app);
Result<json::Json> cmd_write_file(const app::Args& args, app::AppHandle& app);

}  // namespace veltrix::commands::project
