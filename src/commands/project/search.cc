/*
 * Answers the workspace content search. The project's own full-text index answers when it can take
 * the query; otherwise, or when its search fails, Markdown files are scanned. Index hits pass
 * through from_index_hit, which drops any stored path outside openspec/. The scan covers specs,
 * each change folder except archive, and changes/archive, in that order. It matches a lower-cased
 * query line by line, with up to two lines of context on each side. Each category is cut to its
 * first kFallbackPerCategory hits.
 */
#include "commands/project/search.h"

#include "db/connection.h"
#include "util/dir_scan.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/log.h"
#include "util/lowercase.h"
#include "util/text.h"

namespace veltrix::commands::project {

json::Json SearchResult::to_json() const {
  json::Json j = json::Json::object();
  j["file_path"] = file_path;
  j["file_name"] = file_name;
  j["category"] = category;
  j["line_number"] = line_number;
  j["line_content"] = line_content;
  j["context_before"] = context_before;
  j["context_after"] = context_after;
  return j;
}

namespace {

// Line numbers are 1-based, and the context is clipped at the file's edges. For example, a match
// on the second line (i = 1) gets line_number 2, one context_before line and up to two
// context_after lines.
void scan_file(const fs::FileText& file, const std::string& path, std::string_view name, std::string_view lowered_query,
               std::string_view category, std::vector<SearchResult>& hits) {
  const std::string& text = file.text;
  auto matching = text::lines_containing(text, lowered_query, false);
  if (matching.empty()) return;
  // The indices in `matching` are used to index this split of the same text.
  std::vector<std::string_view> ls = text::lines(text);
  std::string file_path = text::lossy_utf8(path);
  std::string file_name = text::lossy_utf8(name);
  for (size_t i : matching) {
    SearchResult h;
    h.file_path = file_path;
    h.file_name = file_name;
    h.category = std::string(category);
    h.line_number = i + 1;
    h.line_content = std::string(ls[i]);
    for (size_t k = i >= 2 ? i - 2 : 0; k < i; ++k) h.context_before.emplace_back(ls[k]);
    for (size_t k = i + 1; k < ls.size() && k <= i + 2; ++k) h.context_after.emplace_back(ls[k]);
    hits.push_back(std::move(h));
  }
}

void keep_first(std::vector<SearchResult>& category_hits, std::vector<SearchResult>& answer) {
  // The cap is applied per category, so one busy category cannot push the others out of the
  // answer.
  if (category_hits.size() > kFallbackPerCategory) category_hits.resize(kFallbackPerCategory);
  for (auto& h : category_hits) answer.push_back(std::move(h));
}

bool safe_index_path(std::string_view rel) {
  // A stored path is accepted only if it is relative, starts with "openspec/" and has no ".."
  // component. "openspec/specs/../x" is refused, while "openspec/..x" passes because its component
  // is "..x", not "..".
  if (rel.empty() || rel.front() == '/') return false;
  if (!text::starts_with(rel, "openspec/")) return false;
  size_t i = 0;
  // `i` moves past each slash, and the last component ends the loop through the npos check. A
  // trailing slash yields an empty final component, which passes.
  while (i <= rel.size()) {
    size_t slash = rel.find('/', i);
    std::string_view c = rel.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (c == "..") return false;
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return true;
}

}  // namespace

void search_recursive(const std::string& dir, std::string_view lowered_query, std::string_view category,
                      std::vector<SearchResult>& hits, const std::string& project_root) {
  fs::walk_tree(
      dir,
      [&](const std::string& path, const std::string& name, int dir_fd) {
        // Only the first hits of a category are answered: once they are in, the rest of the scan
        // could not change the answer, so its files are not read.
        if (hits.size() >= kFallbackPerCategory) return;
        // Only files whose extension is exactly "md" are read.
        auto ext = fs::extension(name);
        if (!ext || *ext != "md") return;
        // The file is opened by name relative to the folder handle from walk_tree. A file that
        // cannot be read is skipped without a message.
        auto file = fs::read_regular_text_at(dir_fd, name.c_str());
        if (file.ok()) scan_file(*file, path, name, lowered_query, category, hits);
      },
      project_root);
}

void search_in_directory(const std::string& dir, std::string_view query, std::string_view category,
                         std::vector<SearchResult>& hits, const std::string& project_root) {
  // search_recursive expects the query already lowered, so the lowering happens once here.
  std::string lowered = text::to_lower(query);
  if (fs::exists(dir)) search_recursive(dir, lowered, category, hits, project_root);
}

std::optional<SearchResult> from_index_hit(std::string_view project_path, db::search::SearchResult hit) {
  if (!safe_index_path(hit.path)) return std::nullopt;
  SearchResult r;
  std::string joined = fs::join(project_path, hit.path);
  r.file_path = text::lossy_utf8(joined);
  r.file_name = text::lossy_utf8(fs::file_name(joined));
  // The index calls archived changes "archive", and the scan calls them "archived"; the name is
  // mapped so both paths answer the same category.
  r.category = hit.doc_type == "archive" ? "archived" : std::move(hit.doc_type);
  r.line_number = hit.line_number;
  r.line_content = std::move(hit.snippet);
  r.context_before = std::move(hit.context_before);
  r.context_after = std::move(hit.context_after);
  return r;
}

std::vector<SearchResult> fallback_search(const std::string& project_path, std::string_view query,
                                          const std::optional<std::string>& scope) {
  std::vector<SearchResult> answer;
  std::string openspec = fs::join(project_path, "openspec");
  // With no scope, all three categories are searched. An unknown scope string enables none, and
  // the answer is empty.
  bool specs = !scope || *scope == "spec";
  bool changes = !scope || *scope == "change";
  bool archive = !scope || *scope == "archive";

  if (specs) {
    std::vector<SearchResult> hits;
    search_in_directory(fs::join(openspec, "specs"), query, "spec", hits, project_path);
    keep_first(hits, answer);
  }
  if (changes) {
    std::vector<SearchResult> hits;
    std::string dir = fs::join(openspec, "changes");
    if (fs::exists(dir)) {
      // If the change folder cannot be listed, the change category is simply empty.
      if (auto names = fs::list_entries(dir)) {
        for (const fs::DirEntry& entry : *names) {
          std::string path = fs::join(dir, entry.name);
          // All change folders share one `hits` vector, so the cap in search_recursive counts
          // their hits together. "archive" is left out here because it is scanned below as its own
          // category.
          if (entry.name != "archive" && fs::entry_is_dir(path, entry))
            search_in_directory(path, query, "change", hits, project_path);
        }
      }
    }
    keep_first(hits, answer);
  }
  if (archive) {
    std::vector<SearchResult> hits;
    search_in_directory(fs::join(openspec, "changes/archive"), query, "archived", hits, project_path);
    keep_first(hits, answer);
  }
  return answer;
}

std::vector<SearchResult> search_content(const FsPath& project_path, const std::string& query,
                                         const std::optional<std::string>& scope, const db::search::Bound& bound) {
  // A query of only white space answers nothing, without touching the index or the disk.
  if (text::trim(query).empty()) return {};
  // The scan gets the query as db::search::query_text gives it, not the raw query.
  if (!db::search::index_can_answer(query)) return fallback_search(project_path, db::search::query_text(query), scope);
  // Only the index of this very project answers; another project's index counts as none.
  auto indexed = db::DB_MANAGER().with_connection_for(project_path, [&](db::Connection& conn) {
    return db::search::search_documents(conn, query, scope, kIndexLimit, bound);
  });
  if (indexed.ok()) {
    std::vector<SearchResult> answer;
    answer.reserve(indexed->size());
    // Hits refused by from_index_hit are dropped without a scan to replace them, so the answer can
    // be shorter than the index's.
    for (auto& hit : *indexed)
      if (auto r = from_index_hit(project_path, std::move(hit))) answer.push_back(std::move(*r));
    return answer;
  }
  log::warn("SQLite search failed, falling back to file search: {}", indexed.error());
  return fallback_search(project_path, db::search::query_text(query), scope);
}

std::vector<SearchResult> search_content(const FsPath& project_path, const std::string& query,
                                         const std::optional<std::string>& scope) {
  // A default-constructed Bound is the usual limit of the index search.
  return search_content(project_path, query, scope, {});
}

}  // namespace veltrix::commands::project
