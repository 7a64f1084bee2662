#include "commands/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "commands/project/confine.h"
#include "commands/project/project_lock.h"
#include "util/clock.h"
#include "util/dir_scan.h"
#include "util/fs.h"
#include "util/text.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace veltrix::commands::backup {

namespace {

// The modes recorded in the archive: files carry their permissions alone, folders the folder
// type bit as well.
constexpr uint32_t kFileMode = 0644;
constexpr uint32_t kFolderMode = 040755;

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// What the walk must not take: the archive being written (when it lies inside the folder), and
// the linked folders and files fs::VisitedFolders refuses (a link back up, a folder a link led to
// before, one whose real place lies outside the project).
struct WalkGuard {
  std::optional<FileId> skip_file;
  std::optional<fs::VisitedFolders> folders;
};

std::string project_name(const std::string& project_path) {
  std::string name = text::lossy_utf8(fs::file_name(project_path));
  return name.empty() ? "project" : name;
}

Status add_directory_to_zip(zip::Writer& writer, const std::string& folder, const std::string& prefix,
                            const zip::EntryOptions& file_options, WalkGuard& guard) {
  struct stat fst {};
  if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) return ok_status();
  zip::EntryOptions folder_options{kFolderMode, clock::now()};

  auto names = fs::list_dir(folder);
  if (!names.ok()) return std::move(names).take_error();
  for (const std::string& raw : *names) {
    std::string path = fs::join(folder, raw);
    std::string entry_name = prefix + "/" + text::lossy_utf8(raw);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fs::os_error(errno);
    FileId id{st.st_dev, st.st_ino};
    if (S_ISDIR(st.st_mode)) {
      if (!guard.folders->enter(path)) continue;
      auto added = writer.add_folder(entry_name + "/", folder_options);
      if (!added.ok()) return make_error("Failed to add directory: " + added.error());
      Status sub = add_directory_to_zip(writer, path, entry_name, file_options, guard);
      guard.folders->leave();
      VELTRIX_TRY(std::move(sub));
      continue;
    }
    // FIFOs, sockets and devices have no content to store (and reading a FIFO would block).
    if (!S_ISREG(st.st_mode)) continue;
    // A file link is taken only when its target lies in the project, as a folder link is.
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) return fs::os_error(errno);
    if (!guard.folders->admits_file(path, S_ISLNK(own.st_mode))) continue;
    if (guard.skip_file && *guard.skip_file == id) continue;
    auto added = writer.add_file(entry_name, path, file_options);
    if (!added.ok()) return make_error("Failed to add file entry: " + added.error());
    // The bytes are streamed when the archive is finished; opening now reports an unreadable
    // file with its own error, as reading it here would.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fs::os_error(errno);
    ::close(fd);
  }
  return ok_status();
}

// Creates (or truncates) the archive file and notes its identity so the walk can skip it.
Result<FileId> create_file(const std::string& path, bool exclusive) {
  // Not the project's disk: the export goes to a file the user chose.
  auto fd = fs::open_for_write(path, O_CREAT | (exclusive ? O_EXCL : O_TRUNC));
  if (!fd.ok()) return std::move(fd).take_error();
  struct stat st {};
  ::fstat(*fd, &st);
  ::close(*fd);
  return FileId{st.st_dev, st.st_ino};
}

// An existing archive file, checked for writing but left as it is, and its identity.
Result<FileId> open_existing(const std::string& path) {
  // Not the project's disk: the export goes to a file the user chose.
  auto fd = fs::open_for_write(path, 0);
  if (!fd.ok()) return std::move(fd).take_error();
  struct stat st {};
  ::fstat(*fd, &st);
  ::close(*fd);
  return FileId{st.st_dev, st.st_ino};
}

// Writes the folder into the opened writer and finishes it; `finalize_prefix` names the step.
Status write_archive(zip::Writer& writer, const std::string& openspec, FileId archive_id,
                     const std::string& finalize_prefix) {
  zip::EntryOptions file_options{kFileMode, clock::now()};
  // Linked folders must lie in the project, or in the openspec folder itself when that is a link.
  WalkGuard guard{archive_id, fs::VisitedFolders(std::vector<std::string>{fs::parent(openspec), openspec})};
  if (guard.folders->enter(openspec, false))
    VELTRIX_TRY(add_directory_to_zip(writer, openspec, "openspec", file_options, guard));
  zip::Writer::FinishError error;
  if (!writer.finish(error)) {
    if (error.reading_source) return make_error(error.text);
    return make_error(finalize_prefix + error.text);
  }
  return ok_status();
}

