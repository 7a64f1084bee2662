/*
 * Scans a device folder for a render node such as "renderD128". A bare "renderD", a non-digit
 * suffix, or an unreadable folder counts as none.
 */
#include "core/gpu.h"

#include <string>
#include <string_view>

#include "util/fs.h"
#include "util/text.h"

namespace veltrix::core {

bool has_gpu_render_node(const std::string& dri_dir) {
  constexpr std::string_view kPrefix = "renderD";
  auto names = fs::list_dir(dri_dir);
  if (!names.ok()) return false;
  for (const std::string& name : *names)
    if (text::starts_with(name, kPrefix) && name.size() > kPrefix.size() &&
        name.find_first_not_of("0123456789", kPrefix.size()) == std::string::npos)
      return true;
  return false;
}

}  // namespace veltrix::core
