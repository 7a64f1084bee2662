#include "commands/project/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

#include "commands/project/archive_journal.h"
#include "commands/project/confine.h"
#include "commands/project/git_paths.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "commands/project/project_lock.h"
#include "commands/project/veltrix_dir.h"
#include "spec/delta_parser.h"
#include "spec/specs_apply.h"
#include "spec/trace_parser.h"
#include "spec/validator.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

using journal::archive_dir;
using journal::change_dir;
using journal::digest_of;
using journal::snapshot_dir;
using journal::specs_root;

Error not_existing_change(const std::string& id) { return make_error("Change '" + id + "' does not exist"); }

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
  // The validator's findings, "{cap}: {finding}" each.
  std::vector<std::string> findings;
  // Section headings of the delta whose letter case keeps them from being applied.
  std::vector<std::string> miscased;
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
    auto found = spec::validate_delta_spec(*plan).errors;
    VELTRIX_TRY(on_findings(u, found));
    std::vector<std::string> findings;
    findings.reserve(found.size());
    for (const auto& f : found) findings.push_back(u.capability + ": " + f.display());
    std::string current;
    std::optional<std::string> read_error;
    if (u.exists) {
      auto text = fs::read_text(u.target_path);
      if (text.ok()) current = std::move(*text);
      else read_error = text.error();
    }
    auto merged = spec::apply_delta_to_content(current, *plan, u.capability, change_id);
    planned.push_back({u, std::move(*plan), std::move(merged), std::move(read_error), std::move(findings),
                       spec::miscased_sections(*delta)});
  }
  return planned;
}

std::string miscased_warning(const std::string& cap, const std::string& heading) {
  return spec::miscased_section_warning(cap, heading);
}

// What the preview says about one merged delta after the validator's findings, in its order:
// a main spec that cannot be read, or the merge's refusals, unmatched blocks and warnings; then
// the sections that are not applied.
std::vector<std::string> merge_notes(const PlannedSpec& p) {
  const std::string& cap = p.update.capability;
  // Merged against the empty text, an unreadable spec's blocks all look unmatched.
  std::vector<std::string> out;
  if (p.read_error) out.push_back(cap + ": Failed to read main spec: " + *p.read_error);
  else out = spec::merge_warnings(p.merged, cap);
  for (const auto& h : p.miscased) out.push_back(miscased_warning(cap, h));
  return out;
}

std::vector<UnappliedInfo> unapplied_of(const PlannedSpec& p) {
  std::vector<UnappliedInfo> out;
  if (!p.read_error)
    for (const auto& u : p.merged.unapplied) out.push_back({u.capability, u.requirement, u.scenario, u.reason});
  for (const auto& h : p.miscased)
    out.push_back({p.update.capability, std::nullopt, std::nullopt, miscased_warning(p.update.capability, h)});
  return out;
}

std::vector<UnappliedInfo> misplaced_unapplied(const std::string& change) {
  std::vector<UnappliedInfo> out;
  for (const auto& path : spec::find_misplaced_delta_specs(change))
    out.push_back({path, std::nullopt, std::nullopt, spec::misplaced_delta_spec_warning(path)});
  return out;
}

std::string with_trace_blocks(const PlannedSpec& p, const spec::ClassifiedFiles& files, const std::string& change_id,
                              const std::string& date) {
  if (files.code.empty() && files.tests.empty()) return p.merged.content;
  // A requirement renamed and modified is named twice; it gets one block.
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& n) {
    if (seen.insert(n).second) names.push_back(n);
  };
  for (const auto& b : p.plan.added) add(b.name);
  for (const auto& b : p.plan.modified) add(b.name);
  for (const auto& r : p.plan.renamed) add(r.to);
  std::string block = spec::generate_trace_block(change_id, files.code, files.tests, date);
  return spec::inject_trace_blocks(p.merged.content, names, block);
}

}  // namespace

