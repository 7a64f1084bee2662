#include "commands/project/lists.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "commands/project/confine.h"
#include "commands/project/project_lock.h"
#include "spec/specs_apply.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/git.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

json::Json optional_time(const std::optional<uint64_t>& t) { return t ? json::Json(*t) : json::Json(nullptr); }

struct Entry {
  std::string name;  // lossy UTF-8
  std::string path;  // folder path as text
  std::optional<uint64_t> modified;
};

// Sub-folders of `folder` in listing order; an absent folder is an empty list.
Result<std::vector<Entry>> folder_entries(const std::string& folder, const char* skip_name = nullptr) {
  std::vector<Entry> out;
  if (!fs::exists(folder)) return out;
  auto names = fs::list_dir(folder);
  if (!names.ok()) return std::move(names).take_error();
  for (const auto& raw : *names) {
    if (skip_name && raw == skip_name) continue;
    std::string path = fs::join(folder, raw);
    // One stat answers both whether it is a folder and its time.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::optional<uint64_t> modified;
    if (st.st_mtim.tv_sec >= 0) modified = static_cast<uint64_t>(st.st_mtim.tv_sec);
    out.push_back({text::lossy_utf8(raw), text::lossy_utf8(path), modified});
  }
  return out;
}

// Newest first; records without a time after all others; equal times keep listing order.
template <typename T, typename Time>
void sort_newest_first(std::vector<T>& records, Time time_of) {
  std::stable_sort(records.begin(), records.end(), [&](const T& a, const T& b) {
    const auto &ta = time_of(a), &tb = time_of(b);
    if (ta && tb) return *ta > *tb;
    return ta.has_value() && !tb.has_value();
  });
}

// The local midnight of the date an archive folder's name starts with ("2024-05-01-add-auth"),
// when it starts with a valid one; before the epoch counts as none.
std::optional<uint64_t> date_of_name(std::string_view name) {
  auto digits = [&](size_t at, size_t n) -> std::optional<int> {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      v = v * 10 + (name[i] - '0');
    }
    return v;
  };
  if (name.size() < 11 || name[4] != '-' || name[7] != '-' || name[10] != '-') return std::nullopt;
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  auto t = clock::local_midnight(*y, *m, *d);
  if (!t || *t < 0) return std::nullopt;
  return static_cast<uint64_t>(*t);
}

std::string elapsed_since(std::chrono::steady_clock::time_point start) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  return fmt::format("{:.3}ms", static_cast<double>(us) / 1000.0);
}

// The current commit, asked of git at most once per listing: HEAD is the same for every change
// of one call, and a project with thousands of unpinned changes (not a repository, or no commit
// yet) must not start a process per change on every refresh.
class HeadCommit {
 public:
  explicit HeadCommit(const std::string& project_path) : project_path_(project_path) {}
  const std::string& get() {
    if (!asked_) {
      asked_ = true;
      auto git = git::Repo(project_path_).query({"rev-parse", "HEAD"});
      if (git.ok() && git->success()) commit_ = std::string(text::trim(text::lossy_utf8(git->out)));
    }
    return commit_;
  }

 private:
  const std::string& project_path_;
  bool asked_ = false;
  std::string commit_;
};

// The project's lock for a listing's start records, taken shared at the first record to write
// and kept for the rest of the listing; never waited for, so a listing stays as fast as before.
class PinLock {
 public:
  explicit PinLock(const std::string& project_path) : project_path_(project_path) {}
  bool held() {
    if (!asked_) {
      asked_ = true;
      if (auto taken = ProjectLock::try_shared(project_path_)) lock_.emplace(std::move(*taken));
    }
    return lock_.has_value();
  }

 private:
  const std::string& project_path_;
  bool asked_ = false;
  std::optional<ProjectLock> lock_;
};

// Records the current commit for a change that has no readable record yet. Every failure
// (no git, not a repository, no commit, a write that fails) leaves things as they were.
void pin_start_commit(const std::string& project_path, const std::string& change_id, HeadCommit& head, PinLock& lock) {
  std::string record = start_commit_record_path(project_path, change_id);
  if (fs::read_text(record).ok()) return;
  const std::string& commit = head.get();
  if (commit.empty()) return;
  // An archive, unarchive or delete holding the lock may be about to put this record back (an
  // unarchive between its move and its record): the next listing pins it instead.
  if (!lock.held()) return;
  // One that finished before the lock was taken may have put it back meanwhile.
  if (fs::read_text(record).ok()) return;
  confine::Disk disk(project_path);
  if (!disk.check(record).ok()) return;
  (void)disk.create_dirs(fs::parent(record));
  (void)disk.write(record, commit);
}

}  // namespace

json::Json SpecInfo::to_json() const {
  return {{"id", id},
          {"path", path},
          {"name", name},
          {"modified", optional_time(modified)},
          {"requirements", requirements}};
}

json::Json ChangeInfo::to_json() const {
  return {{"id", id},
          {"path", path},
          {"name", name},
          {"modified", optional_time(modified)},
          {"has_proposal", has_proposal},
          {"has_tasks", has_tasks},
          {"tasks_total", tasks_total},
          {"tasks_done", tasks_done}};
}

