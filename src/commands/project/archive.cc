#include "commands/project/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <unordered_set>

#include "app/answer.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "commands/project/veltrix_dir.h"
#include "spec/delta_parser.h"
#include "spec/specs_apply.h"
#include "spec/trace_parser.h"
#include "spec/validator.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

std::string change_dir(const std::string& p, const std::string& id) { return fs::join(p, "openspec/changes/" + id); }
std::string archive_dir(const std::string& p) { return fs::join(p, "openspec/changes/archive"); }
std::string specs_root(const std::string& p) { return fs::join(p, "openspec/specs"); }
std::string snapshot_dir(const std::string& p, const std::string& name) {
  return fs::join(p, ".veltrix/snapshots/" + name);
}

Error not_existing_change(const std::string& id) { return make_error("Change '" + id + "' does not exist"); }

// A full hex object id as `git rev-parse HEAD` prints it (SHA-1 or SHA-256); anything else in a
// record must not reach git's argument list, where it could be read as an option.
bool is_object_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Paths the change touched: since its start commit, in the work tree, in the index, untracked.
std::vector<std::string> changed_paths(const std::string& project_path, const std::optional<std::string>& start) {
  std::vector<std::vector<std::string>> queries;
  if (start && is_object_id(*start)) queries.push_back({"git", "diff", "--name-only", *start + "..HEAD"});
  queries.push_back({"git", "diff", "--name-only", "HEAD"});
  queries.push_back({"git", "diff", "--name-only", "--cached"});
  queries.push_back({"git", "ls-files", "--others", "--exclude-standard"});
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  for (const auto& argv : queries) {
    auto r = process::run(argv, {.cwd = project_path});
    if (!r.ok() || !r->success()) continue;
    std::string out = text::lossy_utf8(r->out);
    for (std::string_view line : text::lines(out)) {
      std::string path(text::trim(line));
      if (!path.empty() && seen.insert(path).second) paths.push_back(std::move(path));
    }
  }
  // The project's own spec tree and the app's state are not code of the change.
  std::erase_if(paths, [](const std::string& p) { return text::starts_with(p, "openspec/") || text::starts_with(p, ".veltrix/"); });
  return paths;
}

std::string tick_tasks(std::string_view text) {
  return text::replace_all(text::replace_all(text, "- [ ]", "- [x]"), "* [ ]", "* [x]");
}

// One delta spec, merged in memory and ready to write.
struct PlannedSpec {
  spec::SpecUpdate update;
  spec::DeltaPlan plan;
  spec::ApplyOutcome merged;
};

// Reads, parses and merges every delta of the change in memory, writing nothing. Each delta's
// validator findings go to `on_findings`, whose error stops the plan: the archive refuses
// findings, the preview lists them as warnings.
using FindingsHandler = std::function<Status(const spec::SpecUpdate&, const std::vector<spec::ValidationError>&)>;

Result<std::vector<PlannedSpec>> plan_specs(const std::vector<spec::SpecUpdate>& updates, const std::string& change_id,
                                            const FindingsHandler& on_findings) {
  std::vector<PlannedSpec> planned;
  for (const auto& u : updates) {
    auto delta = fs::read_text(u.source_path);
    if (!delta.ok()) return make_error("Failed to read delta spec: " + delta.error());
    auto plan = spec::parse_delta_spec(*delta);
    if (!plan.ok()) return make_error("Failed to parse delta spec: " + plan.error());
    VELTRIX_TRY(on_findings(u, spec::validate_delta_spec(*plan).errors));
    std::string current;
    if (u.exists) {
      auto text = fs::read_text(u.target_path);
      if (text.ok()) current = std::move(*text);
    }
    auto merged = spec::apply_delta_to_content(current, *plan, u.capability, change_id);
    planned.push_back({u, std::move(*plan), std::move(merged)});
  }
  return planned;
}

