// Text rules shared by every module: how a text splits into lines, what trimming removes
// (characters with the Unicode White_Space property, not just ASCII), and UTF-8 checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrix::text {

// Cut at each line feed; a carriage return directly before it is dropped; a last piece without
// a line feed is a line; an empty last piece is none.
std::vector<std::string_view> lines(std::string_view text);
// Lines `first` to `last` (0-based, both included) by the same rule, fewer at the text's end:
// for a few lines around a place, without a list of every line before it.
std::vector<std::string_view> lines(std::string_view text, size_t first, size_t last);

// True for the code points with the White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters from both ends (or one end).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Each invalid sequence becomes U+FFFD, the way names from the file system are shown.
std::string lossy_utf8(std::string_view s);

// Decodes one code point at s[i] (valid UTF-8 assumed) and advances i.
char32_t decode_utf8(std::string_view s, size_t& i);

bool starts_with(std::string_view s, std::string_view prefix);

// Every occurrence of `from` (not empty) replaced by `to`, scanning left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace veltrix::text
