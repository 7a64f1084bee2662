/*
 * Reads whole files as checked UTF-8 text, lists folders, and walks folder trees for the scans.
 * read_regular_text_at opens without blocking and rejects anything that is not a regular file. It
 * then takes the time before the bytes. walk_tree opens the root, seeds a VisitedFolders with the
 * bound, and enters the root; walk_fd then recurses through open descriptors. Each successful
 * enter is matched by one leave(), so chain_ always mirrors the current descent. FolderChain keeps
 * only such a chain, with no bound and no memory of links.
 */
#include "util/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/fs.h"
#include "util/text.h"

namespace veltrix::fs {

namespace {

// Most Markdown is plain ASCII; checking eight bytes at a time spares the full UTF-8 check.
bool is_ascii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // The mask holds the top bit of each of the eight bytes, so one test finds any byte of 0x80 or
    // more.
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

}  // namespace

Result<FileText> read_regular_text(const std::string& path) { return read_regular_text_at(AT_FDCWD, path.c_str()); }

Result<FileText> read_regular_text_at(int dir_fd, const char* name) {
  struct stat st {};
  auto fd = open_for_read(dir_fd, name, st);
  if (!fd.ok()) return std::move(fd).take_error();
  if (!S_ISREG(st.st_mode)) {
    ::close(*fd);
    // The descriptor is closed before the error is answered. A folder gives EISDIR, and a FIFO or
    // a device gives EINVAL; none of them is read.
    return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // The time is read before the content: a write in between makes the content newer than the
  // time, and the next change event stores it again, never the other way round.
  FileText out;
  out.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  bool before_epoch = st.st_mtim.tv_sec < 0;
  Status read = read_to_end(*fd, st, out.text, name);
  ::close(*fd);
  if (!read.ok()) return std::move(read).take_error();
  // ASCII text is already valid UTF-8, so the full check runs only when some byte of 0x80 or more
  // is present.
  if (!is_ascii(out.text) && !text::is_valid_utf8(out.text)) return make_error("stream did not contain valid UTF-8");
  if (before_epoch) return make_error("second time provided was later than self");
  return out;
}

std::optional<std::vector<DirEntry>> list_entries(const std::string& dir) {
  std::vector<DirEntry> entries;
  // A listing that fails partway gives none, even though some entries were already gathered.
  if (!for_each_entry(dir, [&](const char* name, unsigned char type) { entries.push_back({name, type}); }).ok())
    return std::nullopt;
  return entries;
}

bool link_leads_outside(const std::string& path, std::string_view bound) {
  struct stat own {};
  // A path that is not a link, or cannot be lstat'ed, never counts as leading outside. A link
  // whose target or bound cannot be resolved counts as outside.
  if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return false;
  auto real = real_path(path);
  auto root = real_path(std::string(bound));
  return !real || !root || !lies_within(*root, *real);
}

bool entry_is_dir(const std::string& path, const DirEntry& entry) {
  if (entry.type == DT_DIR) return true;
  // Any other hint (a file, a FIFO) settles the answer without a call. stat follows links, so a
  // link to a folder counts as a folder.
  if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string_view> extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  // For example, "a.tar.md" gives "md", "a." gives an empty view, and ".md" and "md" give none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

namespace {

using FileFn = std::function<void(const std::string&, const std::string&, int)>;

// `fd` is an open folder; it is closed here.
void walk_fd(int fd, const std::string& dir, VisitedFolders& visited, const FileFn& on_file) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string path = join(dir, e->d_name);
    bool is_dir = e->d_type == DT_DIR;
    bool is_link = e->d_type == DT_LNK;
    // With no hint, an lstat relative to the open folder tells whether the entry is itself a link.
    if (e->d_type == DT_UNKNOWN) {
      struct stat own {};
      is_link = ::fstatat(::dirfd(d), e->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    // For a link or an unknown entry, a following fstatat decides whether it leads to a folder. A
    // dangling link is not a folder and reaches admits_file, which refuses it.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat target {};
      is_dir = ::fstatat(::dirfd(d), e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    if (is_dir && !visited.enter(path, is_link)) continue;
    if (is_dir) {
      int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) walk_fd(sub, path, visited, on_file);
      // enter pushed the folder even if openat failed, so leave runs either way to keep the chain
      // balanced.
      visited.leave();
    } else if (visited.admits_file(path, is_link)) {
      on_file(path, e->d_name, ::dirfd(d));
    }
  }
  ::closedir(d);
}

}  // namespace

void walk_tree(const std::string& dir, const FileFn& on_file, const std::string& bound) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  VisitedFolders visited(bound.empty() ? dir : bound);
  // The root is checked like any folder, with lstat telling whether it is a link. If it is
  // refused, its descriptor is closed and nothing is walked.
  if (!visited.enter(dir)) {
    ::close(fd);
    return;
  }
  walk_fd(fd, dir, visited, on_file);
}

VisitedFolders::VisitedFolders(const std::vector<std::string>& bounds) {
  // Bounds that realpath cannot resolve are dropped. With none left, no linked folder or linked
  // file is admitted.
  for (const auto& b : bounds)
    if (auto r = real_path(b)) bounds_.push_back(*r);
}

bool VisitedFolders::enter(const std::string& dir) {
  struct stat own {};
  return enter(dir, ::lstat(dir.c_str(), &own) == 0 && S_ISLNK(own.st_mode));
}

bool VisitedFolders::enter(const std::string& dir, bool through_link) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  // A match means the folder is already an ancestor on this path, so entering it would loop.
  for (const auto& open : chain_)
    if (open == id) return false;
  if (through_link) {
    // This is checked before realpath, so many links to one folder cost a set lookup each rather
    // than a resolution.
    if (linked_.count(id)) return false;
    auto real = real_path(dir);
    if (!real) return false;
    bool inside = false;
    for (const auto& b : bounds_) inside = inside || lies_within(b, *real);
    if (!inside) return false;
    // The folder stays recorded for the whole walk, since leave() never removes it. Another link
    // to the same folder is therefore refused.
    linked_.insert(id);
  }
  chain_.push_back(id);
  return true;
}

bool VisitedFolders::admits_file(const std::string& path, bool through_link) const {
  if (!through_link) return true;
  auto real = real_path(path);
  if (!real) return false;
  for (const auto& b : bounds_)
    if (lies_within(b, *real)) return true;
  return false;
}

bool FolderChain::enter(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  for (const auto& [dev, ino] : ids_)
    if (dev == st.st_dev && ino == st.st_ino) return false;
  ids_.emplace_back(st.st_dev, st.st_ino);
  return true;
}

}  // namespace veltrix::fs
