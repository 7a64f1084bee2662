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

// One bridge call waiting for its answer: WebKit's reply and the script context the call arrived
// in. The answer is built in that context, never in an engine of our own, whose values WebKit's
// serialiser does not expect (that crashed the process after about a megabyte of answers).
// Main thread only; answered exactly once through reply_ok or reply_err, which free it.
struct Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

struct Shell final : AppHandle {
  const core::AppContext* context = nullptr;
  GtkApplication* gtk_app = nullptr;
  GtkWindow* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  GdkEvent* last_button_press = nullptr;  // for window dragging from the page
  std::unique_ptr<ShellWindow> main_window;
  bool automation = false;
  CommandRunner run_command = nullptr;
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

// services.cc: "shell:*" calls from the page. Takes ownership of `reply`.
void run_shell_service(Shell& s, const std::string& name, const json::Json& args, Reply* reply);

// updater.cc: the "shell:update_*" services, each taking ownership of `reply`.
void update_configured(Shell& s, const json::Json& args, Reply* reply);
void update_check(Shell& s, const json::Json& args, Reply* reply);
void update_download_and_install(Shell& s, const json::Json& args, Reply* reply);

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

// Answers a bridge call: {"ok": value} or {"err": text}, sent as JSON text that the page's
// bridge parses. Main thread only; frees `reply`.
void reply_ok(Reply* reply, const json::Json& value);
void reply_err(Reply* reply, const std::string& text);
// {"ok": null} for a success, else the status's error.
void reply_status(Reply* reply, const Status& status);

}  // namespace veltrix::shell
