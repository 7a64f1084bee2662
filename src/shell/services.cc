// The shell's own services for the page ("shell:*" calls): file dialogs, the application
// version, window dragging, the launcher badge and relaunch (self-update is in updater.cc).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/lifecycle.h"
#include "shell/internal.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::shell {

namespace {

// Tests answer dialogs from a file: one line per dialog, consumed in order; an empty line is
// a cancel. Returns false when no answer file is set.
bool next_test_dialog_answer(std::optional<std::string>& answer) {
  const char* path = std::getenv("VELTRIX_TEST_DIALOG_ANSWERS");
  if (!path || !*path) return false;
  auto bytes = fs::read_bytes(path);
  std::string all = bytes.ok() ? *bytes : std::string();
  size_t nl = all.find('\n');
  std::string first = all.substr(0, nl);
  std::string rest = nl == std::string::npos ? "" : all.substr(nl + 1);
  (void)fs::write_atomic(path, rest);
  if (first.empty()) answer.reset();
  else answer = first;
  return true;
}

struct DialogCall {
  Reply* reply;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  json::Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (call->multiple) {
      answer = json::Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) {
        answer.push_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
      answer = file;
      g_free(file);
    }
  }
  reply_ok(call->reply, answer);
  delete call;
  g_object_unref(dialog);
}

void add_filters(GtkFileChooser* chooser, const json::Json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (f.contains("name") && f["name"].is_string())
      gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& ext : f["extensions"])
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

std::string text_arg(const json::Json& args, const char* key, const char* fallback = "") {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_arg(const json::Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

void file_dialog(Shell& s, bool save, const json::Json& args, Reply* reply) {
  bool directory = !save && bool_arg(args, "directory");
  bool multiple = !save && bool_arg(args, "multiple");
  std::optional<std::string> test_answer;
  if (next_test_dialog_answer(test_answer)) {
    reply_ok(reply, test_answer ? (multiple ? json::Json::array({*test_answer}) : json::Json(*test_answer))
                                : json::Json(nullptr));
    return;
  }
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_arg(args, "title", save ? "Save File" : directory ? "Select Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), s.gtk_window, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = text_arg(args, "defaultPath");
    if (!def.empty()) {
      if (def.find('/') != std::string::npos) {
        std::string folder = fs::parent(def);
        if (fs::is_dir(folder)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        gtk_file_chooser_set_current_name(chooser, fs::file_name(def).c_str());
      } else {
        gtk_file_chooser_set_current_name(chooser, def.c_str());
      }
    }
  }
  add_filters(chooser, args);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), (new DialogCall{reply, multiple}));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The freedesktop launcher-entry signal that docks and panels read for a count badge.
Status set_badge_count(Shell& s, std::optional<int64_t> count) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    return make_error(message);
  }
  std::string app_uri = "application://" + s.context->identifier + ".desktop";
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value() && *count > 0));
  std::string object_path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));
  gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, object_path.c_str(), "com.canonical.Unity.LauncherEntry",
                                                "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &props), &error);
  g_object_unref(bus);
  if (!sent) {
    std::string message = error ? error->message : "could not send the badge";
    g_clear_error(&error);
    return make_error(message);
  }
  return ok_status();
}

Status start_dragging(Shell& s) {
  GdkEvent* press = s.last_button_press;
  if (!press || !s.gtk_window) return make_error("no pointer press to drag from");
  guint button = 0;
  gdouble x = 0, y = 0;
  gdk_event_get_button(press, &button);
  gdk_event_get_root_coords(press, &x, &y);
  gtk_window_begin_move_drag(s.gtk_window, static_cast<gint>(button), static_cast<gint>(x), static_cast<gint>(y),
                             gdk_event_get_time(press));
  return ok_status();
}

// The header's double click: what a title bar's double click does in every desktop's window manager.
Status toggle_maximize(Shell& s) {
  if (!s.gtk_window) return make_error("no window to maximise");
  if (gtk_window_is_maximized(s.gtk_window)) gtk_window_unmaximize(s.gtk_window);
  else gtk_window_maximize(s.gtk_window);
  return ok_status();
}

// Bench seam: a moment's time since the process started, appended where asked as one line
// "MARK MS [DETAIL]" ("paint" unless the page names another mark).
void record_bench_mark(const json::Json& args) {
  const char* path = std::getenv("VELTRIX_BENCH_PAINT_FILE");
  if (!path || !*path) return;
  std::ifstream stat("/proc/self/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = content.rfind(')');
  std::istringstream rest(content.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) start_ticks = std::stoull(field);
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  double now_ms = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
  double start_ms = start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::string line = text_arg(args, "mark", "paint") + " " + std::to_string(now_ms - start_ms);
  if (std::string detail = text_arg(args, "detail"); !detail.empty()) line += " " + detail;
  std::ofstream(path, std::ios::app) << line << "\n";
}

// Each takes ownership of the reply and answers it, now or later.
struct ShellService {
  std::string_view name;
  void (*run)(Shell& s, const json::Json& args, Reply* reply);
};

const ShellService kServices[] = {
    {"shell:app_version", [](Shell& s, const json::Json&, Reply* reply) { reply_ok(reply, s.context->version_text); }},
    {"shell:open_dialog", [](Shell& s, const json::Json& args, Reply* reply) { file_dialog(s, false, args, reply); }},
    {"shell:save_dialog", [](Shell& s, const json::Json& args, Reply* reply) { file_dialog(s, true, args, reply); }},
    {"shell:start_dragging", [](Shell& s, const json::Json&, Reply* reply) { reply_status(reply, start_dragging(s)); }},
    {"shell:toggle_maximize",
     [](Shell& s, const json::Json&, Reply* reply) { reply_status(reply, toggle_maximize(s)); }},
    {"shell:set_badge_count",
     [](Shell& s, const json::Json& args, Reply* reply) {
       // Anything but an integer count clears the badge.
       std::optional<int64_t> count;
       auto it = args.find("count");
       if (it != args.end() && it->is_number_integer()) count = it->get<int64_t>();
       reply_status(reply, set_badge_count(s, count));
     }},
    {"shell:relaunch",
     [](Shell& s, const json::Json&, Reply* reply) {
       reply_ok(reply, nullptr);
       s.request_exit(core::kRestartExitCode);
     }},
    {"shell:update_configured", update_configured},
    {"shell:update_check", update_check},
    {"shell:update_download_and_install", update_download_and_install},
    {"shell:first_paint",
     [](Shell&, const json::Json& args, Reply* reply) {
       record_bench_mark(args);
       reply_ok(reply, nullptr);
     }},
};

}  // namespace

void run_shell_service(Shell& s, const std::string& name, const json::Json& args, Reply* reply) {
  for (const ShellService& service : kServices)
    if (service.name == name) return service.run(s, args, reply);
  reply_err(reply, "shell service " + name + " not found");
}

}  // namespace veltrix::shell
