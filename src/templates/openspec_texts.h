// Fixed texts written into projects besides the command and skill files: the managed-block
// markers, the root instruction texts (each one whole managed block plus a line feed), the
// OPSX block that migration writes, and a new project's config.yaml.
#pragma once

#include <string_view>

namespace veltrix::templates {

extern const std::string_view OPENSPEC_START_MARKER;  // "<!-- OPENSPEC:START -->"
extern const std::string_view OPENSPEC_END_MARKER;    // "<!-- OPENSPEC:END -->"

extern const std::string_view CLAUDE_MD_TEXT;
extern const std::string_view CURSOR_RULES_TEXT;
extern const std::string_view WINDSURF_RULES_TEXT;
extern const std::string_view CLINE_MD_TEXT;
extern const std::string_view SHORT_INSTRUCTIONS_TEXT;

// CLAUDE_MD_TEXT without its final line feed.
extern const std::string_view OPSX_MANAGED_BLOCK;

// A new openspec/config.yaml: a schema line first, and no line that starts with "context:".
extern const std::string_view CONFIG_YAML_TEMPLATE;

}  // namespace veltrix::templates
