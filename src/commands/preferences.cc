/*
 * Reads and writes the preferences JSON file in the app data folder. get_preferences decodes it
 * through Preferences::from_json and treats a missing file as defaults. set_preference reads what
 * is there, changes one field and writes the whole object back atomically.
 */
#include "commands/preferences.h"

#include <fmt/format.h>

#include "commands/project/recent_projects.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::commands::backup {

namespace {

Result<Preferences> parse_preferences(const std::string& text) {
  return json::decode_text(text, Preferences::from_json);
}

}  // namespace

json::Json Preferences::to_json() const {
  json::Json j = json::Json::object();
  j["last_backup_path"] = last_backup_path ? json::Json(*last_backup_path) : json::Json(nullptr);
  return j;
}

Result<Preferences> Preferences::from_json(const json::Json& v) {
  auto rec = json::Record::open(v, "Preferences", {"last_backup_path"});
  if (!rec.ok()) return std::move(rec).take_error();
  auto path = rec->optional_text("last_backup_path");
  if (!path.ok()) return std::move(path).take_error();
  return Preferences{std::move(*path)};
}

Result<std::string> get_preferences_path() {
  auto dir = project::get_app_data_dir();
  // The error from get_app_data_dir is passed on unchanged.
  if (!dir.ok()) return dir;
  return fs::join(*dir, "preferences.json");
}

Result<Preferences> get_preferences() {
  auto path = get_preferences_path();
  if (!path.ok()) return std::move(path).take_error();
  // Only a missing file yields defaults; a file that cannot be read or parsed is an error here,
  // unlike in set_preference.
  if (!fs::exists(*path)) return Preferences{};
  auto text = fs::read_text(*path);
  if (!text.ok()) return std::move(text).take_error();
  return parse_preferences(*text);
}

Status set_preference(const std::string& key, const std::string& value) {
  auto path = get_preferences_path();
  if (!path.ok()) return std::move(path).take_error();
  // The folder is created before the key is checked, so an unknown key can still leave the folder
  // behind, though no file.
  VELTRIX_TRY(fs::create_dir_all(fs::parent(*path)));

  Preferences prefs;
  if (fs::exists(*path)) {
    auto text = fs::read_text(*path);
    if (!text.ok()) return std::move(text).take_error();
    // A damaged file is replaced by a well-formed one rather than blocking every later change.
    auto current = parse_preferences(*text);
    if (current.ok()) prefs = std::move(*current);
  }

  if (key != "last_backup_path") return make_error(fmt::format("Unknown preference key: {}", key));
  // An empty value is stored as null, so "" writes "last_backup_path": null.
  prefs.last_backup_path = value.empty() ? std::nullopt : std::optional<std::string>(value);
  return fs::write_atomic(*path, json::pretty(prefs.to_json()));
}

}  // namespace veltrix::commands::backup
