/*
 * Keeps the documents table in step with the Markdown files under a project's openspec folder.
 * full_sync syncs project.md, the specs tree and each subfolder of changes, with archive typed on
 * its own. Each file goes through sync_file as an upsert keyed on its root-relative path, and
 * every path written is collected in a SyncedSet. cleanup_deleted then removes each stored row
 * whose path was not collected. strip_root compares paths component by component, and both
 * relative_path and get_doc_type rest on it.
 */
#include "db/sync.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "util/dir_scan.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::db {

namespace {

// Read by sync_file to skip a file whose stored modification time equals the one on disk.
const char* const Q1 = "SELECT updated_at FROM documents WHERE path = ?1";
// Upsert on path: an existing row for the same relative path is overwritten in place, so syncing a
// file twice leaves one row.
const char* const U1 =
    "INSERT INTO documents (path, doc_type, title, content, updated_at)\n             VALUES (?1, ?2, ?3, ?4, "
    "?5)\n             ON CONFLICT(path) DO UPDATE SET\n                doc_type = excluded.doc_type,\n          "
    "      title = excluded.title,\n                content = excluded.content,\n                updated_at = "
    "excluded.updated_at";
const char* const L1 = "SELECT path FROM documents";
const char* const D1 = "DELETE FROM documents WHERE path = ?1";
// Rows whose path starts with ?1 (a folder's relative path and a slash).
const char* const D2 = "DELETE FROM documents WHERE substr(path, 1, length(?1)) = ?1";

// A path split at slashes; absolute records whether it began with one.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

// Empty pieces from doubled or trailing slashes are dropped. For example "/a//b/" gives absolute
// with a,b; "./x" keeps "." then x; "a/./b" gives a,b.
Components components(std::string_view p) {
  Components out;
  out.absolute = !p.empty() && p.front() == '/';
  size_t i = 0;
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    size_t end = slash == std::string_view::npos ? p.size() : slash;
    std::string_view c = p.substr(i, end - i);
    // "." only counts at the very front, as a relative path's own start.
    if (!c.empty() && !(c == "." && !(out.parts.empty() && !out.absolute && i == 0))) out.parts.push_back(c);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

// The rest of the path below the root, or none when it does not lie under it.
std::optional<std::string> strip_root(std::string_view root, std::string_view path) {
  // Root "/p" and path "/p/openspec/x.md" give "openspec/x.md"; a path equal to the root gives "".
  // A mix of absolute and relative, or any differing leading component, gives none.
  Components r = components(root), p = components(path);
  if (r.absolute != p.absolute || r.parts.size() > p.parts.size()) return std::nullopt;
  for (size_t i = 0; i < r.parts.size(); ++i)
    if (r.parts[i] != p.parts[i]) return std::nullopt;
  std::string rest;
  for (size_t i = r.parts.size(); i < p.parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += p.parts[i];
  }
  return text::lossy_utf8(rest);
}

bool is_markdown(std::string_view name) {
  auto ext = fs::extension(name);
  return ext && *ext == "md";
}

// Returns how many files were synced below dir. An unreadable folder counts 0 rather than failing;
// only errors from deeper walks propagate. A file that fails to sync is left out of synced, so a
// later cleanup_deleted removes its row.
Result<int64_t> walk(Connection& conn, std::string_view root, const std::string& dir, DocType type, SyncedSet& synced,
                     fs::VisitedFolders& visited) {
  auto names = fs::list_entries(dir);
  if (!names) return int64_t{0};
  int64_t count = 0;
  for (const fs::DirEntry& entry : *names) {
    const std::string& name = entry.name;
    std::string path = fs::join(dir, name);
    if (fs::entry_is_dir(path, entry)) {
      bool link = entry.type == DT_LNK;
      // The file system did not fill in the entry type, so lstat decides whether this folder entry
      // is a symbolic link.
      if (entry.type == DT_UNKNOWN) {
        struct stat own {};
        link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
      }
      // Every successful enter is matched by leave after the recursive walk, keeping visited's
      // path stack in step with the recursion.
      if (!visited.enter(path, link)) continue;  // a link back up, followed before, or leading outside
      auto sub = walk(conn, root, path, type, synced, visited);
      visited.leave();
      if (!sub.ok()) return sub;
      count += *sub;
    } else if (is_markdown(name)) {
      if (SyncManager::sync_file(conn, root, path, type).ok()) {
        synced.insert(SyncManager::relative_path(root, path));
        ++count;
      }
    }
  }
  return count;
}

}  // namespace

// Gives an empty name for a value outside the four cases.
std::string_view doc_type_name(DocType type) {
  switch (type) {
    case DocType::spec: return "spec";
    case DocType::change: return "change";
    case DocType::archive: return "archive";
    case DocType::project: return "project";
  }
  return "";
}

// The title is the text after the first line whose trimmed form starts with "# " ("## x" does not
// qualify). Without one it is the file name minus its last extension, so "auth.md" becomes "auth".
std::string document_title(std::string_view content, std::string_view file_path) {
  for (std::string_view line : text::lines(content)) {
    std::string_view t = text::trim(line);
    if (text::starts_with(t, "# ")) return std::string(text::trim(t.substr(2)));
  }
  std::string name = fs::file_name(file_path);
  if (name.empty()) return "";
  auto ext = fs::extension(name);
  // Removes the extension and its dot.
  if (ext) name.resize(name.size() - ext->size() - 1);
  return text::lossy_utf8(name);
}

// A path outside the root is kept whole, so it still gets a row key.
std::string SyncManager::relative_path(std::string_view project_root, std::string_view file_path) {
  auto rest = strip_root(project_root, file_path);
  return rest ? *rest : text::lossy_utf8(file_path);
}

std::optional<DocType> SyncManager::get_doc_type(std::string_view project_root, std::string_view file_path) {
  auto rest = strip_root(project_root, file_path);
  if (!rest) return std::nullopt;
  if (text::starts_with(*rest, "openspec/specs/")) return DocType::spec;
  // Checked before the changes prefix, because every archive path also starts with
  // openspec/changes/.
  if (text::starts_with(*rest, "openspec/changes/archive/")) return DocType::archive;
  if (text::starts_with(*rest, "openspec/changes/")) return DocType::change;
  if (*rest == "openspec/project.md") return DocType::project;
  return std::nullopt;
}

Status SyncManager::sync_file(Connection& conn, std::string_view project_root, const std::string& file_path,
                              DocType type, Reread reread) {
  std::string rel = relative_path(project_root, file_path);
  // A linked file is the project's only when its target lies in the project.
  if (fs::link_leads_outside(file_path, project_root)) return make_error("the file links outside the project");
  auto file = fs::read_regular_text(file_path);
  if (!file.ok()) return std::move(file).take_error();
  std::string title = document_title(file->text, file_path);

  // If the stored time cannot be read (no row, or a failed statement), the code falls through and
  // writes the row.
  if (reread == Reread::when_time_differs) {
    auto q = Statement::prepare(conn, Q1);
    if (q.ok() && q->bind(1, rel).ok()) {
      auto row = q->step();
      if (row.ok() && *row) {
        auto stored = q->integer(0);
        if (stored.ok() && *stored == file->modified) return ok_status();
      }
    }
  }

  auto u = Statement::prepare(conn, U1);
  if (!u.ok()) return std::move(u).take_error();
  VELTRIX_TRY(u->bind(1, rel));
  VELTRIX_TRY(u->bind(2, doc_type_name(type)));
  VELTRIX_TRY(u->bind(3, title));
  VELTRIX_TRY(u->bind(4, file->text));
  VELTRIX_TRY(u->bind(5, file->modified));
  auto done = u->step();
  if (!done.ok()) return std::move(done).take_error();
  return ok_status();
}

// Links are judged against the project root. A dir that cannot be entered yields 0 files.
Result<int64_t> SyncManager::sync_directory(Connection& conn, std::string_view project_root, const std::string& dir,
                                            DocType type, SyncedSet& synced) {
  fs::VisitedFolders visited{std::string(project_root)};
  if (!visited.enter(dir)) return int64_t{0};
  return walk(conn, project_root, dir, type, synced, visited);
}

namespace {

// Per-file failures only lower the count, but a failed directory walk returns before
// cleanup_deleted, so no rows are deleted after an incomplete scan.
Result<int64_t> full_sync_body(Connection& conn, const std::string& root) {
  std::string openspec = fs::join(root, "openspec");
  SyncedSet synced;
  int64_t count = 0;
  std::string project_md = fs::join(openspec, "project.md");
  if (fs::exists(project_md) && SyncManager::sync_file(conn, root, project_md, DocType::project).ok()) {
    synced.insert(SyncManager::relative_path(root, project_md));
    count = 1;
  }
  std::string specs = fs::join(openspec, "specs");
  if (fs::exists(specs)) {
    auto n = SyncManager::sync_directory(conn, root, specs, DocType::spec, synced);
    if (!n.ok()) return n;
    count += *n;
  }
  std::string changes = fs::join(openspec, "changes");
  if (fs::exists(changes)) {
    if (auto names = fs::list_entries(changes)) {
      for (const fs::DirEntry& entry : *names) {
        const std::string& name = entry.name;
        std::string path = fs::join(changes, name);
        // Loose files directly in changes are skipped; only its subfolders are synced, and one
        // named archive gets the archive type.
        if (!fs::entry_is_dir(path, entry)) continue;
        auto n = SyncManager::sync_directory(conn, root, path, name == "archive" ? DocType::archive : DocType::change,
                                             synced);
        if (!n.ok()) return n;
        count += *n;
      }
    }
  }
  VELTRIX_TRY(SyncManager::cleanup_deleted(conn, synced));
  return count;
}

}  // namespace

Result<int64_t> SyncManager::full_sync(Connection& conn, const std::string& project_root) {
  // Without an openspec folder nothing is scanned or cleaned up, so any stored rows stay as they
  // are.
  if (!fs::exists(fs::join(project_root, "openspec"))) return int64_t{0};
  // One transaction: thousands of autocommitted inserts take seconds and hold the manager's lock
  // all along. What was written before a failure is still committed, as the rows would have been.
  // Inside the caller's own transaction (the watcher's burst) that one is used.
  if (!sqlite3_get_autocommit(conn.raw())) return full_sync_body(conn, project_root);
  VELTRIX_TRY(conn.exec("BEGIN"));
  auto result = full_sync_body(conn, project_root);
  // When COMMIT fails it is rolled back. A successful body then reports the commit error; a failed
  // body keeps its own error.
  if (!conn.exec("COMMIT").ok()) {
    auto commit_error = conn.error_text();
    (void)conn.exec("ROLLBACK");
    if (result.ok()) return make_error(commit_error);
  }
  return result;
}

// All stored paths are listed first and deleted only after the listing statement goes out of
// scope. A failed step ends the listing early, and those unlisted rows are kept.
Status SyncManager::cleanup_deleted(Connection& conn, const SyncedSet& synced) {
  std::vector<std::string> stored;
  {
    auto l = Statement::prepare(conn, L1);
    if (!l.ok()) return std::move(l).take_error();
    for (;;) {
      auto row = l->step();
      if (!row.ok() || !*row) break;
      auto path = l->text(0);
      if (path.ok()) stored.push_back(std::move(*path));
    }
  }
  for (const std::string& path : stored) {
    // A path is kept only if it matches a synced relative path exactly.
    if (synced.count(path)) continue;
    auto d = Statement::prepare(conn, D1);
    if (!d.ok()) return std::move(d).take_error();
    VELTRIX_TRY(d->bind(1, path));
    auto done = d->step();
    if (!done.ok()) return std::move(done).take_error();
  }
  return ok_status();
}

Status SyncManager::delete_file(Connection& conn, std::string_view project_root, std::string_view file_path) {
  auto d = Statement::prepare(conn, D1);
  if (!d.ok()) return std::move(d).take_error();
  VELTRIX_TRY(d->bind(1, relative_path(project_root, file_path)));
  auto done = d->step();
  if (!done.ok()) return std::move(done).take_error();
  return ok_status();
}

// A folder outside the root, or the root itself, deletes nothing.
Status SyncManager::delete_folder(Connection& conn, std::string_view project_root, std::string_view dir_path) {
  auto rest = strip_root(project_root, dir_path);
  if (!rest || rest->empty()) return ok_status();
  auto d = Statement::prepare(conn, D2);
  if (!d.ok()) return std::move(d).take_error();
  // The trailing slash keeps "specs/a" from also matching rows under "specs/ab/".
  VELTRIX_TRY(d->bind(1, *rest + "/"));
  auto done = d->step();
  if (!done.ok()) return std::move(done).take_error();
  return ok_status();
}

}  // namespace veltrix::db
