#include "shell/app.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/assets.h"
#include "core/gpu.h"
#include "core/launch_arg.h"
#include "core/lifecycle.h"
#include "core/open_url.h"
#include "shell/desktop_opener.h"
#include "shell/internal.h"
#include "update/install.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::shell {

namespace {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs fn on the main loop, now if already there.
template <typename Fn>
void on_main(Fn fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post_to_main(std::move(fn));
}

}  // namespace

class ShellWindow final : public WindowHandle {
 public:
  explicit ShellWindow(Shell& s) : s_(s) {}
  std::string label() const override { return "main"; }
  bool show() override {
    on_main([this] {
      if (s_.gtk_window) gtk_widget_show(GTK_WIDGET(s_.gtk_window));
    });
    return s_.gtk_window != nullptr;
  }
  bool hide() override {
    on_main([this] {
      if (s_.gtk_window) gtk_widget_hide(GTK_WIDGET(s_.gtk_window));
    });
    return s_.gtk_window != nullptr;
  }
  bool set_focus() override {
    on_main([this] {
      if (!s_.gtk_window) return;
      // Focusing a hidden window shows it, as a user reaching the app from outside expects.
      gtk_widget_show(GTK_WIDGET(s_.gtk_window));
      gtk_window_present(s_.gtk_window);
    });
    return s_.gtk_window != nullptr;
  }

 private:
  Shell& s_;
};

Shell& shell() {
  static Shell instance;
  return instance;
}

void Shell::emit(const std::string& event, const json::Json& payload) {
  std::string script = "window.__VELTRIX_EVENT__ && window.__VELTRIX_EVENT__(" + json::compact(json::Json(event)) +
                       "," + json::compact(payload) + ")";
  on_main([this, script = std::move(script)] {
    if (view && is_own_page(view))
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

WindowHandle* Shell::window(std::string_view label) {
  return label == "main" && main_window && gtk_window ? main_window.get() : nullptr;
}

void Shell::request_exit(int code) {
  core::RunEvent event;
  event.kind = core::RunEvent::Kind::exit_requested;
  event.exit_code = code;
  core::handle_run_event(*this, event);
  if (!core::exit_goes_through(event)) return;
  exit_code = code;
  if (code == core::kRestartExitCode) relaunch = true;
  g_application_quit(G_APPLICATION(gtk_app));
}

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  Shell& s = shell();
  core::WindowEvent event;
  event.kind = core::WindowEvent::Kind::close_requested;
  core::handle_window_event(*s.main_window, event);
  return event.prevent_close ? TRUE : FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer) {
  Shell& s = shell();
  if (s.last_button_press) gdk_event_free(s.last_button_press);
  s.last_button_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

GdkPixbuf* icon_pixbuf() {
  auto icon = assets::window_icon();
  GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  return pb;
}

void create_main_window(Shell& s) {
  const core::WindowConfig& w = s.context->window;
  GtkWidget* win = gtk_application_window_new(s.gtk_app);
  s.gtk_window = GTK_WINDOW(win);
  gtk_window_set_title(s.gtk_window, w.title.c_str());
  gtk_window_set_default_size(s.gtk_window, w.width, w.height);
  GdkGeometry geometry{};
  geometry.min_width = w.min_width;
  geometry.min_height = w.min_height;
  gtk_window_set_geometry_hints(s.gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(s.gtk_window, w.resizable);
  gtk_window_set_decorated(s.gtk_window, w.decorations);
  if (GdkPixbuf* pb = icon_pixbuf()) {
    gtk_window_set_icon(s.gtk_window, pb);
    g_object_unref(pb);
  }
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), nullptr);

  s.view = create_web_view(s);
  g_signal_connect(s.view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(s.view));
  webkit_web_view_load_uri(s.view, kStartUrl);
  gtk_widget_show_all(win);
  gtk_window_present(s.gtk_window);
}

bool any_window_visible(Shell& s) { return s.gtk_window && gtk_widget_get_visible(GTK_WIDGET(s.gtk_window)); }

int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer) {
  Shell& s = shell();
  if (!s.started) {
    // The primary instance's own start: the loop is ready; make the window, then run setup.
    s.started = true;
    create_main_window(s);
    core::setup_app(s);
    return 0;
  }
  // A later launch reached this instance: bring the window back, hand over its directory.
  core::RunEvent reopen;
  reopen.kind = core::RunEvent::Kind::reopen;
  reopen.has_visible_windows = any_window_visible(s);
  core::handle_run_event(s, reopen);

  gchar** argv = g_application_command_line_get_arguments(cmdline, nullptr);
  std::vector<std::string> args;
  for (gchar** a = argv; a && *a; ++a)
    if (std::strcmp(*a, "--automation") != 0) args.emplace_back(*a);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  if (auto path = core::resolve_launch_path(args, cwd ? cwd : "")) s.emit("open-project", json::Json(*path));
  return 0;
}

gboolean on_terminate_signal(gpointer) {
  g_application_quit(G_APPLICATION(shell().gtk_app));
  return G_SOURCE_CONTINUE;
}

void on_quit_action(GSimpleAction*, GVariant*, gpointer) { g_application_quit(G_APPLICATION(shell().gtk_app)); }

void on_startup(GApplication* gapp, gpointer) {
  // GTK's start-up derives the X11 class from the program name, capitalised; the window is made
  // after this, so it carries the application id unchanged.
  gdk_set_program_class(g_application_get_application_id(gapp));
  // Hidden windows must not end the application.
  g_application_hold(gapp);
  static const GActionEntry actions[] = {{"quit", on_quit_action, nullptr, nullptr, nullptr, {}}};
  g_action_map_add_action_entries(G_ACTION_MAP(gapp), actions, 1, nullptr);
  const char* accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(gapp), "app.quit", accels);
}