json::Json SpecUpdateInfo::to_json() const {
  return {{"capability", capability}, {"exists", exists},   {"added", added},
          {"modified", modified},     {"removed", removed}, {"renamed", renamed}};
}

namespace {
json::Json optional_text(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(); }
}  // namespace

json::Json UnappliedInfo::to_json() const {
  return {{"capability", capability},
          {"requirement", optional_text(requirement)},
          {"scenario", optional_text(scenario)},
          {"reason", reason}};
}

json::Json ArchivePreview::to_json() const {
  return {
      {"change_id", change_id}, {"spec_updates", json::records(spec_updates)}, {"incomplete_tasks", incomplete_tasks},
      {"warnings", warnings},   {"has_delta_specs", has_delta_specs},          {"unapplied", json::records(unapplied)}};
}

json::Json RequirementDiff::to_json() const {
  return {{"kind", kind},
          {"name", name},
          {"from", optional_text(from)},
          {"before", optional_text(before)},
          {"after", optional_text(after)}};
}

json::Json CapabilityDiff::to_json() const {
  return {{"capability", capability},
          {"exists", exists},
          {"requirements", json::records(requirements)},
          {"warnings", warnings},
          {"refusals", refusals}};
}

json::Json ChangeDiff::to_json() const {
  return {{"change_id", change_id},
          {"capabilities", json::records(capabilities)},
          {"warnings", warnings},
          {"unapplied", json::records(unapplied)}};
}

json::Json ArchiveFullResult::to_json() const {
  json::Json out = {{"archived_id", archived_id},           {"applied_specs", applied_specs},
                    {"snapshot_created", snapshot_created}, {"total_added", total_added},
                    {"total_modified", total_modified},     {"total_removed", total_removed},
                    {"total_renamed", total_renamed}};
  if (!warnings.empty()) out["warnings"] = warnings;
  return out;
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
  return confine::Disk(confine::common_folder(from, to)).copy_tree(from, to);
}

Status move_directory(const std::string& from, const std::string& to) {
  // Not on behalf of one project: bound by the nearest folder holding both places.
  return confine::Disk(confine::common_folder(from, to))
      .move_tree(from, to, fs::join(fs::parent(to), "." + fs::file_name(to) + ".moving"));
}

Result<ArchivePreview> preview_archive(const FsPath& project_path, const ChangeId& change_id) {
  if (!change_id.valid()) return not_existing_change(change_id);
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
    // What the archive would refuse, and blocks it would drop without a word, must show here.
    for (auto& w : merge_notes(p)) preview.warnings.push_back(std::move(w));
    for (auto& u : unapplied_of(p)) preview.unapplied.push_back(std::move(u));
    preview.spec_updates.push_back(
        {p.update.capability, p.update.exists, p.merged.added, p.merged.modified, p.merged.removed, p.merged.renamed});
  }
  std::string tasks = fs::join(change, "tasks.md");
  if (fs::exists(tasks)) {
    auto text = fs::read_text(tasks);
    preview.incomplete_tasks = spec::count_incomplete_tasks(text.ok() ? *text : "");
  }
  for (auto& u : misplaced_unapplied(change)) {
    preview.warnings.push_back(u.reason);
    preview.unapplied.push_back(std::move(u));
  }
  preview.has_delta_specs = !updates.empty();
  return preview;
}

