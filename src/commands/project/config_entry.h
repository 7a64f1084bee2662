// The `context` entry of a config.yaml text, found and replaced by its offsets: the file as a
// whole is never parsed, so every byte outside the entry stays as it was. An entry is a line that
// starts with its key and the lines after it that begin with a space or a tab (docs/config-yaml.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrix::commands::project {

// The context that a config.yaml text holds, or nothing when it has no `context` entry at all.
std::optional<std::string> context_in_config(std::string_view config);
// The config.yaml text with its entry replaced by `context` (removed when blank), or nothing when
// the text needs no change.
std::optional<std::string> config_with_context(std::string_view config, std::string_view context);

}  // namespace veltrix::commands::project
