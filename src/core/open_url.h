// Opening links with the system's default handler. Only web, mail and telephone links open:
// a link in a project's Markdown must never start a local program or open a local file.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace veltrix::core {

// http, https, mailto and tel (the scheme compared without case).
bool is_openable_external_url(std::string_view url);

// What hands a URL to the desktop (the shell's, over GIO); set once at start-up.
using UrlOpener = Status (*)(const std::string& url);
void set_url_opener(UrlOpener opener);

// Hands an openable URL to the opener. When VELTRIX_TEST_OPEN_LOG names a file, the URL is
// appended to it instead (tests only).
Status open_url(std::string_view url);

}  // namespace veltrix::core
