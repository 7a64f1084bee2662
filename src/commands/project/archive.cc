#include "commands/project/archive.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <unordered_set>

#include "commands/project/confine.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "commands/project/veltrix_dir.h"
#include "spec/delta_parser.h"
#include "spec/specs_apply.h"
#include "spec/trace_parser.h"
#include "spec/validator.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

// Beside created_specs.json in a snapshot: the digest of each main spec as the archive wrote it,
// so an unarchive can tell whether a spec was changed since.
constexpr const char* kDigestsFile = "spec_digests.json";
// In a snapshot while its archive runs: the main specs may be half-merged and the snapshot is
// the only copy of their earlier texts.
constexpr const char* kInProgressMark = "archive_in_progress";

std::string change_dir(const std::string& p, const std::string& id) { return fs::join(p, "openspec/changes/" + id); }
std::string archive_dir(const std::string& p) { return fs::join(p, "openspec/changes/archive"); }
std::string specs_root(const std::string& p) { return fs::join(p, "openspec/specs"); }
std::string snapshots_root(const std::string& p) { return fs::join(p, ".veltrix/snapshots"); }
std::string snapshot_dir(const std::string& p, const std::string& name) { return fs::join(snapshots_root(p), name); }

Error not_existing_change(const std::string& id) { return make_error("Change '" + id + "' does not exist"); }

