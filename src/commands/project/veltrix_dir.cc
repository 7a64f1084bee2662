#include "commands/project/veltrix_dir.h"

#include "commands/project/confine.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

std::string veltrix_dir(std::string_view project_root) { return fs::join(project_root, kVeltrixDirName); }

Status ensure_veltrix_in_gitignore(const std::string& project_root) {
  const std::string path = fs::join(project_root, ".gitignore");
  const std::string entry_line = std::string(kVeltrixIgnoreEntry) + "\n";
  confine::Disk disk(project_root);
  VELTRIX_TRY(disk.check(path));
  if (!fs::exists(path)) return disk.write(path, entry_line);

  auto bytes = fs::read_bytes(path);
  if (!bytes.ok()) return std::move(bytes).take_error();
  // A file in another encoding cannot be split into lines safely, and appending to it would
  // change bytes the user owns; leave it as it is and let the caller's own write go ahead.
  if (!text::is_valid_utf8(*bytes)) return ok_status();

  const std::string& content = *bytes;
  for (std::string_view line : text::lines(content))
    if (text::trim(line) == kVeltrixIgnoreEntry) return ok_status();

  std::string updated = content;
  if (!updated.empty() && updated.back() != '\n') updated += '\n';
  updated += entry_line;
  return disk.write(path, updated);
}

}  // namespace veltrix::commands::project