Result<ChangeDiff> get_change_diff(const FsPath& project_path, const ChangeId& change_id) {
  if (!change_id.valid()) return not_existing_change(change_id);
  std::string change = change_dir(project_path, change_id);
  if (!fs::exists(change)) return not_existing_change(change_id);
  auto planned =
      plan_specs(spec::find_spec_updates(change, specs_root(project_path)), change_id,
                 [](const spec::SpecUpdate&, const std::vector<spec::ValidationError>&) { return ok_status(); });
  if (!planned.ok()) return std::move(planned).take_error();
  ChangeDiff diff;
  diff.change_id = change_id;
  for (const auto& p : *planned) {
    CapabilityDiff c;
    c.capability = p.update.capability;
    c.exists = p.update.exists;
    c.warnings = p.findings;
    std::size_t refusals = p.read_error ? 1 : p.merged.refusals.size();
    auto notes = merge_notes(p);
    c.refusals.assign(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(refusals));
    c.warnings.insert(c.warnings.end(), notes.begin() + static_cast<std::ptrdiff_t>(refusals), notes.end());
    // Merged against the empty text, an unreadable spec would look all new.
    if (!p.read_error)
      for (const auto& r : p.merged.changes)
        c.requirements.push_back({std::string(spec::kind_name(r.kind)), r.name, r.from, r.before, r.after});
    for (auto& u : unapplied_of(p)) diff.unapplied.push_back(std::move(u));
    diff.capabilities.push_back(std::move(c));
  }
  for (auto& u : misplaced_unapplied(change)) {
    diff.warnings.push_back(u.reason);
    diff.unapplied.push_back(std::move(u));
  }
  return diff;
}