Status make_automatic_backup(const std::string& home, const std::string& project_path, const std::string& openspec) {
  std::string dir = fs::join(home, ".veltrix/backups");
  // Not the project's disk: the automatic backups are the app's own, in the home folder.
  auto made = fs::create_dir_all(dir);
  if (!made.ok()) return make_error("Failed to create backup directory: " + made.error());
  std::string base = fs::join(
      dir, project_name(project_path) + "-openspec-backup-" + clock::format_local(clock::now(), "%Y-%m-%d-%H%M%S"));
  // A second backup within the same second gets "-2", "-3", ...: an earlier one is never replaced.
  std::string path;
  Result<FileId> id = make_error("");
  for (int n = 1;; ++n) {
    path = n == 1 ? base + ".zip" : base + "-" + std::to_string(n) + ".zip";
    id = create_file(path, true);
    if (id.ok() || !fs::exists(path)) break;
  }
  if (!id.ok()) return make_error("Failed to create backup file: " + id.error());
  auto writer = zip::Writer::create(path);
  if (!writer.ok()) return make_error("Failed to create backup file: " + writer.error());
  return write_archive(*writer, openspec, *id, "Failed to finalize backup: ");
}

// ---- import ----

// Where an entry lands below the project, or none when it is skipped.
std::optional<std::string> target_of(const zip::Entry& e) {
  if (!e.safe_path) return std::nullopt;
  const std::string& p = *e.safe_path;
  if (p == "openspec") {
    if (e.is_dir) return p;
    return std::nullopt;  // a file would take the folder's place
  }
  if (!text::starts_with(p, "openspec/")) return std::nullopt;
  return p;
}

// A staging folder goes to this name before it is removed, so what a failed removal leaves is
// known for litter, unlike a staging folder kept because it holds the only copy of something.
constexpr std::string_view kTrashPrefix = ".trash-";
// Inside a staging folder, beside `new/`: the old contents of openspec/ while they are moved out,
// then once all are out; the link that stood in its place.
constexpr const char* kPrevious = "previous";
constexpr const char* kReplaced = "replaced";
constexpr const char* kPreviousLink = "previous-link";

// Removes the litter of earlier imports; answers whether the folder is empty then.
bool sweep_litter(const project::confine::Disk& disk, const std::string& data_dir) {
  auto names = fs::list_dir(data_dir);
  if (!names.ok()) return false;
  bool empty = true;
  for (const auto& n : *names) {
    if (text::starts_with(n, std::string(kTrashPrefix) + "import-"))
      (void)disk.remove_all(fs::join(data_dir, n), fs::OnError::keep_going);
    if (fs::lexists(fs::join(data_dir, n))) empty = false;
  }
  return empty;
}

// A private folder under <project>/.veltrix/ (same file system as openspec/, outside it, where
// the watcher does not look), removed with everything in it at the end.
class Staging {
 public:
  static Result<Staging> create(const std::string& project_path) {
    std::string data_dir = fs::join(project_path, ".veltrix");
    // The archive is unpacked here and removed again, all through the project's disk handle:
    // never in a folder outside the project.
    project::confine::Disk disk(project_path);
    VELTRIX_TRY(disk.check(fs::join(data_dir, "import")));
    // An empty data folder (one a failed clean-up left) is taken for none.
    bool had_data_dir = fs::exists(data_dir) && !sweep_litter(disk, data_dir);
    VELTRIX_TRY(disk.create_dirs(data_dir));
    auto root = disk.create_temp_dir(fs::join(data_dir, "import-XXXXXX"));
    if (!root.ok()) {
      if (!had_data_dir) (void)disk.remove_empty_dir(data_dir);
      return std::move(root).take_error();
    }
    return Staging(std::move(disk), std::move(*root), had_data_dir ? std::string() : data_dir);
  }
  Staging(Staging&& o) noexcept
      : disk_(std::move(o.disk_)), root_(std::move(o.root_)), made_data_dir_(std::move(o.made_data_dir_)) {
    o.root_.clear();
  }
  // Leaves the folder in place (it holds the only copy of something).
  void keep() { root_.clear(); }
  ~Staging() {
    if (root_.empty()) return;
    std::string trash = fs::join(fs::parent(root_), std::string(kTrashPrefix) + fs::file_name(root_));
    (void)disk_.rename(root_, trash);
    (void)disk_.remove_all(fs::lexists(trash) ? trash : root_, fs::OnError::keep_going);
    if (!made_data_dir_.empty()) (void)disk_.remove_empty_dir(made_data_dir_);  // only when still empty
  }
  const std::string& root() const { return root_; }
  const project::confine::Disk& disk() const { return disk_; }

