// Shared between the shell's own files; not for the rest of the program.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>

#include "core/app_context.h"
#include "shell/app.h"
#include "util/app_handle.h"
#include "util/json_fwd.h"

namespace veltrix::shell {

inline constexpr const char* kOrigin = "veltrix://localhost";
inline constexpr const char* kStartUrl = "veltrix://localhost/";

class ShellWindow;

struct Shell final : AppHandle {
  const core::AppContext* context = nullptr;
  GtkApplication* gtk_app = nullptr;
  GtkWindow* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  GdkEvent* last_button_press = nullptr;  // for window dragging from the page
  std::unique_ptr<ShellWindow> main_window;
  bool automation = false;
  CallRunner run_command = nullptr;
  CallRunner run_service = nullptr;
  std::string executable_path;  // the program's file as found at start; updates replace it
  bool started = false;
  std::atomic<int> exit_code{0};
  std::atomic<bool> relaunch{false};

  void emit(const std::string& event, const json::Json& payload) override;
  WindowHandle* window(std::string_view label) override;

  // Raises an exit request; ends the loop if the lifecycle lets it through.
  void request_exit(int code);
};

// The one shell of the process.
Shell& shell();

// webview.cc
WebKitWebView* create_web_view(Shell& s);
bool is_own_page(WebKitWebView* view);

// Logs an exception caught at a GTK or WebKit callback, which it must not cross.
void log_callback_exception(const char* where, const std::exception* e);

// Queues fn to run on the main loop, also when called there (then after the current dispatch).
template <typename Fn>
void post_to_main(Fn fn) {
  auto* heap = new Fn(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
          log_callback_exception("main-loop task", &e);
        } catch (...) {
          log_callback_exception("main-loop task", nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<Fn*>(data); });
}

// The one command thread: calls run there one at a time, in arrival order.
void post_command(std::function<void()> job);
// The probe thread: calls that only ask an outside program about itself, one at a time, beside
// the command thread.
void post_probe(std::function<void()> job);
// Stops both.
void stop_commands();

}  // namespace veltrix::shell
