// The fixed description of the application that the desktop shell needs before its loop runs:
// identity, the one window and the update settings. Everything is a build-time literal; only
// the version text is parsed (app/context.h builds it).
#pragma once

#include <string>

#include "update/updater.h"
#include "update/version.h"

namespace veltrix::core {

inline constexpr const char* kProductName = "Veltrix";
inline constexpr const char* kVersion = "1.1.2";
inline constexpr const char* kApplicationId = "dev.veltrix.Veltrix";

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = kProductName;
  int width = 1200, height = 800;
  int min_width = 800, min_height = 600;
  bool resizable = true, decorations = true, visible = true, focused = true;
};

struct AppContext {
  std::string product_name;
  update::SemVer version;
  std::string version_text;
  std::string identifier;
  WindowConfig window;
  update::UpdaterConfig updater;
};

}  // namespace veltrix::core