 private:
  Staging(project::confine::Disk disk, std::string root, std::string made)
      : disk_(std::move(disk)), root_(std::move(root)), made_data_dir_(std::move(made)) {}
  project::confine::Disk disk_;
  std::string root_;
  std::string made_data_dir_;
};

Status write_all(int fd, std::span<const uint8_t> bytes) {
  return fs::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Status extract_file(const project::confine::Disk& disk, const zip::Reader& reader, uint64_t index, const zip::Entry& e,
                    const std::string& target) {
  std::string up = fs::parent(target);
  if (!fs::is_dir(up)) VELTRIX_TRY(disk.create_dirs(up));
  auto opened = disk.open_for_write(target, O_CREAT | O_TRUNC);
  if (!opened.ok()) return std::move(opened).take_error();
  int fd = *opened;
  Status st = reader.extract(index, e, [fd](std::span<const uint8_t> b) { return write_all(fd, b); });
  // The swap makes this the project's file: an empty one after a power cut would be a loss.
  if (st.ok() && ::fsync(fd) != 0) st = fs::os_error(errno);
  if (::close(fd) != 0 && st.ok()) st = fs::os_error(errno);
  VELTRIX_TRY(std::move(st));
  // Only permission bits, and the owner keeps read and write.
  if (e.unix_mode) (void)disk.set_mode(target, (*e.unix_mode & 0777) | 0600);
  return ok_status();
}

struct FolderMode {
  std::string path;
  mode_t mode;
};

// Extracts every entry below openspec/ into `staged_project` (laid out like the project).
// Folder modes are collected, to be applied once nothing more is written inside them.
Status extract_all(const project::confine::Disk& disk, const zip::Reader& reader, const std::string& staged_project,
                   std::vector<FolderMode>& folder_modes) {
  for (uint64_t i = 0; i < reader.count(); ++i) {
    auto e = reader.entry(i);
    if (!e.ok()) return std::move(e).take_error();
    auto rel = target_of(*e);
    if (!rel) continue;
    std::string target = fs::join(staged_project, *rel);
    if (e->is_dir) {
      VELTRIX_TRY(disk.create_dirs(target));
      if (e->unix_mode) folder_modes.push_back({*rel, static_cast<mode_t>((*e->unix_mode & 0777) | 0700)});
    } else {
      VELTRIX_TRY(extract_file(disk, reader, i, *e, target));
    }
  }
  return ok_status();
}

// Moves every child of `from` into `to`; on a failure the ones moved go back, and `undone`
// says whether that worked.
Status move_children(const project::confine::Disk& disk, const std::string& from, const std::string& to, bool& undone) {
  undone = true;
  auto names = fs::list_dir(from);
  if (!names.ok()) return std::move(names).take_error();
  for (size_t i = 0; i < names->size(); ++i) {
    const std::string& n = (*names)[i];
    if (Status moved = disk.rename(fs::join(from, n), fs::join(to, n)); !moved.ok()) {
      // A rename that failed in syncing its folders did move the entry: it goes back too.
      size_t done = fs::lexists(fs::join(from, n)) ? i : i + 1;
      for (size_t j = done; j-- > 0;)
        if (!disk.rename(fs::join(to, (*names)[j]), fs::join(from, (*names)[j])).ok()) undone = false;
      return moved;
    }
  }
  return ok_status();
}

// Puts the staged openspec/ in place of the live one. An existing folder is kept (the watcher
// holds it) and only its contents change places; the old contents end up in the staging folder.
// `old_contents_at_risk` is set when a failure left some of the old contents in the staging
// folder, which must then be kept.
Status swap_in(const project::confine::Disk& disk, const std::string& staged, const std::string& live,
               const std::string& stage_root, bool& old_contents_at_risk) {
  struct stat lst {};
  if (::lstat(live.c_str(), &lst) != 0) {
    if (errno != ENOENT) return fs::os_error(errno);
    return disk.rename(staged, live);
  }
  if (S_ISLNK(lst.st_mode)) {
    // The link is replaced, not what it points to.
    std::string aside = fs::join(stage_root, kPreviousLink);
    if (Status moved = disk.rename(live, aside); !moved.ok()) {
      if (!fs::lexists(live) && !disk.rename(aside, live).ok()) old_contents_at_risk = true;
      return moved;
    }
    Status placed = disk.rename(staged, live);
    if (!placed.ok() && !disk.rename(aside, live).ok()) old_contents_at_risk = true;
    return placed;
  }
  if (!S_ISDIR(lst.st_mode)) {
    // Something other than a folder holds the name; it is not ours to replace.
    return disk.rename(staged, live);
  }
  std::string previous = fs::join(stage_root, kPrevious);
  VELTRIX_TRY(disk.create_dir(previous, 0700));
  bool undone = true;
  Status emptied = move_children(disk, live, previous, undone);
  if (!emptied.ok()) {
    if (!undone) old_contents_at_risk = true;
    return emptied;
  }
  // The commit point of an import the process ends in: once the old contents are all out and
  // named `replaced`, the next import finishes this one; before, it puts them back.
  std::string replaced = fs::join(stage_root, kReplaced);
  Status placed = disk.rename(previous, replaced);
  if (placed.ok()) placed = move_children(disk, staged, live, undone);
  if (!placed.ok()) {
    // Named `previous` again first, so that a stop while they go back is undone, not finished.
    if (fs::lexists(replaced)) (void)disk.rename(replaced, previous);
    bool back = false;
    if (fs::lexists(replaced) || !move_children(disk, previous, live, back).ok()) old_contents_at_risk = true;
  }
  return placed;
}

// Moves every entry of `from` into `to`, none over an entry that stands there: one in the way
// stops it before anything moves.
Status move_back_into(const project::confine::Disk& disk, const std::string& from, const std::string& to) {
  auto names = fs::list_dir(from);
  if (!names.ok()) return std::move(names).take_error();
  for (const auto& n : *names)
    if (fs::lexists(fs::join(to, n))) return make_error(fs::join(to, n) + " stands in the way");
  for (const auto& n : *names) VELTRIX_TRY(disk.rename(fs::join(from, n), fs::join(to, n)));
  return ok_status();
}

// An import whose process ended part-way left its staging folder below `.veltrix/`: finished
// when the old contents were all moved out (`replaced` stands), undone otherwise, and then
// removed as a finished import's staging is.
Status finish_stopped_imports(const project::confine::Disk& disk, const std::string& data_dir,
                              const std::string& live) {
  if (fs::is_link(data_dir) || !fs::is_dir(data_dir)) return ok_status();
  auto names = fs::list_dir(data_dir);
  if (!names.ok()) return make_error("Failed to read " + data_dir + ": " + names.error());
  for (const auto& n : *names) {
    std::string stage = fs::join(data_dir, n);
    if (!text::starts_with(n, "import-") || fs::is_link(stage) || !fs::is_dir(stage)) continue;
    std::string replaced = fs::join(stage, kReplaced), previous = fs::join(stage, kPrevious),
                link = fs::join(stage, kPreviousLink), rest = fs::join(stage, "new/openspec");
    Status st;
    if (fs::is_dir(replaced)) {
      if (fs::is_dir(rest)) st = move_back_into(disk, rest, live);
    } else if (fs::is_dir(previous)) {
      st = move_back_into(disk, previous, live);
    } else if (fs::lexists(link) && !fs::lexists(live)) {
      st = disk.rename(link, live);
    }
    if (!st.ok())
      return make_error("An import that was stopped part-way left " + stage +
                        ", which could not be finished or undone: " + st.error() +
                        "; nothing was imported. Move it out of the way and import again.");
    std::string trash = fs::join(data_dir, std::string(kTrashPrefix) + n);
    (void)disk.rename(stage, trash);
    (void)disk.remove_all(fs::lexists(trash) ? trash : stage, fs::OnError::keep_going);
  }
  return ok_status();
}

Status extract_and_swap(const zip::Reader& reader, const std::string& project_path, const std::string& live) {
  auto staging = Staging::create(project_path);
  if (!staging.ok()) return std::move(staging).take_error();
  const project::confine::Disk& disk = staging->disk();
  std::string staged_project = fs::join(staging->root(), "new");
  VELTRIX_TRY(disk.create_dirs(staged_project));
  std::vector<FolderMode> folder_modes;
  VELTRIX_TRY(extract_all(disk, reader, staged_project, folder_modes));
  std::string staged = fs::join(staged_project, "openspec");
  VELTRIX_TRY(disk.create_dirs(staged));

  std::optional<mode_t> top_mode;
  for (auto it = folder_modes.rbegin(); it != folder_modes.rend(); ++it) {
    if (it->path == "openspec") {
      if (!top_mode) top_mode = it->mode;  // the last entry for it wins, as with any other
      continue;
    }
    (void)disk.set_mode(fs::join(staged_project, it->path), it->mode);
  }
  bool at_risk = false;
  Status swapped = swap_in(disk, staged, live, staging->root(), at_risk);
  if (at_risk) staging->keep();
  VELTRIX_TRY(std::move(swapped));
  if (top_mode) (void)disk.set_mode(live, *top_mode);
  return ok_status();
}

}  // namespace

