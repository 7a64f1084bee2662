#include "core/gpu.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace veltrix::core {

bool has_gpu_render_node(const std::string& dri_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri_dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    std::string_view rest = std::string_view(name).substr(0, 7) == "renderD" ? std::string_view(name).substr(7) : "";
    if (!rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace veltrix::core
