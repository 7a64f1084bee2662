#include "commands/project/veltrix_dir.h"

#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

Status ensure_veltrix_in_gitignore(const std::string& project_path) {
  const std::string path = fs::join(project_path, ".gitignore");
  if (!fs::exists(path)) return fs::write_atomic(path, ".veltrix/\n");
  auto current = fs::read_text(path);
  // A file we cannot read as text is left exactly as it is.
  if (!current.ok()) return ok_status();
  for (auto line : text::lines(*current))
    if (text::trim(line) == ".veltrix/") return ok_status();
  std::string next = *current;
  if (!next.empty() && next.back() != '\n') next += '\n';
  next += ".veltrix/\n";
  return fs::write_atomic(path, next);
}

}  // namespace veltrix::commands::project