Status export_openspec(const FsPath& project_path, const FsPath& target_path) {
  std::string openspec = fs::join(project_path, "openspec");
  if (!fs::exists(openspec)) return make_error("No openspec directory found in project");
  // An existing file is only checked here: the finished archive is renamed over it, so a
  // failed export (a full disk) leaves the previous file whole. A file this export created is
  // removed again when it fails.
  bool existed = fs::exists(target_path);
  auto id = existed ? open_existing(target_path) : create_file(target_path, true);
  if (!id.ok()) return make_error("Failed to create ZIP file: " + id.error());
  // libzip finishes by renaming a new file over its path: give it the link's target, so a
  // linked target file is written rather than the link replaced.
  std::string write_path = target_path;
  if (auto real = fs::real_path(target_path)) write_path = std::move(*real);
  auto writer = zip::Writer::create(write_path);
  Status done = writer.ok() ? write_archive(*writer, openspec, *id, "Failed to finalize ZIP: ")
                            : Status(make_error("Failed to create ZIP file: " + writer.error()));
  // Not the project's disk: the export file the user chose, made by this export.
  if (!done.ok() && !existed) (void)fs::remove_file(write_path);
  return done;
}

Status import_openspec(const FsPath& project_path, const FsPath& zip_path) {
  std::string home = fs::home_dir();
  if (home.empty()) return make_error("Could not determine home directory");
  if (!fs::exists(zip_path)) return make_error("ZIP file does not exist");
  std::string openspec = fs::join(project_path, "openspec");
  // Held for the whole import: an archive beside it would meet openspec/ half replaced, and a
  // second import would take this one's staging for a stopped one and finish or undo it.
  auto lock = project::ProjectLock::acquire(project_path);
  if (!lock.ok()) return std::move(lock).take_error();
  // A stopped import is finished or undone first, so that the backup holds a whole openspec/.
  VELTRIX_TRY(finish_interrupted_import(project_path));
  if (fs::is_dir(openspec)) VELTRIX_TRY(make_automatic_backup(home, project_path, openspec));

  auto fd = zip::Reader::open_file(zip_path);
  if (!fd.ok()) return make_error("Failed to open ZIP file: " + fd.error());
  auto reader = zip::Reader::from_fd(*fd);
  if (!reader.ok()) return make_error("Failed to read ZIP file: " + reader.error());

  // Everything that would stop the extraction half-way and can be known without decoding is
  // checked before anything is written.
  bool any = false;
  for (uint64_t i = 0; i < reader->count(); ++i) {
    auto e = reader->entry(i);
    if (!e.ok()) return std::move(e).take_error();
    VELTRIX_TRY(reader->check_readable(*e, i));
    if (target_of(*e)) any = true;
  }
  if (!any) return make_error("No openspec directory found in ZIP file");
  return extract_and_swap(*reader, project_path, openspec);
}

Status finish_interrupted_import(const FsPath& project_path) {
  project::confine::Disk disk(project_path);
  std::string data_dir = fs::join(project_path, ".veltrix");
  VELTRIX_TRY(disk.check(fs::join(data_dir, "import")));
  return finish_stopped_imports(disk, data_dir, fs::join(project_path, "openspec"));
}

std::string get_default_export_filename(const FsPath& project_path) {
  return project_name(project_path) + "-openspec-" + clock::today() + ".zip";
}

}  // namespace veltrix::commands::backup