std::string with_trace_blocks(const PlannedSpec& p, const spec::ClassifiedFiles& files, const std::string& change_id,
                              const std::string& date) {
  if (files.code.empty() && files.tests.empty()) return p.merged.content;
  std::vector<std::string> names;
  for (const auto& b : p.plan.added) names.push_back(b.name);
  for (const auto& b : p.plan.modified) names.push_back(b.name);
  for (const auto& r : p.plan.renamed) names.push_back(r.to);
  std::string block = spec::generate_trace_block(change_id, files.code, files.tests, date);
  return spec::inject_trace_blocks(p.merged.content, names, block);
}

// Puts the main specs back as the snapshot holds them and removes the specs the archive made.
// Used to undo a failed archive and by unarchiving.
Status restore_from_snapshot(const std::string& project_path, const std::string& snapshot,
                             const std::vector<std::string>& created) {
  std::string root = specs_root(project_path);
  for (const auto& name : created) {
    std::string folder = fs::join(root, name);
    if (!fs::exists(folder)) continue;
    auto st = fs::remove_all(folder);
    if (!st.ok()) return make_error("Failed to delete created spec " + name + ": " + st.error());
  }
  std::string backups = fs::join(snapshot, "specs");
  if (!fs::exists(backups)) return ok_status();
  auto entries = fs::list_dir(backups);
  if (!entries.ok()) return ok_status();
  for (const auto& raw : *entries) {
    std::string folder = fs::join(backups, raw);
    std::string backup = fs::join(folder, "spec.md");
    if (!fs::is_dir(folder) || !fs::exists(backup)) continue;
    std::string capability = text::lossy_utf8(raw);
    std::string target_folder = fs::join(root, raw);
    VELTRIX_TRY(fs::create_dir_all(target_folder));
    auto st = fs::copy_file(backup, fs::join(target_folder, "spec.md"));
    if (!st.ok()) return make_error("Failed to restore spec " + capability + ": " + st.error());
  }
  return ok_status();
}

// Writes the merged specs, backing each existing one up first. On a failure every spec written
// so far is put back and the snapshot removed, so the user's specs are as they were.
Result<ArchiveFullResult> write_specs(const std::string& project_path, const std::string& archive_name,
                                      const std::vector<PlannedSpec>& planned, const spec::ClassifiedFiles& files,
                                      const std::string& change_id, const std::string& date) {
  std::string snapshot = snapshot_dir(project_path, archive_name);
  std::string snapshot_specs = fs::join(snapshot, "specs");
  // A snapshot left by an archive of the same name that was deleted since must not be mixed
  // into this one: a later unarchive would undo the wrong archive.
  if (fs::exists(snapshot)) VELTRIX_TRY(fs::remove_all(snapshot));
  VELTRIX_TRY(fs::create_dir_all(snapshot_specs));
  auto ignored = ensure_veltrix_in_gitignore(project_path);
  if (!ignored.ok()) return std::move(ignored).take_error();

  ArchiveFullResult result;
  std::vector<std::string> created;
  // What this archive did so far, undone in reverse on a failure: only what it made itself goes,
  // and every spec it rewrote gets its backup back.
  std::vector<std::function<void()>> undo;
  auto fail = [&](Error e) -> Result<ArchiveFullResult> {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    (void)fs::remove_all(snapshot);
    return e;
  };
  for (const auto& p : planned) {
    const auto& u = p.update;
    std::string backup = fs::join(fs::join(snapshot_specs, u.capability), "spec.md");
    if (u.exists) {
      if (auto st = fs::create_dir_all(fs::parent(backup)); !st.ok()) return fail(std::move(st).take_error());
      if (auto st = fs::copy_file(u.target_path, backup); !st.ok())
        return fail(make_error("Failed to backup spec: " + st.error()));
    } else {
      created.push_back(u.capability);
    }
    std::string text = with_trace_blocks(p, files, change_id, date);
    std::string folder = fs::parent(u.target_path);
    bool folder_existed = fs::exists(folder);
    if (auto st = fs::create_dir_all(folder); !st.ok()) return fail(std::move(st).take_error());
    if (!folder_existed) undo.push_back([folder] { (void)fs::remove_all(folder); });
    if (auto st = fs::write_atomic(u.target_path, text); !st.ok())
      return fail(make_error("Failed to write spec for " + u.capability + ": " + st.error()));
    if (u.exists) undo.push_back([backup, target = u.target_path] { (void)fs::copy_file(backup, target); });
    else if (folder_existed) undo.push_back([target = u.target_path] { (void)::unlink(target.c_str()); });
    result.applied_specs.push_back(u.capability);
    result.total_added += p.merged.added;
    result.total_modified += p.merged.modified;
    result.total_removed += p.merged.removed;
    result.total_renamed += p.merged.renamed;
  }
  if (!created.empty()) {
    std::string list = json::compact(json::Json(created));
    if (auto st = fs::write_atomic(fs::join(snapshot, "created_specs.json"), list); !st.ok())
      return fail(make_error("Failed to write created_specs.json: " + st.error()));
  }
  result.snapshot_created = true;
  return result;
}

