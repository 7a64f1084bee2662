#include "commands/project/confine.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "util/fs.h"

namespace veltrix::commands::project::confine {

Status check(const std::string& root, const std::string& path, AtLink at_link) {
  auto refused = [&] { return make_error("Refusing to change " + path + ": it lies outside the project " + root); };
  if (auto alias = fs::lossy_alias(path))
    return make_error("Refusing to change " + path + ": " + fs::lossy_alias_text(*alias));
  // A folder still to be made (a project's first save makes it) is placed where it will be.
  auto resolve = [](const std::string& p) {
    auto r = fs::real_path(p);
    return r ? r : fs::real_target(p);
  };
  auto real_root = resolve(root);
  if (!real_root) return refused();
  std::optional<std::string> target;
  if (at_link == AtLink::itself) {
    std::string dir = fs::parent(path), name = fs::file_name(path);
    if (dir.empty()) dir = ".";
    auto d = resolve(dir);
    if (d && !name.empty() && name != "..") target = fs::join(*d, name);
  } else {
    target = fs::real_target(path);
  }
  if (!target || !fs::lies_within(*real_root, *target)) return refused();
  return ok_status();
}

Status write(const std::string& root, const std::string& path, std::string_view bytes) {
  VELTRIX_TRY(check(root, path));
  return fs::write_atomic(path, bytes);
}

Status create_dirs(const std::string& root, const std::string& path) {
  VELTRIX_TRY(check(root, path));
  return fs::create_dir_all(path);
}

Status remove_all(const std::string& root, const std::string& path) {
  VELTRIX_TRY(check(root, path, AtLink::itself));
  return fs::remove_all(path);
}

Status unlink(const std::string& root, const std::string& path) {
  VELTRIX_TRY(check(root, path, AtLink::itself));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fs::os_error(errno);
  return ok_status();
}

Status copy_file(const std::string& root, const std::string& from, const std::string& to) {
  VELTRIX_TRY(check(root, to));
  return fs::copy_file(from, to);
}

std::string project_of(const std::string& file_path) {
  for (std::string dir = fs::parent(file_path); !dir.empty(); dir = fs::parent(dir)) {
    if (fs::is_dir(fs::join(dir, "openspec"))) return dir;
    if (dir == "/") break;
  }
  return "";
}

}  // namespace veltrix::commands::project::confine
