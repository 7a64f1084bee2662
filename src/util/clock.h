// Local dates for names and texts ("%Y-%m-%d", "%Y-%m-%d-%H%M%S"), from the local clock and zone.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace veltrix::clock {

std::time_t now();
// strftime with the local time zone.
std::string format_local(std::time_t t, const char* format);
// The first moment of a calendar day in the local zone (midnight, or the hour a shift of the clock
// starts the day with); none for a day that is no date.
std::optional<std::time_t> local_midnight(int year, int month, int day);
inline std::string today() { return format_local(now(), "%Y-%m-%d"); }

}  // namespace veltrix::clock
