#include "commands/project/files.h"

#include "commands/project/confine.h"
#include "util/fs.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const FsPath& file_path) { return fs::read_text(file_path); }

Status write_file(const FsPath& file_path, const std::string& content) {
  // The path carries no project: the nearest folder above it holding `openspec/` bounds the
  // write, or the file's own folder outside any project. A missing folder is left to the write,
  // which fails with the system's own text and makes nothing.
  std::string root = confine::project_of(file_path);
  if (root.empty()) root = fs::parent(file_path);
  if (!fs::is_dir(root)) return fs::write_atomic(file_path, content);
  return confine::write(root, file_path, content);
}

}  // namespace veltrix::commands::project
