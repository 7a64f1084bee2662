// Deleting an active or an archived change. Each first lets an interrupted archive or unarchive
// finish or be undone, so a delete never removes half of one.
#include <string>

#include "commands/project/archive.h"
#include "commands/project/archive_journal.h"
#include "commands/project/confine.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "commands/project/project_lock.h"
#include "util/fs.h"

namespace veltrix::commands::project {

using journal::archive_dir;
using journal::change_dir;

namespace {

// Deleting goes on a disk where no archive or unarchive is half done, under the project's lock.
// What recovery had to say stops the delete before it removes anything: the answer has no other
// place for it. Run again, the delete goes ahead.
Result<ProjectLock> recover_first(const std::string& project_path, const std::string& what) {
  auto lock = ProjectLock::acquire(project_path);
  if (!lock.ok()) return lock;
  VELTRIX_TRY(journal::key_available());
  auto warnings = journal::recover(confine::Disk(project_path));
  if (warnings.empty()) return lock;
  std::string text = "Nothing was deleted: ";
  for (size_t i = 0; i < warnings.size(); ++i) text += (i ? " " : "") + warnings[i] + ".";
  return make_error(text + " Delete " + what + " again to go on.");
}

}  // namespace

Status delete_change(const FsPath& project_path, const ChangeId& change_id) {
  if (change_id.str() == "archive") return make_error("Cannot delete the archive directory");
  auto lock = recover_first(project_path, "the change");
  if (!lock.ok()) return std::move(lock).take_error();
  std::string change = change_dir(project_path, change_id);
  if (!change_id.valid() || !fs::exists(change)) return make_error("Change '" + change_id.str() + "' not found");
  if (!fs::is_dir(change)) return make_error("'" + change_id.str() + "' is not a directory");
  confine::Disk disk(project_path);
  VELTRIX_TRY(disk.check(change, confine::AtLink::itself));
  (void)disk.remove_file(start_commit_record_path(project_path, change_id));
  return disk.remove_all(change);
}

Status delete_archived(const FsPath& project_path, const ArchivedId& archived_id) {
  std::string archived = fs::join(archive_dir(project_path), archived_id);
  auto missing = [&] { return make_error("Archived item '" + archived_id.str() + "' not found"); };
  if (!archived_id.valid()) return missing();
  auto lock = recover_first(project_path, "the archived change");
  if (!lock.ok()) return std::move(lock).take_error();
  if (!fs::exists(archived)) return missing();
  if (!fs::is_dir(archived)) return make_error("'" + archived_id.str() + "' is not a directory");
  return confine::remove_all(project_path, archived);
}

}  // namespace veltrix::commands::project
