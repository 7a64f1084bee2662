#include "commands/project/file_removal.h"

#include <string>

#include "commands/project/confine.h"
#include "util/fs.h"

namespace veltrix::commands::project {

void remove_path_no_follow(const std::string& root, const std::string& path) {
  confine::Disk disk(root);
  if (!disk.check(path, confine::AtLink::itself).ok()) return;
  // is_dir and is_file follow a link: a link counts by what it leads to, and only it goes.
  if (fs::is_link(path)) {
    if (fs::is_dir(path) || fs::is_file(path)) (void)disk.remove_file(path);
    return;
  }
  if (fs::is_dir(path) || fs::is_file(path)) (void)disk.remove_all(path, fs::OnError::keep_going);
}

}  // namespace veltrix::commands::project