json::Json ArchivedInfo::to_json() const {
  return {{"id", id},
          {"path", path},
          {"name", name},
          {"archived_at", optional_time(archived_at)},
          {"has_tasks", has_tasks},
          {"tasks_total", tasks_total},
          {"tasks_done", tasks_done}};
}

std::string start_commit_record_path(const std::string& project_path, const std::string& change_id) {
  return fs::join(project_path, ".veltrix/changes/" + change_id + ".started");
}

namespace {

struct TaskFile {
  bool exists = false;
  uint64_t total = 0, done = 0;
};

std::pair<uint64_t, uint64_t> count_task_lines(std::string_view content) {
  uint64_t total = 0, done = 0;
  for (std::string_view line : text::lines(content)) {
    std::string_view t = text::trim(line);
    if (t.size() < 5) continue;
    std::string_view head = t.substr(0, 5);
    bool ticked = head == "- [x]" || head == "- [X]";
    if (ticked || head == "- [ ]") {
      ++total;
      if (ticked) ++done;
    }
  }
  return {total, done};
}

// Whether a change's tasks.md exists, and its counts, reading the file once: a missing file
// is the common case and costs one failed open.
TaskFile read_task_file(const std::string& file) {
  TaskFile t;
  auto content = fs::read_text(file);
  if (content.ok()) {
    t.exists = true;
    std::tie(t.total, t.done) = count_task_lines(*content);
  } else {
    t.exists = fs::exists(file);
  }
  return t;
}

}  // namespace

std::pair<uint64_t, uint64_t> count_tasks(const std::string& file) {
  TaskFile t = read_task_file(file);
  return {t.total, t.done};
}

Result<std::vector<SpecInfo>> list_specs(const FsPath& project_path) {
  auto start = std::chrono::steady_clock::now();
  std::string folder = fs::join(project_path, "openspec/specs");
  if (!fs::exists(folder)) {
    log::info("[list_specs] path not exists, took {}", elapsed_since(start));
    return std::vector<SpecInfo>{};
  }
  auto entries = folder_entries(folder);
  if (!entries.ok()) return std::move(entries).take_error();
  std::vector<SpecInfo> specs;
  specs.reserve(entries->size());
  for (auto& e : *entries) {
    std::string file = fs::join(e.path, "spec.md");
    auto text = fs::read_text(file);
    specs.push_back({e.name, e.path, e.name, fs::modified_time(file), text.ok() ? spec::count_requirements(*text) : 0});
  }
  sort_newest_first(
      specs, [](const SpecInfo& s) -> const auto& { return s.modified; });
  log::info("[list_specs] found {} specs, took {}", specs.size(), elapsed_since(start));
  return specs;
}

Result<std::vector<ChangeInfo>> list_changes(const FsPath& project_path) {
  auto entries = folder_entries(fs::join(project_path, "openspec/changes"), "archive");
  if (!entries.ok()) return std::move(entries).take_error();
  std::vector<ChangeInfo> changes;
  changes.reserve(entries->size());
  HeadCommit head(project_path);
  PinLock lock(project_path);
  for (auto& e : *entries) {
    pin_start_commit(project_path, e.name, head, lock);
    ChangeInfo c;
    c.id = c.name = e.name;
    c.path = e.path;
    c.modified = e.modified;
    c.has_proposal = fs::exists(fs::join(e.path, "proposal.md"));
    TaskFile tasks = read_task_file(fs::join(e.path, "tasks.md"));
    c.has_tasks = tasks.exists;
    c.tasks_total = tasks.total;
    c.tasks_done = tasks.done;
    changes.push_back(std::move(c));
  }
  sort_newest_first(
      changes, [](const ChangeInfo& c) -> const auto& { return c.modified; });
  return changes;
}

Result<std::vector<ArchivedInfo>> list_archived(const FsPath& project_path) {
  auto entries = folder_entries(fs::join(project_path, "openspec/changes/archive"));
  if (!entries.ok()) return std::move(entries).take_error();
  std::vector<ArchivedInfo> archived;
  archived.reserve(entries->size());
  for (auto& e : *entries) {
    ArchivedInfo a;
    a.id = a.name = e.name;
    a.path = e.path;
    // A clone or a copy gives every folder the same time; the name keeps the archive's date.
    a.archived_at = date_of_name(e.name);
    if (!a.archived_at) a.archived_at = e.modified;
    TaskFile tasks = read_task_file(fs::join(e.path, "tasks.md"));
    a.has_tasks = tasks.exists;
    a.tasks_total = tasks.total;
    a.tasks_done = tasks.done;
    archived.push_back(std::move(a));
  }
  // Archives of one day share its midnight: the name orders them, the greater first, so that the
  // order does not hang on the file system's listing.
  std::sort(archived.begin(), archived.end(),
            [](const ArchivedInfo& a, const ArchivedInfo& b) { return a.name > b.name; });
  sort_newest_first(
      archived, [](const ArchivedInfo& a) -> const auto& { return a.archived_at; });
  return archived;
}

}  // namespace veltrix::commands::project
