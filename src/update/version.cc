/*
 * Parses "MAJOR.MINOR.PATCH[-PRE]" with std::from_chars, requiring three dot-separated numbers and
 * nothing else before the first dash.
 */
#include "update/version.h"

#include <charconv>

namespace veltrix::update {

Result<SemVer> parse_semver(const std::string& text) {
  SemVer v;
  std::string core = text;
  // Everything after the first dash is the pre-release text, kept unchecked.
  if (size_t dash = text.find('-'); dash != std::string::npos) {
    core = text.substr(0, dash);
    v.pre = text.substr(dash + 1);
  }
  unsigned* parts[3] = {&v.major, &v.minor, &v.patch};
  const char* p = core.data();
  const char* end = core.data() + core.size();
  for (int i = 0; i < 3; ++i) {
    // An out-of-range number sets ec; "1.2" fails when the second dot is missing.
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return make_error("invalid version: " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return make_error("invalid version: " + text);
      ++p;
    }
  }
  if (p != end) return make_error("invalid version: " + text);
  return v;
}

}  // namespace veltrix::update
