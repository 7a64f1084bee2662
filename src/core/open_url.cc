/*
 * Checks a URL's scheme against an allow-list. It then either appends the URL to a test log file
 * or passes it to the opener registered at start-up.
 */
#include "core/open_url.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

#include "util/fs.h"

namespace veltrix::core {

namespace {

std::atomic<UrlOpener> opener{nullptr};

std::string scheme_of(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

}  // namespace

bool is_openable_external_url(std::string_view url) {
  std::string scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https")
    return url.substr(scheme.size(), 3) == "://" && url.size() > scheme.size() + 3;
  return scheme == "mailto" || scheme == "tel";
}

Status open_url(std::string_view url) {
  if (!is_openable_external_url(url))
    return make_error("Refusing to open '" + std::string(url) +
                      "': only http, https, mailto and tel links can be opened");
  if (const char* log = std::getenv("VELTRIX_TEST_OPEN_LOG"); log && *log) {
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return fs::os_error(errno);
    std::string line = std::string(url) + "\n";
    ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(line.size())) return fs::os_error(EIO);
    return ok_status();
  }
  // The opener is read atomically, so one stored on another thread is seen. If none has been
  // stored yet, the result is an error.
  UrlOpener launch = opener.load();
  if (!launch) return make_error("could not open the URL");
  return launch(std::string(url));
}

void set_url_opener(UrlOpener o) { opener.store(o); }

}  // namespace veltrix::core
