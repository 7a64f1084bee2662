/*
 * Opens a URL with the desktop's default handler through GIO, turning a launch failure into an
 * error carrying GLib's message.
 */
#include "shell/desktop_opener.h"

#include <gio/gio.h>

namespace veltrix::shell {

Status open_with_desktop(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "could not open the URL";
    if (error) g_error_free(error);
    return make_error(message);
  }
  return ok_status();
}

}  // namespace veltrix::shell
