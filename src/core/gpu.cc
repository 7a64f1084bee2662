#include "core/gpu.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/text.h"

namespace veltrix::core {

bool has_gpu_render_node(const std::string& dri_dir) {
  constexpr std::string_view kPrefix = "renderD";
  // The error-code forms throughout: this runs at start-up, where a throw would end the app.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!text::starts_with(name, kPrefix) || name.size() == kPrefix.size()) continue;
    if (name.find_first_not_of("0123456789", kPrefix.size()) == std::string::npos) return true;
  }
  return false;
}

}  // namespace veltrix::core
