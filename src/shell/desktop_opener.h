// The desktop's default handler for a URL, over GIO (no shell). Needs no window, so the
// headless command driver uses it too.
#pragma once

#include <string>

#include "util/result.h"

namespace veltrix::shell {

Status open_with_desktop(const std::string& url);

}  // namespace veltrix::shell