namespace {

std::string sentences(const journal::Warnings& warnings) {
  std::string out;
  for (const auto& w : warnings) out += (out.empty() ? "" : " ") + w + (!w.empty() && w.back() == '.' ? "" : ".");
  return out;
}

// An error with what was set aside, refused or kept on the way: "{error}; {warnings}", as an
// unarchive's failed move says what its finishing steps left.
Error with_warnings(Error e, const journal::Warnings& warnings) {
  if (!warnings.empty()) e.message += "; " + sentences(warnings);
  return e;
}

// The archive once the lock is held and recovery has run; what it sets aside on the way joins
// `warnings`, which reach the answer whether it succeeds or not.
Result<ArchiveFullResult> archive_recovered(const confine::Disk& disk, const ChangeId& change_id, bool skip_specs,
                                            bool mark_tasks_complete, const std::string& date,
                                            journal::Warnings& warnings) {
  const std::string& project_path = disk.root();
  std::string change = change_dir(project_path, change_id);
  if (!fs::exists(change)) return not_existing_change(change_id);
  std::string archive_name = date + "-" + change_id.str();
  std::string archive = archive_dir(project_path);
  std::string target = fs::join(archive, archive_name);
  std::string snapshot = snapshot_dir(project_path, archive_name);
  std::string tasks_file = fs::join(change, "tasks.md");
  // Everything the archive may change lies inside the project, or nothing is done.
  for (const std::string& p : {change, archive, target, snapshot, tasks_file, fs::join(project_path, ".gitignore"),
                               start_commit_record_path(project_path, change_id)})
    VELTRIX_TRY(disk.check(p));
  if (!fs::exists(archive)) VELTRIX_TRY(disk.create_dirs(archive));
  if (fs::lexists(target)) return make_error("Archived change '" + archive_name + "' already exists");

  // A snapshot of this name whose archive is gone belongs to no archive: left in place,
  // unarchiving this one would apply it. One this app finished writing (its archive was
  // deleted) goes; any other is set aside.
  if (fs::lexists(snapshot)) {
    if (journal::load(snapshot, project_path).ok()) {
      if (auto st = disk.remove_all(snapshot); !st.ok())
        return make_error("Failed to remove the stale snapshot " + snapshot + ": " + st.error());
    } else {
      auto dest = journal::set_aside(disk, snapshot, "unrecognised");
      if (!dest.ok()) return make_error("Failed to set aside the stale snapshot " + snapshot + ": " + dest.error());
      warnings.push_back(snapshot + " is no snapshot this app finished writing; it is set aside in " + *dest);
    }
  }

  auto files = spec::classify_files(changed_paths(project_path, get_change_starting_commit(project_path, change_id)));

  // Read the tasks first (so a read failure is reported before anything else) but write them
  // only inside the transaction.
  std::optional<std::string> ticked, tasks_before;
  if (mark_tasks_complete && fs::exists(tasks_file)) {
    auto bytes = fs::read_bytes(tasks_file);
    auto text = bytes.ok() ? fs::read_text(tasks_file) : bytes;
    if (!text.ok()) return make_error("Failed to read tasks.md: " + text.error());
    tasks_before = *bytes;
    ticked = tick_tasks(*text);
  }
  std::vector<PlannedSpec> planned;
  std::vector<std::string> texts;
  if (!skip_specs) {
    auto refuse = [](const spec::SpecUpdate& u, const std::vector<spec::ValidationError>& findings) -> Status {
      if (findings.empty()) return ok_status();
      return make_error("Validation failed for " + u.capability + ": " + spec::structural_list(findings));
    };
    auto p = plan_specs(spec::find_spec_updates(change, specs_root(project_path)), change_id, refuse);
    if (!p.ok()) return std::move(p).take_error();
    planned = std::move(*p);
    for (const auto& s : planned) {
      // Merged against the empty text, an unreadable spec would be replaced by the template.
      if (s.read_error) return make_error("Failed to read main spec for " + s.update.capability + ": " + *s.read_error);
      // A merge that would delete the author's text is refused before anything is written.
      if (!s.merged.refusals.empty()) return make_error("Cannot archive: " + s.merged.refusals.front());
      VELTRIX_TRY(disk.check(s.update.target_path));
      texts.push_back(with_trace_blocks(s, files, change_id, date));
      // A spec no reader would take back must not be written.
      if (texts.back().size() > fs::kMaxReadBytes)
        return make_error("Failed to write spec for " + s.update.capability +
                          ": it would be larger than 64 MiB, which is never read back");
    }
  }

  ArchiveFullResult result;
  result.archived_id = archive_name;
  result.snapshot_created = !planned.empty();
  if (result.snapshot_created) {
    VELTRIX_TRY(disk.create_dirs(journal::snapshots_root(project_path)));
    auto ignored = ensure_veltrix_in_gitignore(project_path);
    if (!ignored.ok()) return std::move(ignored).take_error();
  }

  // The journal, with the backups, before the first change of the user's files.
  journal::Journal j{change_id, archive_name};
  std::vector<std::string> created;
  auto fill = [&](const std::string& folder) -> Status {
    for (size_t i = 0; i < planned.size(); ++i) {
      const auto& u = planned[i].update;
      journal::Entry e{u.capability, "openspec/specs/" + u.capability + "/spec.md"};
      e.written = digest_of(texts[i]);
      if (u.exists) {
        auto bytes = fs::read_bytes(u.target_path);
        if (!bytes.ok()) return make_error("Failed to backup spec: " + bytes.error());
        e.backup = "specs/" + u.capability + "/spec.md";
        e.before = digest_of(*bytes);
        VELTRIX_TRY(disk.create_dirs(fs::parent(fs::join(folder, *e.backup))));
        if (auto st = disk.write(fs::join(folder, *e.backup), *bytes); !st.ok())
          return make_error("Failed to backup spec: " + st.error());
      } else {
        created.push_back(u.capability);
      }
      for (const std::string& dir : {std::string("openspec/specs"), "openspec/specs/" + u.capability})
        if (!fs::lexists(disk.path(dir))) e.made_dirs.push_back(dir);
      j.specs.push_back(std::move(e));
    }
    if (!created.empty()) {
      if (auto st = disk.write(fs::join(folder, "created_specs.json"), json::compact(json::Json(created))); !st.ok())
        return make_error("Failed to write created_specs.json: " + st.error());
    }
    if (ticked) {
      journal::Entry e{"", "openspec/changes/" + change_id.str() + "/tasks.md", "tasks.md", digest_of(*tasks_before),
                       digest_of(*ticked)};
      if (auto st = disk.write(fs::join(folder, "tasks.md"), *tasks_before); !st.ok())
        return make_error("Failed to write tasks.md: " + st.error());
      j.tasks = std::move(e);
    }
    // The record the archive removes, so that unarchiving gives the change back its start commit.
    std::string record = start_commit_record_path(project_path, change_id);
    if (fs::lexists(record)) {
      auto bytes = fs::read_bytes(record);
      if (!bytes.ok()) return make_error("Failed to read " + record + ": " + bytes.error());
      if (auto st = disk.write(fs::join(folder, journal::kStartBackup), *bytes); !st.ok())
        return make_error("Failed to back up " + record + ": " + st.error());
      j.start_before = digest_of(*bytes);
    }
    return ok_status();
  };
  auto folder = journal::begin(disk, journal::Operation::archive, j, fill);
  if (!folder.ok()) return std::move(folder).take_error();

  // From here on a failure puts back everything written so far.
  auto fail = [&](Error e) -> Result<ArchiveFullResult> {
    for (const auto& w : journal::roll_back_archive(disk, *folder, j)) e.message += "; " + w;
    return e;
  };
  if (ticked) {
    if (auto w = disk.write(tasks_file, *ticked); !w.ok())
      return fail(make_error("Failed to write tasks.md: " + w.error()));
  }
  for (size_t i = 0; i < planned.size(); ++i) {
    const auto& p = planned[i];
    const auto& u = p.update;
    if (auto st = disk.create_dirs(fs::parent(u.target_path)); !st.ok()) return fail(std::move(st).take_error());
    if (auto st = disk.write(u.target_path, texts[i]); !st.ok())
      return fail(make_error("Failed to write spec for " + u.capability + ": " + st.error()));
    result.applied_specs.push_back(u.capability);
    result.total_added += p.merged.added;
    result.total_modified += p.merged.modified;
    result.total_removed += p.merged.removed;
    result.total_renamed += p.merged.renamed;
  }
  if (auto moved = disk.move_tree(change, target, journal::archived_dir(project_path, "." + archive_name + ".moving"));
      !moved.ok()) {
    // Once the copy stands complete the archive is made and its merge stays.
    if (!fs::lexists(target)) return fail(std::move(moved).take_error());
    return with_warnings(std::move(moved).take_error(), journal::finish_archive(disk, *folder, j));
  }
  auto finished = journal::finish_archive(disk, *folder, j);
  warnings.insert(warnings.end(), finished.begin(), finished.end());
  return result;
}

}  // namespace

