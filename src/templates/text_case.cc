#include "templates/text_case.h"

#include <glib.h>

#include "util/text.h"

namespace veltrix::templates {

std::string upper_first(std::string_view name) {
  if (name.empty()) return "";
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c < 0x80) {
    // ASCII by hand: GLib's mapping follows the locale, which would turn "i" into a dotted
    // capital under a Turkish one.
    std::string out(name);
    if (c >= 'a' && c <= 'z') out[0] = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  if (!text::is_valid_utf8(name)) return std::string(name);
  size_t i = 0;
  text::decode_utf8(name, i);
  gchar* upper = g_utf8_strup(name.data(), static_cast<gssize>(i));
  std::string out(upper);
  g_free(upper);
  out += name.substr(i);
  return out;
}

}  // namespace veltrix::templates
