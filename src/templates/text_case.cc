/*
 * Upper-cases a name's first character: ASCII by arithmetic, anything else by decoding one UTF-8
 * code point and upper-casing those bytes alone.
 */
#include "templates/text_case.h"

#include "util/lowercase.h"
#include "util/text.h"

namespace veltrix::templates {

std::string upper_first(std::string_view name) {
  if (name.empty()) return "";
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c < 0x80) {
    std::string out(name);
    if (c >= 'a' && c <= 'z') out[0] = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  if (!text::is_valid_utf8(name)) return std::string(name);
  size_t i = 0;
  // i ends past the first code point, so substr(0, i) is just its bytes.
  text::decode_utf8(name, i);
  return text::to_upper(name.substr(0, i)) + std::string(name.substr(i));
}

}  // namespace veltrix::templates