// Recovery's warnings are the answer's: in `warnings` on success, appended to the error
// otherwise, never only in a log.
Result<ArchiveFullResult> archive_change_full(const FsPath& project_path, const ChangeId& change_id, bool skip_specs,
                                              bool mark_tasks_complete, const std::string& date) {
  if (!change_id.valid()) return not_existing_change(change_id);
  auto lock = ProjectLock::acquire(project_path);
  if (!lock.ok()) return std::move(lock).take_error();
  VELTRIX_TRY(journal::key_available());
  confine::Disk disk(project_path);
  journal::Warnings warnings = journal::recover(disk);
  auto result = archive_recovered(disk, change_id, skip_specs, mark_tasks_complete, date, warnings);
  if (!result.ok()) return with_warnings(std::move(result).take_error(), warnings);
  result->warnings = std::move(warnings);
  return result;
}

Result<ArchiveFullResult> archive_change_full(const FsPath& project_path, const ChangeId& change_id, bool skip_specs,
                                              bool mark_tasks_complete) {
  return archive_change_full(project_path, change_id, skip_specs, mark_tasks_complete, clock::today());
}

bool can_unarchive(const FsPath& project_path, const ArchivedId& archived_id) {
  return archived_id.valid() && fs::is_dir(fs::join(archive_dir(project_path), archived_id));
}

