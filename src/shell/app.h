// The desktop shell over GTK 3 and WebKitGTK: the application object, window "main" with its
// web view, the veltrix:// asset scheme, the command bridge, events to the page and the shell's
// own services (dialogs, dragging, badge, version, relaunch). Nothing outside src/shell/ sees
// GTK or WebKit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "util/app_handle.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::shell {

// Runs one of the page's named commands: its answer, or the error text the page gets (an unknown
// name included). Called on the command thread.
using CommandRunner = Result<json::Json> (*)(const std::string& name, const json::Json& args, AppHandle& app);

struct Options {
  // WebKit's driver started us: allow automation and give its session our one view.
  bool automation = false;
  CommandRunner run_command = nullptr;
};

// Runs the application until its loop ends; answers the process exit status. A relaunch
// replaces the process and does not return.
int run(const core::AppContext& context, const Options& options, std::vector<std::string> args);

}  // namespace veltrix::shell
