#include "commands/project/managed_block.h"

#include "templates/openspec_texts.h"

namespace veltrix::commands::project {

using templates::OPENSPEC_END_MARKER;
using templates::OPENSPEC_START_MARKER;

namespace {

// The user's line break style for what we add: CRLF when the text uses it, or when it ends in a
// lone carriage return (a line feed after it would otherwise be read back as one CRLF).
std::string_view separator_for(std::string_view user_text) {
  if (user_text.find("\r\n") != std::string_view::npos || user_text.ends_with('\r')) return "\r\n";
  return "\n";
}

bool starts_with_break(std::string_view s) { return s.starts_with('\n') || s.starts_with("\r\n"); }

void drop_leading_break(std::string_view& s) {
  if (s.starts_with("\r\n")) s.remove_prefix(2);
  else if (s.starts_with('\n')) s.remove_prefix(1);
}

void drop_trailing_break(std::string_view& s) {
  if (s.ends_with("\r\n")) s.remove_suffix(2);
  else if (s.ends_with('\n')) s.remove_suffix(1);
}

}  // namespace

std::optional<BlockSpan> find_managed_block(std::string_view text) {
  size_t start = text.find(OPENSPEC_START_MARKER);
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = text.find(OPENSPEC_END_MARKER, start + OPENSPEC_START_MARKER.size());
  if (end == std::string_view::npos) return std::nullopt;
  return BlockSpan{start, end + OPENSPEC_END_MARKER.size()};
}

bool has_any_marker(std::string_view text) {
  return text.find(OPENSPEC_START_MARKER) != std::string_view::npos ||
         text.find(OPENSPEC_END_MARKER) != std::string_view::npos;
}

std::string replace_managed_block(std::string_view text, BlockSpan block, std::string_view replacement) {
  std::string out(text.substr(0, block.begin));
  out += replacement;
  out += text.substr(block.end);
  return out;
}

std::string append_managed_block(std::string_view user_text, std::string_view block_text) {
  std::string out(user_text);
  if (!user_text.empty()) out += separator_for(user_text);
  out += block_text;
  return out;
}

std::string remove_managed_block(std::string_view text, BlockSpan block) {
  std::string_view before = text.substr(0, block.begin);
  std::string_view after = text.substr(block.end);
  bool whole_lines = (before.empty() || before.ends_with('\n')) && (after.empty() || starts_with_break(after));
  if (whole_lines) {
    drop_leading_break(after);  // the END marker's own line break
    if (after.empty()) {
      drop_trailing_break(before);  // what separated the block from the text above it
    } else if (before.empty()) {
      drop_leading_break(after);  // an empty line under a block at the top
    } else if ((before.ends_with("\n\n") || before.ends_with("\n\r\n")) && starts_with_break(after)) {
      drop_leading_break(after);  // an empty line on both sides: keep one
    }
  }
  std::string out(before);
  out += after;
  return out;
}

}  // namespace veltrix::commands::project
