// The shell's own services for the page (shell/services.h): file dialogs, the application
// version, window dragging, the launcher badge and relaunch (self-update is in updater.cc).
#include "shell/services.h"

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
  // Each call pops the first line of the answer file and writes the rest back. Given "a\n\nb", the
  // calls answer "a", then a cancel, then "b". A missing or unreadable file reads as empty, so
  // once the lines run out every further dialog is a cancel for as long as the variable stays set.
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

// Carried by the "response" handler's closure; the destroy notify in file_dialog deletes it when
// that handler goes away with the dialog.
struct DialogCall {
  core::Reply reply;
  bool multiple;
};

// With `multiple`, answers an array of every chosen file name, each GLib string freed once copied.
// Otherwise it answers the single name, or null when nothing was chosen.
json::Json chosen(GtkFileChooser* chooser, bool multiple) {
  if (multiple) {
    json::Json answer = json::Json::array();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      answer.push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    return answer;
  }
  json::Json answer = nullptr;
  if (char* file = gtk_file_chooser_get_filename(chooser)) {
    answer = file;
    g_free(file);
  }
  return answer;
}

// Only an accept answers the selection; any other response, a cancel or a closed dialog, answers
// null. Exceptions stop here so they never cross the GTK callback.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  try {
    call->reply.ok(response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog), call->multiple)
                                                   : json::Json(nullptr));
  } catch (const std::exception& e) {
    log_callback_exception("a file dialog's answer", &e);
  } catch (...) {
    log_callback_exception("a file dialog's answer", nullptr);
  }
  // The call goes with the dialog (its reply answering then, if nothing had).
  g_object_unref(dialog);
}

// An absent filter list adds nothing. Each extension becomes one glob pattern, so {"md", "txt"}
// gives "*.md" and "*.txt" under the filter's name.
void add_filters(GtkFileChooser* chooser, const Lenient<std::vector<FileFilter>>& filters) {
  if (!filters) return;
  for (const FileFilter& f : *filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    if (f.name) gtk_file_filter_set_name(filter, f.name->c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct DialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
};

// Under the test answer file no dialog is shown: a non-empty answer becomes a one-element array
// when `multiple` is set and a plain string otherwise, and an empty line answers null.
void file_dialog(core::Reply reply, const DialogRequest& request, const Lenient<std::vector<FileFilter>>& filters) {
  std::optional<std::string> test_answer;
  if (next_test_dialog_answer(test_answer)) {
    reply.ok(test_answer ? (request.multiple ? json::Json::array({*test_answer}) : json::Json(*test_answer))
                         : json::Json(nullptr));
    return;
  }
  Shell& s = shell();
  // Save takes precedence over directory, so a request with both set opens a save dialog.
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), s.gtk_window, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  if (request.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // The default path is used only when saving. "docs/a.md" opens in the folder fs::parent gives,
    // when that is a directory, and proposes "a.md"; a bare "a.md" only proposes the name.
    const std::string& def = request.default_path;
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
  add_filters(chooser, filters);
  // The reply moves into the heap DialogCall and is answered later, from on_dialog_response.
  // Nothing answers it here.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_dialog_response), new DialogCall{std::move(reply), request.multiple},
      [](gpointer data, GClosure*) { delete static_cast<DialogCall*>(data); }, static_cast<GConnectFlags>(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The dialog keeps its own reference until on_dialog_response drops it, so this call returns at
  // once and the page waits for the response signal.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// Needs run() to have set the shell's context first.
std::string app_version() { return shell().context->version_text; }

void open_dialog(core::Reply reply, const Lenient<bool>& directory, const Lenient<bool>& multiple,
                 const Lenient<std::string>& title, const Lenient<std::vector<FileFilter>>& filters) {
  DialogRequest request;
  request.directory = directory.value_or(false);
  request.multiple = multiple.value_or(false);
  // The default title follows the directory flag; `multiple` is passed through for folder dialogs
  // as well.
  request.title = title.value_or(request.directory ? "Select Folder" : "Open File");
  file_dialog(std::move(reply), request, filters);
}

void save_dialog(core::Reply reply, const Lenient<std::string>& title, const Lenient<std::string>& default_path,
                 const Lenient<std::vector<FileFilter>>& filters) {
  DialogRequest request;
  request.save = true;
  request.title = title.value_or("Save File");
  request.default_path = default_path.value_or("");
  file_dialog(std::move(reply), request, filters);
}

// The freedesktop launcher-entry signal that docks and panels read for a count badge; anything
// but an integer count clears it.
Status set_badge_count(const Lenient<std::int64_t>& count) {
  // An absent count sends count 0 with the badge hidden. A zero or negative count is sent as given
  // but also hidden, so only a positive count shows.
  Shell& s = shell();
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
  // A null destination broadcasts the signal on the session bus to any listener.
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

Status start_dragging() {
  Shell& s = shell();
  // Relies on the copy of the page's most recent button press that app.cc keeps. Before any press
  // this fails, and the press's button, root coordinates and time let the window manager take over
  // the move.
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
Status toggle_maximize() {
  Shell& s = shell();
  if (!s.gtk_window) return make_error("no window to maximise");
  if (gtk_window_is_maximized(s.gtk_window)) gtk_window_unmaximize(s.gtk_window);
  else gtk_window_maximize(s.gtk_window);
  return ok_status();
}

// Bench seam: a moment's time since the process started, appended where asked as one line
// "MARK MS [DETAIL]" ("paint" unless the page names another mark).
void record_first_paint(const Lenient<std::string>& mark, const Lenient<std::string>& detail) {
  const char* path = std::getenv("VELTRIX_BENCH_PAINT_FILE");
  if (!path || !*path) return;
  // The command name in /proc/self/stat sits in parentheses and may contain spaces, so parsing
  // starts two characters after the last ')'. Counting from field 3 there, field 22 is the start
  // time in clock ticks since boot.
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
  // CLOCK_BOOTTIME shares the start time's origin. A start of 250 ticks at 100 ticks a second is
  // 2500 ms, so with now at 4000 ms the line reads "paint 1500.000000".
  double now_ms = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
  double start_ms = start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::string line = mark.value_or("paint") + " " + std::to_string(now_ms - start_ms);
  if (detail && !detail->empty()) line += " " + *detail;
  std::ofstream(path, std::ios::app) << line << "\n";
}

void relaunch(core::Reply reply) {
  // The reply is answered before the exit request. The lifecycle may refuse the exit, and then the
  // app keeps running with the call already answered.
  reply.ok(nullptr);
  shell().request_exit(core::kRestartExitCode);
}

}  // namespace veltrix::shell
