// The desktop shell over GTK 3 and WebKitGTK: the application object, window "main" with its
// web view, the veltrix:// asset scheme, the command bridge, events to the page and the shell's
// own services (dialogs, dragging, badge, version, relaunch). Nothing outside src/shell/ sees
// GTK or WebKit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/call.h"
#include "util/app_handle.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::shell {

// Runs one call from the page and answers its reply exactly once, an unknown name included
// (core/call.h). The one shape of both bridge doors.
using CallRunner = void (*)(const std::string& name, const json::Json& args, AppHandle& app, core::Reply reply);

struct Options {
  // WebKit's driver started us: allow automation and give its session our one view.
  bool automation = false;
  // The page's commands, called on the command thread (or the probe thread).
  CallRunner run_command = nullptr;
  // The shell's own "shell:*" services (shell/services.h), called on the main loop.
  CallRunner run_service = nullptr;
};

// Runs the application until its loop ends; answers the process exit status. A relaunch
// replaces the process and does not return.
int run(const core::AppContext& context, const Options& options, std::vector<std::string> args);

}  // namespace veltrix::shell
