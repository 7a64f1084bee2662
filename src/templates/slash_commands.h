// The three OpenSpec command files every agent gets ("proposal", "apply", "archive"): names,
// one-line descriptions and Markdown bodies, always in this order.
#pragma once

#include <span>
#include <string_view>

namespace veltrix::templates {

extern const std::string_view PROPOSAL_BODY;
extern const std::string_view APPLY_BODY;
extern const std::string_view ARCHIVE_BODY;

struct SlashCommand {
  std::string_view name;
  std::string_view description;
  std::string_view body;
};

// `SLASH_COMMANDS`: proposal, apply, archive.
std::span<const SlashCommand> slash_commands();

// The row for an exact name, or null.
const SlashCommand* find_slash_command(std::string_view name);

}  // namespace veltrix::templates
