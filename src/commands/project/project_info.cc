/*
 * Builds the project overview shown for a folder: its display name, whether it has an openspec
 * folder, and counts of specs, open changes and archived changes, each counted as subfolders.
 * Reading the overview also rewrites, once, the "OpenSpec:" titles that an older generator put in
 * agent command files. After that rewrite no such title is left to find, so later reads change
 * nothing.
 */
#include "commands/project/project_info.h"

#include "commands/project/confine.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

// folder is relative to the project root. Within it, every occurrence of old_marker in a command
// file becomes replacement.
struct CommandDirFormat {
  const char* folder;
  const char* old_marker;
  const char* replacement;
};

// Agent folders whose command files an older generator wrote with "OpenSpec:" titles.
constexpr CommandDirFormat COMMAND_DIR_FORMATS[] = {
    {".claude/commands/openspec", "name: OpenSpec:", "name: OpenSpec -"},
    {".codebuddy/workflows", "name: OpenSpec:", "name: OpenSpec -"},
    {".clinerules/workflows", "# OpenSpec:", "# OpenSpec -"},
    {".crush/workflows", "name: OpenSpec:", "name: OpenSpec -"},
    {".qoder/workflows", "name: OpenSpec:", "name: OpenSpec -"},
    {".roo/workflows", "# OpenSpec:", "# OpenSpec -"},
};

// Counts direct subfolders only. A missing or unreadable folder gives 0. skip_name leaves out one
// name, so that "archive" is not counted as a change.
uint64_t count_dirs(const std::string& folder, const char* skip_name = nullptr) {
  auto names = fs::list_dir(folder);
  if (!names.ok()) return 0;
  uint64_t n = 0;
  for (const auto& name : *names)
    if ((!skip_name || name != skip_name) && fs::is_dir(fs::join(folder, name))) ++n;
  return n;
}

// Direct children with the exact extension "md" that read as UTF-8, in listing order.
template <typename Fn>
void for_each_command_file(const std::string& folder, Fn fn) {
  auto names = fs::list_dir(folder);
  if (!names.ok()) return;
  for (const auto& name : *names) {
    size_t dot = name.rfind('.');
    // "a.b.md" passes and "notes.MD" does not. A bare ".md" is skipped because its dot is the
    // first character.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    std::string file = fs::join(folder, name);
    if (!fs::is_file(file)) continue;
    auto content = fs::read_text(file);
    if (!content.ok()) continue;
    // A callback answering false stops the walk of this folder only. The caller moves on to the
    // next format.
    if (!fn(file, *content)) return;
  }
}

// Works in two passes. The first pass only looks for any file that still holds its folder's old
// marker and stops at the first one found. The second pass rewrites every matching file in all
// folders. Answers true only if at least one write succeeded; a failed write is ignored and is
// tried again on the next read.
bool rename_legacy_command_titles(const std::string& root) {
  bool found = false;
  for (const auto& f : COMMAND_DIR_FORMATS) {
    for_each_command_file(fs::join(root, f.folder), [&](const std::string&, const std::string& content) {
      // Each file overwrites found, so the walk stops at the first hit while found is still true.
      found = content.find(f.old_marker) != std::string::npos;
      return !found;
    });
    if (found) break;
  }
  if (!found) return false;
  bool updated = false;
  for (const auto& f : COMMAND_DIR_FORMATS) {
    for_each_command_file(fs::join(root, f.folder), [&](const std::string& file, const std::string& content) {
      std::string rewritten = text::replace_all(content, f.old_marker, f.replacement);
      // An unchanged file is not written. Since a replacement never contains its old marker, a
      // second run finds nothing to do.
      if (rewritten != content && confine::write(root, file, rewritten).ok()) updated = true;
      return true;
    });
  }
  return updated;
}

}  // namespace

json::Json ProjectInfo::to_json() const {
  return {{"path", path},
          {"name", name},
          {"has_openspec", has_openspec},
          {"specs_count", specs_count},
          {"changes_count", changes_count},
          {"archived_count", archived_count},
          {"frontmatter_updated", frontmatter_updated}};
}

std::string display_name(const std::string& path) {
  std::string_view p = path;
  // Trailing separators and "." components are not names.
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // Any path that reduces to "." has no name. For example, "./" becomes "." after the separators
    // are stripped.
    if (p == ".") return "Unknown";
    if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
      // "/a/b/./" loses its "/" and then its "/." and loops back as "/a/b", which gives "b". "/."
      // empties and gives "Unknown".
      p.remove_suffix(2);
      if (p.empty()) return "Unknown";
      continue;
    }
    break;
  }
  size_t slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // "/" leaves an empty last component, and "foo/.." ends in "..", so both give "Unknown".
  if (last.empty() || last == "..") return "Unknown";
  return text::lossy_utf8(last);
}

Result<ProjectInfo> get_project_info(const FsPath& path) {
  if (!fs::exists(path)) return make_error("Path does not exist: " + path.str());
  ProjectInfo info;
  info.path = path;
  info.name = display_name(path);
  std::string openspec = fs::join(path, "openspec");
  info.has_openspec = fs::is_dir(openspec);
  // Without an openspec folder, every count stays 0 and no rename is tried.
  if (!info.has_openspec) return info;
  info.specs_count = count_dirs(fs::join(openspec, "specs"));
  info.changes_count = count_dirs(fs::join(openspec, "changes"), "archive");
  info.archived_count = count_dirs(fs::join(openspec, "changes/archive"));
  // Every call runs the rename check, so simply viewing the project can write files.
  info.frontmatter_updated = rename_legacy_command_titles(path);
  return info;
}

}  // namespace veltrix::commands::project
