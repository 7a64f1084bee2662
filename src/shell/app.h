// The desktop shell over GTK 3 and WebKitGTK: the application object, window "main" with its
// web view, the veltrix:// asset scheme, the command bridge, events to the page and the shell's
// own services (dialogs, dragging, badge, version, relaunch). Nothing outside src/shell/ sees
// GTK or WebKit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/context.h"

namespace veltrix::shell {

struct Options {
  // WebKit's driver started us: allow automation and give its session our one view.
  bool automation = false;
};

// Runs the application until its loop ends; answers the process exit status. A relaunch
// replaces the process and does not return.
int run(const app::AppContext& context, const Options& options, std::vector<std::string> args);

}  // namespace veltrix::shell
