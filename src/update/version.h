// The running and the offered versions: semantic versions "MAJOR.MINOR.PATCH[-PRE]".
#pragma once

#include <string>

#include "util/result.h"

namespace veltrix::update {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release text after '-', if any
};
Result<SemVer> parse_semver(const std::string& text);

}  // namespace veltrix::update