// The capability names a snapshot says the archive created; every name must be one folder.
Result<std::vector<std::string>> read_created_specs(const std::string& snapshot) {
  std::string file = fs::join(snapshot, "created_specs.json");
  if (!fs::exists(file)) return std::vector<std::string>{};
  auto text = fs::read_text(file);
  if (!text.ok()) return make_error("Failed to read created_specs.json: " + text.error());
  auto parsed = json::parse(*text);
  if (!parsed.ok()) return make_error("Failed to parse created_specs.json: " + parsed.error());
  auto names = json::as_text_list(*parsed);
  if (!names.ok()) return make_error("Failed to parse created_specs.json: " + names.error());
  for (const auto& n : *names)
    if (!is_plain_component(n))
      return make_error("Failed to parse created_specs.json: invalid capability name \"" + n + "\"");
  return names;
}

}  // namespace

json::Json SpecUpdateInfo::to_json() const {
  return {{"capability", capability}, {"exists", exists}, {"added", added},
          {"modified", modified},     {"removed", removed}, {"renamed", renamed}};
}

json::Json ArchivePreview::to_json() const {
  return {{"change_id", change_id},
          {"spec_updates", json::records(spec_updates)},
          {"incomplete_tasks", incomplete_tasks},
          {"warnings", warnings},
          {"has_delta_specs", has_delta_specs}};
}

json::Json ArchiveFullResult::to_json() const {
  return {{"archived_id", archived_id},       {"applied_specs", applied_specs},
          {"snapshot_created", snapshot_created}, {"total_added", total_added},
          {"total_modified", total_modified}, {"total_removed", total_removed},
          {"total_renamed", total_renamed}};
}

std::optional<std::string> get_change_starting_commit(const std::string& project_path, const std::string& change_id) {
  auto text = fs::read_text(start_commit_record_path(project_path, change_id));
  if (!text.ok()) return std::nullopt;
  return std::string(text::trim(*text));
}

std::string restored_change_id(const std::string& archived_id) {
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    pos = archived_id.find('-', pos);
    if (pos == std::string::npos) return archived_id;
    ++pos;
  }
  return archived_id.substr(pos);
}

Status copy_dir_recursive(const std::string& from, const std::string& to) {
  VELTRIX_TRY(fs::create_dir_all(to));
  auto names = fs::list_dir(from);
  if (!names.ok()) return std::move(names).take_error();
  for (const auto& name : *names) {
    std::string src = fs::join(from, name), dst = fs::join(to, name);
    struct stat st{};
    if (::lstat(src.c_str(), &st) != 0) return fs::os_error(errno);
    if (S_ISDIR(st.st_mode)) VELTRIX_TRY(copy_dir_recursive(src, dst));
    else VELTRIX_TRY(fs::copy_file(src, dst));
  }
  return ok_status();
}

