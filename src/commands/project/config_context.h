// The project context: the `context` entry of openspec/config.yaml (its text halves are in
// config_entry.h, the reading of its value in yaml_scalar.h; docs/config-yaml.md).
// Reading moves the text of a legacy openspec/project.md into config.yaml when it has no entry.
#pragma once

#include <string>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

// The context currently stored (empty when there is none); may migrate project.md first.
Result<std::string> read_config_context(const FsPath& project_path);

// Stores `context` as the entry in block form; a blank text removes the entry.
Status write_config_context(const FsPath& project_path, const std::string& context);

}  // namespace veltrix::commands::project