// Whether anything stands at the path, a dangling link included.
bool lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string digest_of(std::string_view bytes) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : hash) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// A full hex object id as `git rev-parse HEAD` prints it (SHA-1 or SHA-256); anything else in a
// record must not reach git's argument list, where it could be read as an option.
bool is_object_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Paths the change touched: since its start commit, in the work tree, in the index, untracked.
// NUL-separated output keeps names unquoted (git quotes non-ASCII names otherwise); `--relative`
// and ls-files, both run in the project, keep only the project's files, relative to its root,
// also when the project is a sub-folder of its repository.
std::vector<std::string> changed_paths(const std::string& project_path, const std::optional<std::string>& start) {
  std::vector<std::vector<std::string>> queries;
  if (start && is_object_id(*start))
    queries.push_back({"git", "diff", "--name-only", "--relative", "-z", *start + "..HEAD"});
  queries.push_back({"git", "diff", "--name-only", "--relative", "-z", "HEAD"});
  queries.push_back({"git", "diff", "--name-only", "--relative", "-z", "--cached"});
  queries.push_back({"git", "ls-files", "-z", "--others", "--exclude-standard"});
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  for (const auto& argv : queries) {
    auto r = process::run(argv, {.cwd = project_path});
    if (!r.ok() || !r->success()) continue;
    std::string_view out = r->out;
    while (!out.empty()) {
      size_t end = out.find('\0');
      std::string path = text::lossy_utf8(out.substr(0, end));
      out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
      if (!path.empty() && seen.insert(path).second) paths.push_back(std::move(path));
    }
  }
  // The project's own spec tree and the app's state are not code of the change.
  std::erase_if(paths, [](const std::string& p) {
    return text::starts_with(p, "openspec/") || text::starts_with(p, ".veltrix/");
  });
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
  // Why an existing main spec could not be read; the merge then ran against the empty text and
  // must not be written over the user's file.
  std::optional<std::string> read_error;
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
    std::optional<std::string> read_error;
    if (u.exists) {
      auto text = fs::read_text(u.target_path);
      if (text.ok()) current = std::move(*text);
      else read_error = text.error();
    }
    auto merged = spec::apply_delta_to_content(current, *plan, u.capability, change_id);
    planned.push_back({u, std::move(*plan), std::move(merged), std::move(read_error)});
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

// The digests a snapshot recorded, by capability; none for a snapshot made before they were kept.
Result<std::optional<std::map<std::string, std::string>>> read_digests(const std::string& snapshot) {
  std::string file = fs::join(snapshot, kDigestsFile);
  if (!lexists(file)) return std::optional<std::map<std::string, std::string>>{};
  auto fail = [&](const std::string& e) { return make_error("Failed to read " + file + ": " + e); };
  auto text = fs::read_text(file);
  if (!text.ok()) return fail(text.error());
  auto parsed = json::parse(*text);
  if (!parsed.ok()) return fail(parsed.error());
  if (!parsed->is_object()) return fail(json::invalid_type(*parsed, "a map").message);
  std::map<std::string, std::string> out;
  for (const auto& [cap, value] : parsed->items()) {
    auto d = json::as_text(value);
    if (!d.ok()) return fail(d.error());
    out[cap] = *d;
  }
  return std::optional<std::map<std::string, std::string>>(std::move(out));
}

// A main spec as it stands now: none when nothing is there.
Result<std::optional<std::string>> current_spec(const std::string& target, const std::string& capability) {
  if (!fs::exists(target)) return std::optional<std::string>{};
  auto bytes = fs::read_bytes(target);
  if (!bytes.ok()) return make_error("Failed to read spec " + capability + ": " + bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

// One main spec that undoing an archive puts back (from its backup) or takes away (the archive
// created it), with its text now, so the step itself can be undone.
struct RestoreStep {
  std::string capability;
  std::string target;                 // the main spec file
  std::optional<std::string> backup;  // the backup's path; none: remove the created spec
  std::optional<std::string> current;
};

// Everything undoing the snapshot's archive would do, reading only. With digests in the snapshot,
// a spec that is neither as the archive left it, nor its backup's text, nor gone was changed
// since (a later archive or an edit), and undoing would lose that text: nothing is planned and
// the answer (after `refusal`) names every such capability.
Result<std::vector<RestoreStep>> plan_restore(const std::string& project_path, const std::string& snapshot,
                                              const std::string& refusal = "") {
  std::string root = specs_root(project_path);
  auto created = read_created_specs(snapshot);
  if (!created.ok()) return std::move(created).take_error();
  auto digests = read_digests(snapshot);
  if (!digests.ok()) return std::move(digests).take_error();

  std::vector<RestoreStep> steps;
  std::vector<std::string> changed;
  auto add = [&](std::string capability, std::string target, std::optional<std::string> backup) -> Status {
    VELTRIX_TRY(confine::check(project_path, target));
    auto current = current_spec(target, capability);
    if (!current.ok()) return std::move(current).take_error();
    if (*digests && *current) {
      bool as_left = false;
      if (auto d = (*digests)->find(capability); d == (*digests)->end() || d->second == digest_of(**current))
        as_left = true;
      if (!as_left && backup) {
        auto old = fs::read_bytes(*backup);
        if (!old.ok()) return make_error("Failed to read the backup of spec " + capability + ": " + old.error());
        as_left = *old == **current;
      }
      if (!as_left) changed.push_back(capability);
    }
    steps.push_back({std::move(capability), std::move(target), std::move(backup), std::move(*current)});
    return ok_status();
  };
  for (const auto& name : *created) VELTRIX_TRY(add(name, fs::join(fs::join(root, name), "spec.md"), std::nullopt));
  std::string backups = fs::join(snapshot, "specs");
  if (fs::exists(backups)) {
    auto entries = fs::list_dir(backups);
    if (entries.ok()) {
      for (const auto& raw : *entries) {
        std::string folder = fs::join(backups, raw);
        std::string backup = fs::join(folder, "spec.md");
        if (!fs::is_dir(folder) || !fs::exists(backup)) continue;
        VELTRIX_TRY(add(text::lossy_utf8(raw), fs::join(fs::join(root, raw), "spec.md"), backup));
      }
    }
  }
  if (!changed.empty()) {
    std::string list;
    for (const auto& c : changed) list += (list.empty() ? "" : ", ") + c;
    return make_error(refusal + "these main specs changed since the archive: " + list);
  }
  return steps;
}

// Puts a step's spec back as it was before the step ran.
Status undo_step(const RestoreStep& s) {
  if (!s.current) {
    if (::unlink(s.target.c_str()) != 0 && errno != ENOENT) return fs::os_error(errno);
    return ok_status();
  }
  VELTRIX_TRY(fs::create_dir_all(fs::parent(s.target)));
  return fs::write_atomic(s.target, *s.current);
}

// Runs the steps; when one fails, those done are undone, so the specs are as they were.
Status apply_restore(const std::vector<RestoreStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    Status st;
    if (s.backup) {
      st = fs::create_dir_all(fs::parent(s.target));
      if (st.ok()) {
        st = fs::copy_file(*s.backup, s.target);
        if (!st.ok()) st = make_error("Failed to restore spec " + s.capability + ": " + st.error());
      }
    } else if (s.current) {
      // Only the file the archive made goes, and its folder if nothing else is in it; a folder
      // that is a link keeps its link.
      if (::unlink(s.target.c_str()) != 0 && errno != ENOENT)
        st = make_error("Failed to delete created spec " + s.capability + ": " + fs::os_error_text(errno));
    }
    if (!s.backup && st.ok()) (void)::rmdir(fs::parent(s.target).c_str());
    if (st.ok()) continue;
    for (size_t j = i; j-- > 0;) {
      if (auto back = undo_step(steps[j]); !back.ok())
        return make_error(st.error() + "; putting spec " + steps[j].capability + " back failed too: " + back.error());
    }
    return st;
  }
  return ok_status();
}

// Undoes an archive from its snapshot and removes the snapshot once every spec is back.
Status roll_back(const std::string& project_path, const std::string& snapshot) {
  auto steps = plan_restore(project_path, snapshot);
  if (!steps.ok()) return std::move(steps).take_error();
  VELTRIX_TRY(confine::check(project_path, snapshot));
  VELTRIX_TRY(apply_restore(*steps));
  return fs::remove_all(snapshot);
}

// An archive that was stopped (killed, power lost) leaves its mark in its snapshot. When its
// change folder is gone and its archive folder stands, only the mark was left to remove;
// otherwise the main specs may be half-merged and are put back from the snapshot.
Status recover_interrupted_archives(const std::string& project_path) {
  std::string root = snapshots_root(project_path);
  auto names = fs::list_dir(root);
  if (!names.ok()) return ok_status();
  for (const auto& name : *names) {
    std::string snapshot = fs::join(root, name);
    std::string mark = fs::join(snapshot, kInProgressMark);
    if (!lexists(mark)) continue;
    bool moved = lexists(fs::join(archive_dir(project_path), name));
    if (moved) {
      if (auto st = confine::unlink(project_path, mark); !st.ok())
        return make_error("Failed to finish the interrupted archive '" + name + "': " + st.error());
      continue;
    }
    if (auto st = roll_back(project_path, snapshot); !st.ok())
      return make_error("Cannot roll back the interrupted archive '" + name + "': " + st.error() +
                        "; its snapshot is kept in " + snapshot);
  }
  return ok_status();
}

// A failure after the snapshot was started: the specs go back, and the snapshot goes only when
// they all did (it holds the only copy of their earlier texts).
Error undo_archive(const std::string& project_path, const std::string& snapshot, Error e) {
  if (auto st = roll_back(project_path, snapshot); !st.ok())
    return make_error(e.message + "; putting the main specs back failed: " + st.error() +
                      "; their earlier texts are kept in " + snapshot);
  return e;
}

// Writes the merged specs. The snapshot is complete before the first main spec is written:
// backups, the created list and the digests, under the in-progress mark, so an archive stopped
// at any point can be rolled back. On a failure every spec written so far is put back.
Result<ArchiveFullResult> write_specs(const std::string& project_path, const std::string& archive_name,
                                      const std::vector<PlannedSpec>& planned, const spec::ClassifiedFiles& files,
                                      const std::string& change_id, const std::string& date) {
  std::string snapshot = snapshot_dir(project_path, archive_name);
  std::string snapshot_specs = fs::join(snapshot, "specs");
  VELTRIX_TRY(confine::create_dirs(project_path, snapshot_specs));
  auto ignored = ensure_veltrix_in_gitignore(project_path);
  if (!ignored.ok()) return std::move(ignored).take_error();
  auto fail = [&](Error e) -> Result<ArchiveFullResult> {
    (void)fs::remove_all(snapshot);  // nothing of the user's was written yet
    return e;
  };
  if (auto st = confine::write(project_path, fs::join(snapshot, kInProgressMark), change_id); !st.ok())
    return fail(make_error("Failed to write " + fs::join(snapshot, kInProgressMark) + ": " + st.error()));

  std::vector<std::string> created, texts;
  json::Json digests = json::Json::object();
  for (const auto& p : planned) {
    const auto& u = p.update;
    if (u.exists) {
      std::string backup = fs::join(fs::join(snapshot_specs, u.capability), "spec.md");
      if (auto st = confine::create_dirs(project_path, fs::parent(backup)); !st.ok())
        return fail(std::move(st).take_error());
      if (auto st = confine::copy_file(project_path, u.target_path, backup); !st.ok())
        return fail(make_error("Failed to backup spec: " + st.error()));
    } else {
      created.push_back(u.capability);
    }
    texts.push_back(with_trace_blocks(p, files, change_id, date));
    digests[u.capability] = digest_of(texts.back());
  }
  if (!created.empty()) {
    std::string list = json::compact(json::Json(created));
    if (auto st = confine::write(project_path, fs::join(snapshot, "created_specs.json"), list); !st.ok())
      return fail(make_error("Failed to write created_specs.json: " + st.error()));
  }
  if (auto st = confine::write(project_path, fs::join(snapshot, kDigestsFile), json::pretty(digests)); !st.ok())
    return fail(make_error("Failed to write " + fs::join(snapshot, kDigestsFile) + ": " + st.error()));

  ArchiveFullResult result;
  for (size_t i = 0; i < planned.size(); ++i) {
    const auto& p = planned[i];
    const auto& u = p.update;
    if (auto st = confine::create_dirs(project_path, fs::parent(u.target_path)); !st.ok())
      return undo_archive(project_path, snapshot, std::move(st).take_error());
    if (auto st = confine::write(project_path, u.target_path, texts[i]); !st.ok())
      return undo_archive(project_path, snapshot,
                          make_error("Failed to write spec for " + u.capability + ": " + st.error()));
    result.applied_specs.push_back(u.capability);
    result.total_added += p.merged.added;
    result.total_modified += p.merged.modified;
    result.total_removed += p.merged.removed;
    result.total_renamed += p.merged.renamed;
  }
  result.snapshot_created = true;
  return result;
}

}  // namespace

json::Json SpecUpdateInfo::to_json() const {
  return {{"capability", capability}, {"exists", exists},   {"added", added},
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
  return {{"archived_id", archived_id},    {"applied_specs", applied_specs},   {"snapshot_created", snapshot_created},
          {"total_added", total_added},    {"total_modified", total_modified}, {"total_removed", total_removed},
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

namespace {

// Copies `from` into `to`, noting every entry it makes so a failed copy can take them away again.
// Links are copied as links; FIFOs, sockets and devices hold no content and are skipped.
Status copy_tree(const std::string& from, const std::string& to, std::vector<std::string>& made) {
  bool existed = lexists(to);
  if (auto st = fs::create_dir_all(to); !st.ok()) return make_error("Failed to create " + to + ": " + st.error());
  if (!existed) made.push_back(to);
  auto names = fs::list_dir(from);
  if (!names.ok()) return make_error("Failed to list " + from + ": " + names.error());
  for (const auto& name : *names) {
    std::string src = fs::join(from, name), dst = fs::join(to, name);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) return make_error("Failed to copy " + src + ": " + fs::os_error_text(errno));
    if (S_ISDIR(st.st_mode)) {
      VELTRIX_TRY(copy_tree(src, dst, made));
    } else if (S_ISLNK(st.st_mode)) {
      std::string link(PATH_MAX, '\0');
      ssize_t n = ::readlink(src.c_str(), link.data(), link.size());
      if (n < 0) return make_error("Failed to copy " + src + ": " + fs::os_error_text(errno));
      link.resize(static_cast<size_t>(n));
      if (::symlink(link.c_str(), dst.c_str()) != 0)
        return make_error("Failed to copy " + src + " to " + dst + ": " + fs::os_error_text(errno));
      made.push_back(dst);
    } else if (S_ISREG(st.st_mode)) {
      bool had = lexists(dst);
      if (auto c = fs::copy_file(src, dst); !c.ok())
        return make_error("Failed to copy " + src + " to " + dst + ": " + c.error());
      if (!had) made.push_back(dst);
    }
  }
  return ok_status();
}

}  // namespace

Status copy_dir_recursive(const std::string& from, const std::string& to) {
  std::vector<std::string> made;
  Status st = copy_tree(from, to, made);
  if (!st.ok())
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)::remove(it->c_str());
  return st;
}

Status move_directory(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return ok_status();
  int e = errno;
  if (e != EXDEV && e != EPERM && e != EACCES) return fs::os_error(e);
  VELTRIX_TRY(copy_dir_recursive(from, to));
  // The copy is complete from here on; a failed removal leaves both.
  if (auto st = fs::remove_all(from); !st.ok())
    return make_error("Failed to remove " + from + " after copying it to " + to + ": " + st.error());
  return ok_status();
}

Result<ArchivePreview> preview_archive(const std::string& project_path, const std::string& change_id) {
  if (!is_valid_change_id(change_id)) return not_existing_change(change_id);
  std::string change = change_dir(project_path, change_id);
  if (!fs::exists(change)) return not_existing_change(change_id);
  ArchivePreview preview;
  preview.change_id = change_id;
  auto updates = spec::find_spec_updates(change, specs_root(project_path));
  auto planned = plan_specs(updates, change_id,
                            [&](const spec::SpecUpdate& u, const std::vector<spec::ValidationError>& findings) {
                              for (const auto& finding : findings)
                                preview.warnings.push_back(u.capability + ": " + finding.display());
                              return ok_status();
                            });
  if (!planned.ok()) return std::move(planned).take_error();
  for (const auto& p : *planned) {
    const std::string& cap = p.update.capability;
    // What the archive would refuse, and blocks it would drop without a word, must show here.
    // (Merged against the empty text, an unreadable spec's blocks all look unmatched.)
    if (p.read_error) preview.warnings.push_back(cap + ": Failed to read main spec: " + *p.read_error);
    else
      for (const auto& m : p.merged.unmatched)
        preview.warnings.push_back(cap + ": " + m.section + " requirement '" + m.name +
                                   "' not found in the main spec; it changes nothing");
    preview.spec_updates.push_back(
        {cap, p.update.exists, p.merged.added, p.merged.modified, p.merged.removed, p.merged.renamed});
  }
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
  VELTRIX_TRY(recover_interrupted_archives(project_path));
  std::string change = change_dir(project_path, change_id);
  if (!fs::exists(change)) return not_existing_change(change_id);
  std::string archive_name = date + "-" + change_id;
  std::string archive = archive_dir(project_path);
  std::string target = fs::join(archive, archive_name);
  std::string snapshot = snapshot_dir(project_path, archive_name);
  std::string tasks_file = fs::join(change, "tasks.md");
  // Everything the archive may change lies inside the project, or nothing is done.
  for (const std::string& p : {change, archive, target, snapshot, tasks_file, fs::join(project_path, ".gitignore"),
                               start_commit_record_path(project_path, change_id)})
    VELTRIX_TRY(confine::check(project_path, p));
  if (!fs::exists(archive)) VELTRIX_TRY(fs::create_dir_all(archive));
  if (lexists(target)) return make_error("Archived change '" + archive_name + "' already exists");

  // A finished snapshot of this name whose archive is gone (deleted) belongs to no archive: left
  // in place, unarchiving this one would apply it.
  if (lexists(snapshot)) {
    if (auto st = fs::remove_all(snapshot); !st.ok())
      return make_error("Failed to remove the stale snapshot " + snapshot + ": " + st.error());
  }

  auto files = spec::classify_files(changed_paths(project_path, get_change_starting_commit(project_path, change_id)));

  // Read the tasks first (so a read failure is reported before anything else) but write them
  // only once every delta is known to merge.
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
    // Merged against the empty text, an unreadable spec would be replaced by the template.
    for (const auto& s : planned) {
      if (s.read_error) return make_error("Failed to read main spec for " + s.update.capability + ": " + *s.read_error);
      VELTRIX_TRY(confine::check(project_path, s.update.target_path));
    }
  }
  if (ticked) {
    if (auto w = fs::write_atomic(tasks_file, *ticked); !w.ok())
      return make_error("Failed to write tasks.md: " + w.error());
  }

  ArchiveFullResult result;
  if (!planned.empty()) {
    auto written = write_specs(project_path, archive_name, planned, files, change_id, date);
    if (!written.ok()) return written;
    result = std::move(*written);
  }
  result.archived_id = archive_name;
  if (auto moved = move_directory(change, target); !moved.ok()) {
    // A move that failed before the change left its folder keeps the change active: the specs
    // go back so archiving it again starts from scratch. Once the copy stands complete the
    // archive is made and its merge stays.
    if (result.snapshot_created) {
      if (lexists(target)) (void)::unlink(fs::join(snapshot, kInProgressMark).c_str());
      else return undo_archive(project_path, snapshot, std::move(moved).take_error());
    }
    return std::move(moved).take_error();
  }
  if (result.snapshot_created) (void)::unlink(fs::join(snapshot, kInProgressMark).c_str());
  (void)confine::unlink(project_path, start_commit_record_path(project_path, change_id));
  return result;
}

Result<ArchiveFullResult> archive_change_full(const std::string& project_path, const std::string& change_id,
                                              bool skip_specs, bool mark_tasks_complete) {
  return archive_change_full(project_path, change_id, skip_specs, mark_tasks_complete, clock::today());
}

bool can_unarchive(const std::string& project_path, const std::string& archived_id) {
  return is_valid_archived_id(archived_id) && fs::is_dir(fs::join(archive_dir(project_path), archived_id));
}

Result<std::string> unarchive_change(const std::string& project_path, const std::string& archived_id) {
  std::string archived = fs::join(archive_dir(project_path), archived_id);
  if (!is_valid_archived_id(archived_id) || !fs::exists(archived))
    return make_error("Archived change '" + archived_id + "' does not exist");
  VELTRIX_TRY(recover_interrupted_archives(project_path));
  std::string id = restored_change_id(archived_id);
  std::string target = change_dir(project_path, id);
  if (!is_valid_change_id(id) || lexists(target))
    return make_error("Change '" + id + "' already exists. Please rename or delete it first.");
  std::string snapshot = snapshot_dir(project_path, archived_id);
  for (const std::string& p : {archived, target, snapshot}) VELTRIX_TRY(confine::check(project_path, p));
  // Two phases: everything is checked and read first; no spec is touched before the change is
  // back, and a failure after that puts the specs and the change back.
  std::vector<RestoreStep> steps;
  bool has_snapshot = fs::exists(snapshot);
  if (has_snapshot) {
    auto planned = plan_restore(project_path, snapshot, "Cannot unarchive '" + archived_id + "': ");
    if (!planned.ok()) return std::move(planned).take_error();
    steps = std::move(*planned);
  }
  VELTRIX_TRY(move_directory(archived, target));
  if (!has_snapshot) return id;
  if (auto st = apply_restore(steps); !st.ok()) {
    if (auto back = move_directory(target, archived); !back.ok())
      return make_error(st.error() + "; moving the change back to " + archived + " failed too: " + back.error());
    return std::move(st).take_error();
  }
  VELTRIX_TRY(fs::remove_all(snapshot));
  return id;
}

Status delete_change(const std::string& project_path, const std::string& change_id) {
  if (change_id == "archive") return make_error("Cannot delete the archive directory");
  std::string change = change_dir(project_path, change_id);
  if (!is_valid_change_id(change_id) || !fs::exists(change)) return make_error("Change '" + change_id + "' not found");
  if (!fs::is_dir(change)) return make_error("'" + change_id + "' is not a directory");
  VELTRIX_TRY(confine::check(project_path, change, confine::AtLink::itself));
  (void)confine::unlink(project_path, start_commit_record_path(project_path, change_id));
  return fs::remove_all(change);
}

Status delete_archived(const std::string& project_path, const std::string& archived_id) {
  std::string archived = fs::join(archive_dir(project_path), archived_id);
  if (!is_valid_archived_id(archived_id) || !fs::exists(archived))
    return make_error("Archived item '" + archived_id + "' not found");
  if (!fs::is_dir(archived)) return make_error("'" + archived_id + "' is not a directory");
  return confine::remove_all(project_path, archived);
}

}  // namespace veltrix::commands::project
