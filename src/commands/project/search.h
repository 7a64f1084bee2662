// The search command of the workspace: the project's full-text index first; when no index is open
// for this project, or its search fails, a line-by-line scan of the Markdown files of specs,
// changes and archived changes. Both answer the same hit record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/search.h"
#include "util/fs_path.h"
#include "util/json_fwd.h"

namespace veltrix::commands::project {

struct SearchResult {
  std::string file_path;
  std::string file_name;
  std::string category;  // "spec", "change", "archived"; from the index also "project"
  uint64_t line_number = 0;
  std::string line_content;
  std::vector<std::string> context_before;
  std::vector<std::string> context_after;

  json::Json to_json() const;
};

// Hits kept per category by the scan, and asked of the index.
inline constexpr size_t kFallbackPerCategory = 50;
inline constexpr int64_t kIndexLimit = 100;

// Lower-cases the query and scans the folder if it exists.
void search_in_directory(const std::string& dir, std::string_view query, std::string_view category,
                         std::vector<SearchResult>& hits, const std::string& project_root = "");

// Depth-first scan of one folder with an already lowered query. A linked folder is followed when
// it really lies inside `project_root` (empty: inside `dir`), is not being scanned higher up and
// no link led to it before in the scan; only regular files are read.
void search_recursive(const std::string& dir, std::string_view lowered_query, std::string_view category,
                      std::vector<SearchResult>& hits, const std::string& project_root = "");

// The index hit as the page receives it; none for a stored path that would name a file outside
// the project's openspec/ folder (absolute, with "..", or elsewhere).
std::optional<SearchResult> from_index_hit(std::string_view project_path, db::search::SearchResult hit);

// The scan alone, as the command runs it when there is no index.
std::vector<SearchResult> fallback_search(const std::string& project_path, std::string_view query,
                                          const std::optional<std::string>& scope);

// `bound` limits the index search (past it the scan answers); tests make it small.
std::vector<SearchResult> search_content(const FsPath& project_path, const std::string& query,
                                         const std::optional<std::string>& scope, const db::search::Bound& bound);
// The command: the index search within its usual bound.
std::vector<SearchResult> search_content(const FsPath& project_path, const std::string& query,
                                         const std::optional<std::string>& scope);

}  // namespace veltrix::commands::project
