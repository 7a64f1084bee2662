// Local dates for names and texts ("%Y-%m-%d", "%Y-%m-%d-%H%M%S"), from the local clock and zone.
#pragma once

#include <ctime>
#include <string>

namespace veltrix::clock {

std::time_t now();
// strftime with the local time zone.
std::string format_local(std::time_t t, const char* format);
inline std::string today() { return format_local(now(), "%Y-%m-%d"); }

}  // namespace veltrix::clock
