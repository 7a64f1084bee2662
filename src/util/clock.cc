#include "util/clock.h"

namespace veltrix::clock {

std::time_t now() { return std::time(nullptr); }

std::string format_local(std::time_t t, const char* format) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace veltrix::clock
