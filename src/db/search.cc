#include "db/search.h"

#include <algorithm>

#include "util/fuzzy.h"
#include "util/lowercase.h"
#include "util/text.h"

namespace veltrix::db::search {

const char* const SQ1 =
    "SELECT d.path, d.doc_type, d.title, d.content,\n                            snippet(documents_fts, 1, "
    "'<mark>', '</mark>', '...', 32) as snippet\n                     FROM documents_fts\n                     JOIN "
    "documents d ON documents_fts.rowid = d.id\n                     WHERE documents_fts MATCH ?1 AND d.doc_type = "
    "?2\n                     ORDER BY rank\n                     LIMIT ?3";
const char* const SQ2 =
    "SELECT d.path, d.doc_type, d.title, d.content,\n                            snippet(documents_fts, 1, "
    "'<mark>', '</mark>', '...', 32) as snippet\n                     FROM documents_fts\n                     JOIN "
    "documents d ON documents_fts.rowid = d.id\n                     WHERE documents_fts MATCH ?1\n               "
    "      ORDER BY rank\n                     LIMIT ?2";

json::Json SearchResult::to_json() const {
  json::Json j = json::Json::object();
  j["path"] = path;
  j["doc_type"] = doc_type;
  j["title"] = title;
  j["snippet"] = snippet;
  j["context_before"] = context_before;
  j["context_after"] = context_after;
  j["score"] = score;
  j["line_number"] = line_number;
  return j;
}

namespace {

// FTS5 barewords: ASCII letters and digits, the underscore, the substitute character, and every
// character beyond ASCII.
bool is_bareword(std::string_view piece) {
  if (piece.empty()) return false;
  for (unsigned char c : piece) {
    bool ok = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == 0x1A;
    if (!ok) return false;
  }
  // Upper-case keywords are operators, not words.
  return piece != "AND" && piece != "OR" && piece != "NOT" && piece != "NEAR";
}

std::vector<std::string_view> pieces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_piece = false;
  while (i < s.size()) {
    size_t at = i;
    char32_t c = text::decode_utf8(s, i);
    if (text::is_white_space(c)) {
      if (in_piece) out.push_back(s.substr(start, at - start));
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      start = at;
    }
  }
  if (in_piece) out.push_back(s.substr(start));
  return out;
}

}  // namespace

std::string match_expression(std::string_view query) {
  std::string out;
  for (std::string_view piece : pieces(query)) {
    std::string kept;
    for (char c : piece)
      if (c != '*' && c != '(' && c != ')') kept += c;
    if (!out.empty()) out += ' ';
    if (kept.empty() || is_bareword(kept)) {
      // A piece of only removed characters stays a lone asterisk, which FTS5 rejects, so such a
      // query is answered by the caller's own scan.
      out += kept;
      out += '*';
    } else {
      out += '"';
      for (char c : kept) {
        if (c == '"') out += '"';
        out += c;
      }
      out += "\"*";
    }
  }
  return out;
}

double fuzzy_score(std::string_view query, std::string_view title, std::string_view content) {
  double t = static_cast<double>(fuzzy::score(title, query).value_or(0));
  double c = static_cast<double>(fuzzy::score(content, query).value_or(0));
  return 2.0 * t + c;
}

MatchLine match_line(std::string_view content, std::string_view query) {
  MatchLine m;
  std::vector<std::string_view> ls = text::lines(content);
  if (ls.empty()) return m;
  auto found = text::lines_containing(content, text::to_lower(query), true);
  size_t i = found.empty() ? 0 : found.front();
  m.line_number = i + 1;
  for (size_t k = i >= 2 ? i - 2 : 0; k < i; ++k) m.before.emplace_back(ls[k]);
  for (size_t k = i + 1; k < ls.size() && k <= i + 2; ++k) m.after.emplace_back(ls[k]);
  return m;
}

Result<std::vector<SearchResult>> search_documents(Connection& conn, std::string_view query,
                                                   const std::optional<std::string>& doc_type, int64_t limit) {
  std::vector<SearchResult> hits;
  if (text::trim(query).empty()) return hits;
  std::string expr = match_expression(query);

  std::vector<RowData> rows;
  {
    auto stmt = Statement::prepare(conn, doc_type ? SQ1 : SQ2);
    if (!stmt.ok()) return std::move(stmt).take_error();
    VELTRIX_TRY(stmt->bind(1, expr));
    if (doc_type) {
      VELTRIX_TRY(stmt->bind(2, *doc_type));
      VELTRIX_TRY(stmt->bind(3, limit));
    } else {
      VELTRIX_TRY(stmt->bind(2, limit));
    }
    for (;;) {
      auto row = stmt->step();
      if (!row.ok()) return std::move(row).take_error();
      if (!*row) break;
      RowData r;
      auto read = [&](int col, std::string& into) -> Status {
        auto v = stmt->text(col);
        if (!v.ok()) return std::move(v).take_error();
        into = std::move(*v);
        return ok_status();
      };
      VELTRIX_TRY(read(0, r.path));
      VELTRIX_TRY(read(1, r.doc_type));
      VELTRIX_TRY(read(2, r.title));
      VELTRIX_TRY(read(3, r.content));
      VELTRIX_TRY(read(4, r.snippet));
      rows.push_back(std::move(r));
    }
  }

  hits.reserve(rows.size());
  for (RowData& r : rows) {
    SearchResult h;
    h.score = fuzzy_score(query, r.title, r.content);
    MatchLine m = match_line(r.content, query);
    h.line_number = m.line_number;
    h.context_before = std::move(m.before);
    h.context_after = std::move(m.after);
    h.path = std::move(r.path);
    h.doc_type = std::move(r.doc_type);
    h.title = std::move(r.title);
    h.snippet = std::move(r.snippet);
    hits.push_back(std::move(h));
  }
  std::stable_sort(hits.begin(), hits.end(), [](const SearchResult& a, const SearchResult& b) { return a.score > b.score; });
  return hits;
}

}  // namespace veltrix::db::search
