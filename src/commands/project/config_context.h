// The project context: the `context` entry of openspec/config.yaml, found and replaced by its
// offsets in the text (the file as a whole is never parsed, so every byte outside the entry stays
// as it was); libyaml reads the entry's value (docs/config-yaml.md).
// Reading moves the text of a legacy openspec/project.md into config.yaml when it has no entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

// The context currently stored (empty when there is none); may migrate project.md first.
Result<std::string> read_config_context(const FsPath& project_path);

// Stores `context` as the entry in block form; a blank text removes the entry.
Status write_config_context(const FsPath& project_path, const std::string& context);

// The text-level halves of the two (no files involved; exposed for tests).
// The context that a config.yaml text holds, or nothing when it has no `context` entry at all.
std::optional<std::string> context_in_config(std::string_view config);
// The config.yaml text with its entry replaced by `context` (removed when blank), or nothing when
// the text needs no change.
std::optional<std::string> config_with_context(std::string_view config, std::string_view context);

}  // namespace veltrix::commands::project
