// Whether this machine can draw the page on a GPU at all. Without a DRM render node the web
// view's GPU path runs on a software GL renderer, which rasterises our pages several times more
// slowly than the engine's own CPU path; the shell then picks the CPU path (docs/startup.md).
#pragma once

#include <string>

namespace veltrix::core {

// True when DRI_DIR holds a render node ("renderD" followed by its number).
bool has_gpu_render_node(const std::string& dri_dir = "/dev/dri");

}  // namespace veltrix::core
