/*
 * Turns clock readings into local-zone text, and calendar dates into the local time_t of their
 * first moment. local_midnight checks the day against its month first, because mktime would
 * quietly roll a day such as February 30 into March.
 */
#include "util/clock.h"

namespace veltrix::clock {

std::time_t now() { return std::time(nullptr); }

std::string format_local(std::time_t t, const char* format) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[128];
  // strftime answers 0 when the text does not fit the 128 bytes, so an over-long result comes back
  // as an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<std::time_t> local_midnight(int year, int month, int day) {
  static const int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > days_in[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace veltrix::clock
