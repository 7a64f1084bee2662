#include "commands/project/confine.h"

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
  return fs::remove_file(path);
}

Status copy_file(const std::string& root, const std::string& from, const std::string& to) {
  VELTRIX_TRY(check(root, to));
  return fs::copy_file(from, to);
}

std::string Disk::path(std::string_view rel) const { return fs::join(root_, rel); }

Status Disk::write(const std::string& path, std::string_view bytes) const { return confine::write(root_, path, bytes); }
Status Disk::create_dirs(const std::string& path) const { return confine::create_dirs(root_, path); }
Status Disk::remove_all(const std::string& path) const { return confine::remove_all(root_, path); }

Status Disk::remove_file(const std::string& path) const {
  VELTRIX_TRY(check(root_, path, AtLink::itself));
  return fs::remove_file(path);
}

Status Disk::remove_empty_dir(const std::string& path) const {
  VELTRIX_TRY(check(root_, path, AtLink::itself));
  return fs::remove_empty_dir(path);
}

Status Disk::rename(const std::string& from, const std::string& to) const {
  VELTRIX_TRY(check(root_, from, AtLink::itself));
  VELTRIX_TRY(check(root_, to, AtLink::itself));
  return fs::rename(from, to);
}

Status Disk::copy_file(const std::string& from, const std::string& to) const {
  return confine::copy_file(root_, from, to);
}

Status Disk::move_tree(const std::string& from, const std::string& to, const std::string& staging) const {
  VELTRIX_TRY(check(root_, from, AtLink::itself));
  VELTRIX_TRY(check(root_, to, AtLink::itself));
  VELTRIX_TRY(check(root_, staging, AtLink::itself));
  int e = 0;
  Status renamed = fs::rename(from, to, &e);
  if (renamed.ok()) return renamed;
  if (e != EXDEV && e != EPERM && e != EACCES) return renamed;
  // A copy left by a stop before this one is no part of this copy.
  if (fs::lexists(staging)) VELTRIX_TRY(fs::remove_all(staging));
  if (auto st = fs::copy_tree(from, staging); !st.ok())
    return make_error(st.error() + " (moving " + from + " to " + to + ")");
  if (auto st = fs::rename(staging, to); !st.ok()) {
    (void)fs::remove_all(staging);
    return st;
  }
  // The copy stands complete from here on; a failed removal leaves both.
  if (auto st = fs::remove_all(from); !st.ok())
    return make_error("Failed to remove " + from + " after copying it to " + to + ": " + st.error());
  return ok_status();
}

std::string project_of(const std::string& file_path) {
  for (std::string dir = fs::parent(file_path); !dir.empty(); dir = fs::parent(dir)) {
    if (fs::is_dir(fs::join(dir, "openspec"))) return dir;
    if (dir == "/") break;
  }
  return "";
}

}  // namespace veltrix::commands::project::confine
