// Unicode case mapping, for the searches and for names: the full mapping (one character may become several, final
// sigma included), done by ICU's root locale, with a plain-ASCII fast path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::text {

// `s` must be valid UTF-8.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// The 0-based indexes (as text::lines counts them) of the lines whose lower-case form contains
// `lowered_needle`, in order; only the first when `first_only`. An empty needle is in every line.
std::vector<size_t> lines_containing(std::string_view text, std::string_view lowered_needle, bool first_only);

}  // namespace veltrix::text