Status move_directory(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return ok_status();
  int e = errno;
  if (e != EXDEV && e != EPERM && e != EACCES) return fs::os_error(e);
  VELTRIX_TRY(copy_dir_recursive(from, to));
  return fs::remove_all(from);
}

Result<ArchivePreview> preview_archive(const std::string& project_path, const std::string& change_id) {
  if (!is_valid_change_id(change_id)) return not_existing_change(change_id);
  std::string change = change_dir(project_path, change_id);
  if (!fs::exists(change)) return not_existing_change(change_id);
  ArchivePreview preview;
  preview.change_id = change_id;
  auto updates = spec::find_spec_updates(change, specs_root(project_path));
  auto planned = plan_specs(updates, change_id, [&](const spec::SpecUpdate& u, const std::vector<spec::ValidationError>& findings) {
    for (const auto& finding : findings) preview.warnings.push_back(u.capability + ": " + finding.display());
    return ok_status();
  });
  if (!planned.ok()) return std::move(planned).take_error();
  for (const auto& p : *planned)
    preview.spec_updates.push_back({p.update.capability, p.update.exists, p.merged.added, p.merged.modified,
                                    p.merged.removed, p.merged.renamed});
  std::string tasks = fs::join(change, "tasks.md");
  if (fs::exists(tasks)) {
    auto text = fs::read_text(tasks);
    preview.incomplete_tasks = spec::count_incomplete_tasks(text.ok() ? *text : "");
  }
  preview.has_delta_specs = !updates.empty();
  return preview;
}

Result<ArchiveFullResult> archive_change_full(const std::string& project_path, const std::string& change_id,
                                              bool skip_specs, bool mark_tasks_complete, const std::string& date) {
  if (!is_valid_change_id(change_id)) return not_existing_change(change_id);
  std::string change = change_dir(project_path, change_id);
  if (!fs::exists(change)) return not_existing_change(change_id);
  std::string archive_name = date + "-" + change_id;
  std::string archive = archive_dir(project_path);
  if (!fs::exists(archive)) VELTRIX_TRY(fs::create_dir_all(archive));
  std::string target = fs::join(archive, archive_name);
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0) return make_error("Archived change '" + archive_name + "' already exists");

  auto files = spec::classify_files(changed_paths(project_path, get_change_starting_commit(project_path, change_id)));

  // Read the tasks first (so a read failure is reported before anything else) but write them
  // only once every delta is known to merge.
  std::string tasks_file = fs::join(change, "tasks.md");
  std::optional<std::string> ticked;
  if (mark_tasks_complete && fs::exists(tasks_file)) {
    auto text = fs::read_text(tasks_file);
    if (!text.ok()) return make_error("Failed to read tasks.md: " + text.error());
    ticked = tick_tasks(*text);
  }
  std::vector<PlannedSpec> planned;
  if (!skip_specs) {
    auto refuse = [](const spec::SpecUpdate& u, const std::vector<spec::ValidationError>& findings) -> Status {
      if (findings.empty()) return ok_status();
      return make_error("Validation failed for " + u.capability + ": " + spec::structural_list(findings));
    };
    auto p = plan_specs(spec::find_spec_updates(change, specs_root(project_path)), change_id, refuse);
    if (!p.ok()) return std::move(p).take_error();
    planned = std::move(*p);
  }
  if (ticked) {
    if (auto w = fs::write_atomic(tasks_file, *ticked); !w.ok()) return make_error("Failed to write tasks.md: " + w.error());
  }

  ArchiveFullResult result;
  if (!planned.empty()) {
    auto written = write_specs(project_path, archive_name, planned, files, change_id, date);
    if (!written.ok()) return written;
    result = std::move(*written);
  }
  result.archived_id = archive_name;
  if (auto moved = move_directory(change, target); !moved.ok()) {
    // The change stays active; put the specs back so archiving it again starts from scratch.
    if (result.snapshot_created) {
      std::string snapshot = snapshot_dir(project_path, archive_name);
      auto created = read_created_specs(snapshot);
      if (created.ok() && restore_from_snapshot(project_path, snapshot, *created).ok()) (void)fs::remove_all(snapshot);
    }
    return std::move(moved).take_error();
  }
  (void)::unlink(start_commit_record_path(project_path, change_id).c_str());
  return result;
}

