/*
 * Keeps the per-user list of recently opened projects as one JSON file in the app data folder.
 * RecentProject and RecentProjectsData convert to and from JSON, and each reader stops at the
 * first field that fails. load_recent_projects decodes the whole file, and save_recent_projects
 * writes a trimmed copy of the list. update_recent_project loads the list, edits one entry and
 * saves it again, so every update also goes through the save's trimming.
 */
#include "commands/project/recent_projects.h"

#include <fmt/format.h>

#include "util/fs.h"
#include "util/json.h"
#include "util/log.h"

namespace veltrix::commands::project {

namespace {

Result<std::string> recent_projects_path() {
  auto dir = get_app_data_dir();
  // `dir` already has the return type, so an error from get_app_data_dir passes on unchanged.
  if (!dir.ok()) return dir;
  return fs::join(*dir, "recent_projects.json");
}

}  // namespace

json::Json RecentProject::to_json() const {
  json::Json j = json::Json::object();
  j["path"] = path;
  // A missing name is written as an explicit JSON null rather than left out, and from_json reads
  // it back through optional_text.
  j["name"] = name ? json::Json(*name) : json::Json(nullptr);
  j["starred"] = starred;
  j["last_opened_at"] = last_opened_at;
  return j;
}

Result<RecentProject> RecentProject::from_json(const json::Json& v) {
  // Each field is checked in turn and the first failure is returned at once, so the first bad
  // field decides the error text.
  auto rec = json::Record::open(v, "RecentProject", {"path", "name", "starred", "last_opened_at"});
  if (!rec.ok()) return std::move(rec).take_error();
  RecentProject p;
  auto path = rec->text("path");
  if (!path.ok()) return std::move(path).take_error();
  p.path = std::move(*path);
  auto name = rec->optional_text("name");
  if (!name.ok()) return std::move(name).take_error();
  p.name = std::move(*name);
  auto starred = rec->boolean("starred");
  if (!starred.ok()) return std::move(starred).take_error();
  p.starred = *starred;
  auto opened = rec->text("last_opened_at");
  if (!opened.ok()) return std::move(opened).take_error();
  p.last_opened_at = std::move(*opened);
  return p;
}

json::Json RecentProjectsData::to_json() const {
  json::Json j = json::Json::object();
  // from_json reads the version back with u32 and does not check its value.
  j["version"] = version;
  j["projects"] = json::records(projects);
  return j;
}

Result<RecentProjectsData> RecentProjectsData::from_json(const json::Json& v) {
  auto rec = json::Record::open(v, "RecentProjectsData", {"version", "projects"});
  if (!rec.ok()) return std::move(rec).take_error();
  RecentProjectsData data;
  auto version = rec->u32("version");
  if (!version.ok()) return std::move(version).take_error();
  data.version = *version;
  auto list = rec->required("projects");
  if (!list.ok()) return std::move(list).take_error();
  // If record_list fails, the whole RecentProjectsData fails, and load_recent_projects then
  // answers the empty list.
  auto projects = json::record_list<RecentProject>(**list);
  if (!projects.ok()) return std::move(projects).take_error();
  data.projects = std::move(*projects);
  return data;
}

Result<std::string> get_app_data_dir() {
  std::string home = fs::home_dir();
  // An empty home directory is the only error here; `.veltrix` is not checked or created.
  if (home.empty()) return make_error("Could not determine home directory");
  return fs::join(home, ".veltrix");
}

Result<std::vector<RecentProject>> load_recent_projects() {
  auto path = recent_projects_path();
  if (!path.ok()) return std::move(path).take_error();
  // A missing file is the normal first-run case, so it gives the empty list without logging
  // anything.
  if (!fs::exists(*path)) return std::vector<RecentProject>{};
  // A damaged file is no reason to lose the panel: it loads empty and the next save replaces it.
  auto text = fs::read_text(*path);
  if (!text.ok()) {
    log::error("Failed to read recent projects file: {}", text.error());
    return std::vector<RecentProject>{};
  }
  auto data = json::decode_text(*text, RecentProjectsData::from_json);
  if (!data.ok()) {
    log::error("Failed to parse recent projects file: {}", data.error());
    return std::vector<RecentProject>{};
  }
  return std::move(data->projects);
}

Status save_recent_projects(const std::vector<RecentProject>& projects) {
  auto dir = get_app_data_dir();
  if (!dir.ok()) return std::move(dir).take_error();
  // The folder may not exist on first save; write_atomic below needs it in place.
  if (!fs::exists(*dir)) VELTRIX_TRY(fs::create_dir_all(*dir));

  // Starred entries go first with no limit. The unstarred ones follow in their given order. With 3
  // starred and 12 unstarred, 13 are stored: the 3 starred, then the first 10 unstarred.
  RecentProjectsData data;
  for (const auto& p : projects)
    if (p.starred) data.projects.push_back(p);
  size_t unstarred = 0;
  for (const auto& p : projects) {
    if (p.starred) continue;
    // The post-increment compares the old count, so counts 0 to 9 are pushed and the eleventh
    // unstarred entry stops the loop.
    if (unstarred++ == kMaxUnstarredRecentProjects) break;
    data.projects.push_back(p);
  }
  // This must name the same file as recent_projects_path, which load_recent_projects reads.
  return fs::write_atomic(fs::join(*dir, "recent_projects.json"), json::pretty(data.to_json()));
}

Status update_recent_project(const FsPath& path, const std::optional<std::string>& name, std::optional<bool> starred) {
  // load_recent_projects answers the empty list for a damaged file, so an update then fails with
  // "Project not found".
  auto projects = load_recent_projects();
  if (!projects.ok()) return std::move(projects).take_error();
  RecentProject* entry = nullptr;
  for (auto& p : *projects)
    if (p.path == path.str()) {
      entry = &p;
      break;
    }
  if (!entry) return make_error(fmt::format("Project not found: {}", path.str()));
  // An empty name becomes nullopt, so the stored JSON gets null.
  if (name) entry->name = name->empty() ? std::nullopt : name;
  if (starred) entry->starred = *starred;
  // Unstarring an entry can push it past the tenth unstarred place, and then this save drops it.
  return save_recent_projects(*projects);
}

}  // namespace veltrix::commands::project
