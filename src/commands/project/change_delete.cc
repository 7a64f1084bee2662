// Deleting an active or an archived change. Each first lets an interrupted archive or unarchive
// finish or be undone, so a delete never removes half of one.
#include <string>

#include "commands/project/archive.h"
#include "commands/project/archive_journal.h"
#include "commands/project/confine.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "util/fs.h"
#include "util/log.h"

namespace veltrix::commands::project {

using journal::archive_dir;
using journal::change_dir;

namespace {

// Deleting goes on a disk where no archive or unarchive is half done.
void recover_first(const std::string& project_path) {
  for (const auto& w : journal::recover(confine::Disk(project_path))) log::warn("{}", w);
}

}  // namespace

Status delete_change(const FsPath& project_path, const ChangeId& change_id) {
  if (change_id.str() == "archive") return make_error("Cannot delete the archive directory");
  recover_first(project_path);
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
  if (archived_id.valid()) recover_first(project_path);
  if (!archived_id.valid() || !fs::exists(archived))
    return make_error("Archived item '" + archived_id.str() + "' not found");
  if (!fs::is_dir(archived)) return make_error("'" + archived_id.str() + "' is not a directory");
  return confine::remove_all(project_path, archived);
}

}  // namespace veltrix::commands::project
