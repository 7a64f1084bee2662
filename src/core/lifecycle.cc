/*
 * Applies the shell's window and run events. Closing hides the window, exit requests are vetoed,
 * reopen restores the main window, and the final exit stops the socket server.
 */
#include "core/lifecycle.h"

#include "ipc/ipc_server.h"

namespace veltrix::core {

void handle_window_event(WindowHandle& window, WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::close_requested) return;
  event.prevent_close = true;
  (void)window.hide();
}

void handle_run_event(AppHandle& app, RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::exit_requested: event.prevent_exit = true; break;
    case RunEvent::Kind::reopen:
      if (!event.has_visible_windows) {
        if (WindowHandle* main = app.window("main")) {
          (void)main->show();
          (void)main->set_focus();
        }
      }
      break;
    case RunEvent::Kind::exit: ipc_server::stop(); break;
    case RunEvent::Kind::other: break;
  }
}

// A vetoed request still passes when it carries the relaunch code, and a request that was never
// vetoed always passes.
bool exit_goes_through(const RunEvent& event) { return !event.prevent_exit || event.exit_code == kRestartExitCode; }

// The shell's handle lives as long as the process, so the server's threads may keep it.
void setup_app(AppHandle& app) { ipc_server::start(app); }

}  // namespace veltrix::core