GtkApplication* make_gtk_app(const core::AppContext& context, GApplicationFlags extra) {
  GtkApplication* a = gtk_application_new(context.identifier.c_str(),
                                          static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | extra));
  g_signal_connect(a, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(a, "command-line", G_CALLBACK(on_command_line), nullptr);
  return a;
}

}  // namespace

int run(const core::AppContext& context, const Options& options, std::vector<std::string> args) {
  // Without a GPU, WebKit's accelerated drawing runs on software GL, several times slower than
  // its own CPU rasteriser; there the page is rasterised on the CPU and still composited. Set
  // while this process has one thread and before the web process starts; a value the user set
  // stands.
  if (!core::has_gpu_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);

  // One id for the application, the X11 instance and class (the class is set at start-up), the
  // Wayland app id, the launcher badge and the desktop file, so that a dock matches the window to
  // its entry. Set before GLib takes the name from argv[0].
  g_set_prgname(context.identifier.c_str());

  Shell& s = shell();
  s.context = &context;
  s.automation = options.automation;
  s.run_command = options.run_command;
  s.run_service = options.run_service;
  core::set_url_opener(&open_with_desktop);
  s.main_window = std::make_unique<ShellWindow>(s);
  // Read now: once an update has been renamed over our file, /proc/self/exe names the old,
  // unlinked program, and relaunching through it would start the old version again.
  if (auto exe = update::running_executable(); exe.ok()) s.executable_path = *exe;

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());

  // One instance per user session: a second launch is handed to the first over the session
  // bus. Without a bus (a bare terminal, a test runner), run on our own.
  s.gtk_app = make_gtk_app(context, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.gtk_app), nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(s.gtk_app);
    s.gtk_app = make_gtk_app(context, G_APPLICATION_NON_UNIQUE);
  }

  g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);
  g_unix_signal_add(SIGINT, on_terminate_signal, nullptr);

  int status = g_application_run(G_APPLICATION(s.gtk_app), argc, argv.data());
  bool was_primary = s.started;
  // A command still running (a write, an archive) ends before the process does.
  stop_commands();

  if (was_primary) {
    core::RunEvent exit_event;
    exit_event.kind = core::RunEvent::Kind::exit;
    core::handle_run_event(s, exit_event);
  }
  if (s.relaunch) {
    // The update is on disk; start the new executable in place of this process.
    std::string self = s.executable_path.empty() ? "/proc/self/exe" : s.executable_path;
    execv(self.c_str(), argv.data());
  }
  return was_primary ? 0 : status;
}

}  // namespace veltrix::shell
