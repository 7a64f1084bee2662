// The shell's own services for the page, as plain functions over plain types: the app's service
// table binds each as a "shell:*" row (app/service_table.cc). They run on the main loop. Every
// argument is Lenient, so an odd one reads as absent rather than refusing the call; a service
// that answers later (a dialog, the update check) takes the call's Reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/call.h"
#include "util/json.h"
#include "util/result.h"

namespace veltrix::shell {

// One filter of a file dialog: a name and the extensions it shows. Only an object is a filter; a
// name that is not text is none, and an extension that is not text is left out.
struct FileFilter {
  std::optional<std::string> name;
  std::vector<std::string> extensions;

  static Result<FileFilter> from_json(const json::Json& j) {
    if (!j.is_object()) return make_error("a file filter is an object");
    FileFilter filter;
    if (auto it = j.find("name"); it != j.end() && it->is_string()) filter.name = it->get<std::string>();
    if (auto it = j.find("extensions"); it != j.end() && it->is_array())
      for (const auto& ext : *it)
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    return filter;
  }
};

template <typename T>
using Lenient = core::Lenient<T>;

// shell:app_version: the application's version text.
std::string app_version();
// shell:open_dialog {directory?, multiple?, title?, filters?}: the chosen path (a list of them when
// `multiple`), or null when cancelled.
void open_dialog(core::Reply reply, const Lenient<bool>& directory, const Lenient<bool>& multiple,
                 const Lenient<std::string>& title, const Lenient<std::vector<FileFilter>>& filters);
// shell:save_dialog {title?, defaultPath?, filters?}: the chosen path, or null.
void save_dialog(core::Reply reply, const Lenient<std::string>& title, const Lenient<std::string>& default_path,
                 const Lenient<std::vector<FileFilter>>& filters);
// shell:start_dragging and shell:toggle_maximize: the window moves as its title bar would.
Status start_dragging();
Status toggle_maximize();
// shell:set_badge_count {count?}: anything but an integer count clears the badge.
Status set_badge_count(const Lenient<std::int64_t>& count);
// shell:relaunch: answers null, then asks to exit with the restart code.
void relaunch(core::Reply reply);
// shell:update_configured, shell:update_managed, shell:update_check,
// shell:update_download_and_install {rid, channel} (updater.cc, docs/updates.md).
bool update_configured();
bool update_managed();
void update_check(core::Reply reply);
void update_download_and_install(core::Reply reply, const Lenient<std::uint64_t>& rid,
                                 const Lenient<std::string>& channel);
// shell:first_paint {mark?, detail?}: the bench's time mark (VELTRIX_BENCH_PAINT_FILE); null.
void record_first_paint(const Lenient<std::string>& mark, const Lenient<std::string>& detail);

}  // namespace veltrix::shell