// What recovery had to say stops an unarchive before it starts: the answer is only a change id,
// and a set-aside or a file kept must reach the user, not a log. Run again, it goes ahead.
Result<std::string> unarchive_change(const FsPath& project_path, const ArchivedId& archived_id) {
  auto missing = [&] { return make_error("Archived change '" + archived_id.str() + "' does not exist"); };
  if (!archived_id.valid()) return missing();
  std::string archived = fs::join(archive_dir(project_path), archived_id);
  auto lock = ProjectLock::acquire(project_path);
  if (!lock.ok()) return std::move(lock).take_error();
  VELTRIX_TRY(journal::key_available());
  confine::Disk disk(project_path);
  if (auto warnings = journal::recover(disk); !warnings.empty())
    return make_error("Nothing was unarchived: " + sentences(warnings) + " Unarchive again to go on.");
  if (!fs::exists(archived)) return missing();
  ChangeId id(restored_change_id(archived_id));
  std::string target = change_dir(project_path, id);
  if (!id.valid() || fs::lexists(target))
    return make_error("Change '" + id.str() + "' already exists. Please rename or delete it first.");
  std::string snapshot = snapshot_dir(project_path, archived_id);
  for (const std::string& p : {archived, target, snapshot}) VELTRIX_TRY(disk.check(p));

  // A snapshot this app finished writing is undone; any other restores and removes nothing: it
  // is set aside, and the next unarchive brings the change back as from an archive without one.
  std::optional<journal::Journal> j;
  if (fs::lexists(snapshot)) {
    auto loaded = journal::open(disk, snapshot);
    if (!loaded.ok()) {
      auto dest = journal::set_aside(disk, snapshot, "unrecognised");
      if (!dest.ok()) return make_error("Failed to set aside " + snapshot + ": " + dest.error());
      return make_error("Nothing was unarchived: " + snapshot + " is no snapshot this app finished writing (" +
                        loaded.error() + "); no main spec was restored from it, and it is set aside in " + *dest +
                        ". Unarchive again to bring the change back without restoring any main spec.");
    }
    // Named as undoing goes: the specs the archive created, then those it changed.
    std::vector<std::string> changed;
    for (bool created : {true, false})
      for (const auto& e : loaded->specs)
        if (!e.backup == created && journal::state_of(e, snapshot, project_path) == journal::State::changed)
          changed.push_back(e.capability);
    if (!changed.empty()) {
      std::string list;
      for (const auto& c : changed) list += (list.empty() ? "" : ", ") + c;
      return make_error("Cannot unarchive '" + archived_id.str() +
                        "': these main specs changed since the archive: " + list);
    }
    j = std::move(*loaded);
  }
  std::string folder = journal::in_progress_dir(project_path, journal::Operation::unarchive, archived_id);
  if (j) {
    // The snapshot becomes the unarchive's journal in one rename.
    Status st = disk.create_dirs(fs::parent(folder));
    if (st.ok()) st = disk.rename(snapshot, folder);
    if (!st.ok()) return std::move(st).take_error();
  } else {
    j = journal::Journal{id, archived_id};
    auto begun = journal::begin(disk, journal::Operation::unarchive, *j);
    if (!begun.ok()) return std::move(begun).take_error();
  }
  Status moved = disk.move_tree(archived, target, fs::join(project_path, "openspec/changes/." + id.str() + ".moving"));
  if (!moved.ok() && !fs::lexists(target)) {
    std::string text = moved.error();
    if (auto back = journal::cancel_unarchive(disk, folder, *j); !back.ok())
      text += "; putting the snapshot back failed: " + back.error() + "; the next archive or unarchive does";
    return make_error(text);
  }
  auto finished = journal::finish_unarchive(disk, folder, *j);
  // As for the archive: a move that may not be durable is no success.
  if (!moved.ok()) {
    std::string text = moved.error();
    if (!finished.empty()) text += "; " + sentences(finished);
    return make_error(text);
  }
  // The change is back; what could not be undone with it, or is left to recovery, is the
  // answer's to say.
  if (!finished.empty())
    return make_error("'" + id.str() + "' is back among the active changes, but not all of the archive was undone: " +
                      sentences(finished));
  if (fs::lexists(folder)) return make_error("The unarchive '" + archived_id.str() + "' is not finished");
  return id.str();
}

}  // namespace veltrix::commands::project
