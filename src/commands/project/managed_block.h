// The managed block: in a file that users also edit, this system owns only the span from the
// first "<!-- OPENSPEC:START -->" to the end of the first "<!-- OPENSPEC:END -->" after it.
// Every byte outside that span (line endings and a byte-order mark included) is the user's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrix::commands::project {

struct BlockSpan {
  size_t begin = 0;  // at the START marker
  size_t end = 0;    // just past the END marker
};

std::optional<BlockSpan> find_managed_block(std::string_view text);

// True when either marker occurs anywhere, paired or not.
bool has_any_marker(std::string_view text);

// The text before the block, the replacement, and the text after it, all unchanged.
std::string replace_managed_block(std::string_view text, BlockSpan block, std::string_view replacement);

// Adds `block_text` (a whole managed block plus its line feed) to a user's text that has no
// marker at all. Lines are kept apart by one line break in the user's own style: the block
// starts on a line of its own, after one empty line when the text already ends with one.
std::string append_managed_block(std::string_view user_text, std::string_view block_text);

// Takes the block out again. The inverse of append_managed_block; for a block elsewhere in the
// text it takes the block's lines and at most one line break that separated them.
std::string remove_managed_block(std::string_view text, BlockSpan block);

}  // namespace veltrix::commands::project
