// Brings the `documents` rows in line with the Markdown files of a project's openspec/ tree:
// a whole-project pass after a database was built, one file or one folder at a time for the
// watcher. Stateless: every function works on the connection it is lent, within that call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "db/connection.h"

namespace veltrix::db {

enum class DocType { spec, change, archive, project };

// "spec", "change", "archive", "project".
std::string_view doc_type_name(DocType type);

using SyncedSet = std::unordered_set<std::string>;

// Whether `sync_file` may skip a file whose stored modification second equals the file's. The
// second is too coarse to trust after a watcher event (a file rewritten within one second keeps
// its first content), so the watcher always re-reads; the start-up pass keeps the cheap skip.
enum class Reread { when_time_differs, always };

struct SyncManager {
  // The file's path with the root removed from its front, component by component, "/"-separated,
  // lossy UTF-8; a path outside the root is used whole.
  static std::string relative_path(std::string_view project_root, std::string_view file_path);

  // The document type a path under the root is indexed as, or none.
  static std::optional<DocType> get_doc_type(std::string_view project_root, std::string_view file_path);

  static Status sync_file(Connection& conn, std::string_view project_root, const std::string& file_path, DocType type,
                          Reread reread = Reread::when_time_differs);

  // Every .md file below the folder (links followed, never round a cycle), all of one type.
  static Result<int64_t> sync_directory(Connection& conn, std::string_view project_root, const std::string& dir,
                                        DocType type, SyncedSet& synced);

  // The whole project, in one transaction; rows of files not synchronised are deleted at the end.
  static Result<int64_t> full_sync(Connection& conn, const std::string& project_root);

  static Status cleanup_deleted(Connection& conn, const SyncedSet& synced);

  static Status delete_file(Connection& conn, std::string_view project_root, std::string_view file_path);

  // The rows of every file below a folder that went away (moved out or deleted with it).
  static Status delete_folder(Connection& conn, std::string_view project_root, std::string_view dir_path);
};

// The title rule: the first line that, trimmed, starts with "# " gives the rest of it, trimmed;
// otherwise the file name without its last extension.
std::string document_title(std::string_view content, std::string_view file_path);

}  // namespace veltrix::db
