#include "commands/project/files.h"

#include "commands/project/confine.h"
#include "util/fs.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const FsPath& file_path) { return fs::read_text(file_path); }

Status write_file(const FsPath& file_path, const std::string& content, const std::optional<bool>& create_folders) {
  // The path carries no project: the nearest folder above it holding `openspec/` bounds the
  // write, or the file's own folder outside any project. A missing folder fails the
  // write with the system's own text, and nothing is made, unless asked for inside a project.
  std::string root = confine::project_of(file_path);
  const bool in_project = !root.empty();
  if (!in_project) root = fs::parent(file_path);
  confine::Disk disk(root);
  if (in_project && create_folders.value_or(false)) VELTRIX_TRY(disk.create_dirs(fs::parent(file_path)));
  return disk.write(file_path, content);
}

}  // namespace veltrix::commands::project
