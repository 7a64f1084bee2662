// The project context: the `context` entry of openspec/config.yaml, read and written as text
// with fixed patterns (the file is never parsed as YAML, so every other byte stays as it was).
// Reading moves the text of a legacy openspec/project.md into config.yaml when it has no entry.
#pragma once

#include <string>

#include "app/command_table.h"
#include "util/result.h"

namespace veltrix::commands::project {

// The context currently stored (empty when there is none); may migrate project.md first.
Result<std::string> read_config_context(const std::string& project_path);

// Stores `context` as the entry in block form; a blank text removes the entry.
Status write_config_context(const std::string& project_path, const std::string& context);

Result<json::Json> cmd_read_config_context(const app::Args& args, app::AppHandle& app);
Result<json::Json> cmd_write_config_context(const app::Args& args, app::AppHandle& app);

}  // namespace veltrix::commands::project
