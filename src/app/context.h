// The fixed description of the application that the desktop shell needs before its loop runs:
// identity, the one window, update settings, the embedded UI and the window icon. Everything
// is a build-time literal; only the version text is parsed.
#pragma once

#include <string>

#include "util/result.h"

namespace veltrix::app {

inline constexpr const char* kProductName = "Veltrix";
inline constexpr const char* kVersion = "1.1.2";
inline constexpr const char* kApplicationId = "dev.veltrix.Veltrix";

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release text after '-', if any
};
Result<SemVer> parse_semver(const std::string& text);

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = kProductName;
  int width = 1200, height = 800;
  int min_width = 800, min_height = 600;
  bool resizable = true, decorations = true, visible = true, focused = true;
};

struct UpdaterConfig {
  std::string endpoint;    // HTTPS, path "/latest.json"; a build setting
  std::string public_key;  // base64 of a minisign public-key file; a build setting
};

struct AppContext {
  std::string product_name;
  SemVer version;
  std::string version_text;
  std::string identifier;
  WindowConfig window;
  UpdaterConfig updater;
};

Result<AppContext> build_context();

}  // namespace veltrix::app
