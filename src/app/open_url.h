// Opening links with the system's default handler. Only web, mail and telephone links open:
// a link in a project's Markdown must never start a local program or open a local file.
#pragma once

#include <string_view>

#include "util/result.h"

namespace veltrix::app {

// http, https, mailto and tel (the scheme compared without case).
bool is_openable_external_url(std::string_view url);

// Hands the URL to the desktop's default handler (GIO, no shell). When VELTRIX_TEST_OPEN_LOG
// names a file, the URL is appended to it instead (tests only).
Status open_url(std::string_view url);

}  // namespace veltrix::app
