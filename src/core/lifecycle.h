// The application's lifecycle rules: closing a window hides it, exit requests are refused
// (except the relaunch code), reopening with no visible window shows and focuses "main", and
// the open-project socket server lives from the setup hook to the Exit event.
#pragma once

#include <optional>

#include "util/app_handle.h"

namespace veltrix::core {

// The exit code the relaunch service requests; the only exit request that goes through.
inline constexpr int kRestartExitCode = 2147483647;

struct WindowEvent {
  enum class Kind { close_requested, other };
  Kind kind = Kind::other;
  bool prevent_close = false;  // set by the handler
};

struct RunEvent {
  enum class Kind { exit, exit_requested, reopen, other };
  Kind kind = Kind::other;
  std::optional<int> exit_code;      // exit_requested
  bool has_visible_windows = false;  // reopen
  bool prevent_exit = false;         // set by the handler
};

void handle_window_event(WindowHandle& window, WindowEvent& event);
void handle_run_event(AppHandle& app, RunEvent& event);

// Whether the shell must honour an exit request after the handler ran.
bool exit_goes_through(const RunEvent& event);

// The setup hook, run once when the event loop is ready: starts the socket server.
void setup_app(AppHandle& app);

}  // namespace veltrix::core