bool can_unarchive(const std::string& project_path, const std::string& archived_id) {
  return is_valid_archived_id(archived_id) && fs::is_dir(fs::join(archive_dir(project_path), archived_id));
}

Result<std::string> unarchive_change(const std::string& project_path, const std::string& archived_id) {
  std::string archived = fs::join(archive_dir(project_path), archived_id);
  if (!is_valid_archived_id(archived_id) || !fs::exists(archived))
    return make_error("Archived change '" + archived_id + "' does not exist");
  std::string id = restored_change_id(archived_id);
  std::string target = change_dir(project_path, id);
  struct stat st{};
  if (!is_valid_change_id(id) || ::lstat(target.c_str(), &st) == 0)
    return make_error("Change '" + id + "' already exists. Please rename or delete it first.");
  std::string snapshot = snapshot_dir(project_path, archived_id);
  if (fs::exists(snapshot)) {
    auto created = read_created_specs(snapshot);
    if (!created.ok()) return std::move(created).take_error();
    VELTRIX_TRY(restore_from_snapshot(project_path, snapshot, *created));
    VELTRIX_TRY(fs::remove_all(snapshot));
  }
  VELTRIX_TRY(move_directory(archived, target));
  return id;
}

Status delete_change(const std::string& project_path, const std::string& change_id) {
  if (change_id == "archive") return make_error("Cannot delete the archive directory");
  std::string change = change_dir(project_path, change_id);
  if (!is_valid_change_id(change_id) || !fs::exists(change)) return make_error("Change '" + change_id + "' not found");
  if (!fs::is_dir(change)) return make_error("'" + change_id + "' is not a directory");
  (void)::unlink(start_commit_record_path(project_path, change_id).c_str());
  return fs::remove_all(change);
}

Status delete_archived(const std::string& project_path, const std::string& archived_id) {
  std::string archived = fs::join(archive_dir(project_path), archived_id);
  if (!is_valid_archived_id(archived_id) || !fs::exists(archived))
    return make_error("Archived item '" + archived_id + "' not found");
  if (!fs::is_dir(archived)) return make_error("'" + archived_id + "' is not a directory");
  return fs::remove_all(archived);
}

Result<json::Json> cmd_preview_archive(const app::Args& args, app::AppHandle&) {
  return app::answer(preview_archive(args.text("projectPath"), args.text("changeId")));
}

Result<json::Json> cmd_archive_change_full(const app::Args& args, app::AppHandle&) {
  return app::answer(archive_change_full(args.text("projectPath"), args.text("changeId"), args.boolean("skipSpecs"),
                                         args.boolean("markTasksComplete"), clock::today()));
}

Result<json::Json> cmd_can_unarchive(const app::Args& args, app::AppHandle&) {
  return json::Json(can_unarchive(args.text("projectPath"), args.text("archivedId")));
}

Result<json::Json> cmd_unarchive_change(const app::Args& args, app::AppHandle&) {
  return app::answer(unarchive_change(args.text("projectPath"), args.text("archivedId")));
}

Result<json::Json> cmd_delete_change(const app::Args& args, app::AppHandle&) {
  return app::answer(delete_change(args.text("projectPath"), args.text("changeId")));
}

Result<json::Json> cmd_delete_archived(const app::Args& args, app::AppHandle&) {
  return app::answer(delete_archived(args.text("projectPath"), args.text("archivedId")));
}

}  // namespace veltrix::commands::project
