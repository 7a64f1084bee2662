#include "db/search.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "util/fuzzy.h"
#include "util/json.h"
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

// A run of the query as typed: the text between a pair of double quotes (a phrase), or the text
// outside any pair. A quote without a partner, or a pair with only white space between, stays a
// character of the text around it.
struct Run {
  std::string_view text;
  bool phrase;
};

std::vector<Run> runs(std::string_view q) {
  std::vector<Run> out;
  size_t from = 0, open = 0;
  while ((open = q.find('"', open)) != std::string_view::npos) {
    size_t close = q.find('"', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view inside = q.substr(open + 1, close - open - 1);
    if (text::trim(inside).empty()) {
      ++open;
      continue;
    }
    if (open > from) out.push_back({q.substr(from, open - from), false});
    out.push_back({inside, true});
    from = open = close + 1;
  }
  if (from < q.size()) out.push_back({q.substr(from), false});
  return out;
}

// The pieces of the query: each phrase whole, the words around them one by one.
std::vector<Run> query_pieces(std::string_view q) {
  std::vector<Run> out;
  for (const Run& r : runs(q)) {
    if (r.phrase) {
      out.push_back(r);
      continue;
    }
    for (std::string_view piece : pieces(r.text)) out.push_back({piece, false});
  }
  return out;
}

// Han, kana, Hangul, Bopomofo and the CJK symbols and punctuation.
bool is_cjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x312F) ||
         (c >= 0x3130 && c <= 0x318F) || (c >= 0x31A0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// A character the tokenizer keeps in a word; beyond ASCII anything but general punctuation
// counts, as for barewords.
bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return !(c >= 0x2000 && c <= 0x206F);
}

// A piece the index answers as the scan would: letters and digits, and nothing the tokenizer
// would split or keep as one long word.
bool plain_word(std::string_view piece) {
  bool has_word_char = false;
  size_t i = 0;
  while (i < piece.size()) {
    char32_t c = text::decode_utf8(piece, i);
    if (c == '*' || c == '(' || c == ')') continue;  // the expression drops these
    if (is_cjk(c) || !is_word_char(c)) return false;
    has_word_char = true;
  }
  return has_word_char;
}

}  // namespace

bool index_can_answer(std::string_view query) {
  for (const Run& piece : query_pieces(query)) {
    if (!piece.phrase) {
      if (!plain_word(piece.text)) return false;
      continue;
    }
    for (std::string_view word : pieces(piece.text))
      if (!plain_word(word)) return false;
  }
  return true;
}

std::string query_text(std::string_view query) {
  std::string out;
  for (const Run& r : runs(query)) out += r.text;
  return out;
}

std::string match_expression(std::string_view query) {
  std::string out;
  for (const Run& run : query_pieces(query)) {
    if (run.phrase) {
      // A phrase holds no quote, so it is an FTS5 string as it stands; its words are matched
      // whole and in order.
      if (!out.empty()) out += ' ';
      out += '"';
      bool first = true;
      for (std::string_view word : pieces(run.text)) {
        if (!first) out += ' ';
        out += word;
        first = false;
      }
      out += '"';
      continue;
    }
    std::string_view piece = run.text;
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

namespace {

double fuzzy_score(const fuzzy::Matcher& query, std::string_view title, std::string_view content) {
  double t = static_cast<double>(query.score(title).value_or(0));
  double c = static_cast<double>(query.score(content).value_or(0));
  return 2.0 * t + c;
}

}  // namespace

double fuzzy_score(std::string_view query, std::string_view title, std::string_view content) {
  return fuzzy_score(fuzzy::Matcher(query), title, content);
}

namespace {

MatchLine match_lowered_line(std::string_view content, std::string_view lowered_query) {
  MatchLine m;
  if (content.empty()) return m;
  auto found = text::lines_containing(content, lowered_query, true);
  size_t i = found.empty() ? 0 : found.front();
  m.line_number = i + 1;
  const size_t first = i >= 2 ? i - 2 : 0;
  std::vector<std::string_view> ls = text::lines(content, first, i + 2);
  for (size_t k = first; k < i; ++k) m.before.emplace_back(ls[k - first]);
  for (size_t k = i + 1; k - first < ls.size() && k <= i + 2; ++k) m.after.emplace_back(ls[k - first]);
  return m;
}

}  // namespace

MatchLine match_line(std::string_view content, std::string_view query) {
  return match_lowered_line(content, text::to_lower(query));
}

namespace {

using Clock = std::chrono::steady_clock;

// Stops the connection's statements once the deadline has passed, for as long as it lives.
class Deadline {
 public:
  Deadline(Connection& conn, std::chrono::milliseconds within) : conn_(conn), at_(Clock::now() + within) {
    conn_.set_cutoff(at_);
  }
  ~Deadline() { conn_.clear_cutoff(); }
  bool passed() const { return Clock::now() >= at_; }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  Connection& conn_;
  Clock::time_point at_;
};

const char* const kHitCounter = "veltrix_hit_count";

// An FTS5 auxiliary function: the number of phrase hits in the current row.
void hit_count(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  int n = 0;
  int rc = api->xInstCount(fts, &n);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_int64(ctx, n);
}

Status register_hit_counter(Connection& conn) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
    return make_error(conn.error_text());
  sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (!api) return make_error("no full-text search");
  if (api->xCreateFunction(api, kHitCounter, nullptr, &hit_count, nullptr) != SQLITE_OK)
    return make_error(conn.error_text());
  return ok_status();
}

// FTS5 keeps each document's token counts per column as varints; the content is column 1.
std::vector<int64_t> large_documents(Connection& conn, int64_t more_than_tokens) {
  std::vector<int64_t> ids;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), "SELECT id, sz FROM documents_fts_docsize", -1, &stmt, nullptr) != SQLITE_OK)
    return ids;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1));
    int n = sqlite3_column_bytes(stmt, 1);
    int64_t sizes[2] = {0, 0};
    for (int col = 0, i = 0; col < 2 && i < n; ++col) {
      uint64_t v = 0;
      for (int k = 0; i < n && k < 9; ++k) {
        unsigned char b = p[i++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
      }
      sizes[col] = static_cast<int64_t>(v);
    }
    if (sizes[1] > more_than_tokens) ids.push_back(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return ids;
}

// Which documents are large changes only with the index, so the list is read again only after
// a change, by this connection or any other.
Result<const std::vector<int64_t>*> large_documents_now(Connection& conn, int64_t more_than_tokens) {
  auto version = Statement::prepare(conn, "PRAGMA data_version");
  if (!version.ok()) return std::move(version).take_error();
  auto row = version->step();
  if (!row.ok()) return std::move(row).take_error();
  auto data_version = version->integer(0);
  if (!data_version.ok()) return std::move(data_version).take_error();
  const int64_t total_changes = sqlite3_total_changes64(conn.raw());
  Connection::LargeDocuments& memo = conn.large_documents;
  if (memo.data_version != *data_version || memo.total_changes != total_changes ||
      memo.more_than_tokens != more_than_tokens)
    memo = {*data_version, total_changes, more_than_tokens, large_documents(conn, more_than_tokens)};
  return &memo.ids;
}

// The estimated work of cutting snippets from the large documents the expression matches.
Result<int64_t> snippet_work(Connection& conn, const std::string& expr, const Bound& bound) {
  auto listed = large_documents_now(conn, bound.large_document_tokens);
  if (!listed.ok()) return std::move(listed).take_error();
  const std::vector<int64_t>& large = **listed;
  if (large.empty()) return int64_t{0};
  const std::string sql = std::string("SELECT ") + kHitCounter +
                          "(documents_fts) FROM documents_fts WHERE documents_fts MATCH ?1 AND rowid = ?2";
  // The counter is registered on first use; the connection keeps it until it is closed.
  auto prepared = [&]() -> Result<Statement> {
    auto first = Statement::prepare(conn, sql);
    if (first.ok()) return first;
    VELTRIX_TRY(register_hit_counter(conn));
    return Statement::prepare(conn, sql);
  };
  auto one = prepared();
  if (!one.ok()) return std::move(one).take_error();
  VELTRIX_TRY(one->bind(1, expr));
  int64_t work = 0;
  for (int64_t id : large) {
    one->reset();
    VELTRIX_TRY(one->bind(2, id));
    auto row = one->step();
    if (!row.ok()) return std::move(row).take_error();
    if (!*row) continue;
    auto n = one->integer(0);
    if (!n.ok()) return std::move(n).take_error();
    work += *n * *n;
    if (work > bound.snippet_work) break;
  }
  return work;
}

// Every match with its rank, in rowid order: ORDER BY rank would rank them all before the first
// row comes out, so a deadline that passes meanwhile would leave nothing to answer.
const char* const kRanked = "SELECT documents_fts.rowid, rank FROM documents_fts WHERE documents_fts MATCH ?1";
const char* const kRankedOfType =
    "SELECT documents_fts.rowid, rank FROM documents_fts JOIN documents d ON documents_fts.rowid = d.id WHERE "
    "documents_fts MATCH ?1 AND d.doc_type = ?2";
// The chosen matches with their snippets, in one pass over the matches between the first and the
// last chosen row (the unary plus keeps the list a filter: as a lookup it would match once per row).
const char* const kChosen =
    "SELECT documents_fts.rowid, d.path, d.doc_type, d.title, d.content, snippet(documents_fts, 1, '<mark>', "
    "'</mark>', '...', 32) FROM documents_fts JOIN documents d ON documents_fts.rowid = d.id WHERE documents_fts "
    "MATCH ?1 AND documents_fts.rowid >= ?2 AND documents_fts.rowid <= ?3 AND +documents_fts.rowid IN ";

struct Ranked {
  double rank;
  int64_t rowid;
};

// The best `limit` matches by rank (ties in rowid order), as far as they were read before the
// deadline passed; "interrupted" when it passed before any was read.
Result<std::vector<int64_t>> best_ranked(Connection& conn, const std::string& expr,
                                         const std::optional<std::string>& doc_type, int64_t limit,
                                         const Bound& bound) {
  // Past the deadline, ranking goes on until `limit` matches were read, up to a quarter more:
  // the first step alone can take most of the time (FTS5 weighs every term over all documents).
  const auto soft = Clock::now() + bound.time;
  Deadline deadline(conn, bound.time + bound.time / 4);
  auto work = snippet_work(conn, expr, bound);
  if (!work.ok()) return std::move(work).take_error();
  if (*work > bound.snippet_work) return make_error("interrupted");
  // Read with the library's own calls: the rank is a real number.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), doc_type ? kRankedOfType : kRanked, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return make_error(conn.error_text());
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, &sqlite3_finalize);
  if (sqlite3_bind_text(raw, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      (doc_type &&
       sqlite3_bind_text(raw, 2, doc_type->data(), static_cast<int>(doc_type->size()), SQLITE_TRANSIENT) != SQLITE_OK))
    return make_error(conn.error_text());
  std::vector<Ranked> seen;
  const size_t enough = limit < 0 ? SIZE_MAX : static_cast<size_t>(limit);
  bool cut = false;
  for (;;) {
    // Short steps may end before the handler looks at the clock.
    if (deadline.passed() || (Clock::now() >= soft && seen.size() >= enough) ||
        (bound.rows_before_deadline >= 0 && static_cast<int64_t>(seen.size()) >= bound.rows_before_deadline)) {
      cut = true;
      break;
    }
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      if (deadline.passed()) {
        cut = true;
        break;
      }
      return make_error(conn.error_text());
    }
    seen.push_back({sqlite3_column_double(raw, 1), sqlite3_column_int64(raw, 0)});
  }
  if (cut && seen.empty()) return make_error("interrupted");
  const size_t keep = limit < 0 ? seen.size() : static_cast<size_t>(limit);  // as SQL's LIMIT
  auto better = [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; };
  if (seen.size() > keep) {
    std::nth_element(
        seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(keep), seen.end(),
        [&](const Ranked& a, const Ranked& b) { return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid); });
    seen.resize(keep);
    std::sort(seen.begin(), seen.end(), [](const Ranked& a, const Ranked& b) { return a.rowid < b.rowid; });
  }
  std::stable_sort(seen.begin(), seen.end(), better);
  std::vector<int64_t> ids;
  ids.reserve(seen.size());
  for (const Ranked& r : seen) ids.push_back(r.rowid);
  return ids;
}

// The rows of the chosen matches in the order given, each with its snippet; when `within` has
// passed, the rows read so far.
Result<std::vector<RowData>> chosen_rows(Connection& conn, const std::string& expr, const std::vector<int64_t>& ids,
                                         std::chrono::milliseconds within) {
  std::vector<RowData> rows;
  if (ids.empty()) return rows;
  std::string list = "(";
  for (int64_t id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
  list += ")";
  Deadline deadline(conn, within);
  auto stmt = Statement::prepare(conn, std::string(kChosen) + list);
  if (!stmt.ok()) return std::move(stmt).take_error();
  VELTRIX_TRY(stmt->bind(1, expr));
  VELTRIX_TRY(stmt->bind(2, *std::min_element(ids.begin(), ids.end())));
  VELTRIX_TRY(stmt->bind(3, *std::max_element(ids.begin(), ids.end())));
  std::unordered_map<int64_t, RowData> by_id;
  while (!deadline.passed()) {
    auto row = stmt->step();
    if (!row.ok()) {
      if (deadline.passed()) break;
      return std::move(row).take_error();
    }
    if (!*row) break;
    auto id = stmt->integer(0);
    if (!id.ok()) return std::move(id).take_error();
    RowData r;
    auto read = [&](int col, std::string& into) -> Status {
      auto v = stmt->text(col);
      if (!v.ok()) return std::move(v).take_error();
      into = std::move(*v);
      return ok_status();
    };
    VELTRIX_TRY(read(1, r.path));
    VELTRIX_TRY(read(2, r.doc_type));
    VELTRIX_TRY(read(3, r.title));
    VELTRIX_TRY(read(4, r.content));
    VELTRIX_TRY(read(5, r.snippet));
    by_id.emplace(*id, std::move(r));
  }
  if (by_id.empty()) return make_error("interrupted");
  for (int64_t id : ids) {
    auto it = by_id.find(id);
    if (it != by_id.end()) rows.push_back(std::move(it->second));
  }
  return rows;
}

}  // namespace

Result<std::vector<SearchResult>> search_documents(Connection& conn, std::string_view query,
                                                   const std::optional<std::string>& doc_type, int64_t limit,
                                                   const Bound& bound) {
  std::vector<SearchResult> hits;
  if (text::trim(query).empty()) return hits;
  std::string expr = match_expression(query);

  const auto started = Clock::now();
  auto ids = best_ranked(conn, expr, doc_type, limit, bound);
  if (!ids.ok()) return std::move(ids).take_error();
  // Snippets get what is left of one and a half times the deadline, a quarter of it at least.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  const auto left = std::max(bound.time / 4, bound.time + bound.time / 2 - spent);
  auto fetched = chosen_rows(conn, expr, *ids, left);
  if (!fetched.ok()) return std::move(fetched).take_error();
  std::vector<RowData> rows = std::move(*fetched);

  hits.reserve(rows.size());
  // The query is prepared once for all the rows it ranks and cuts lines from: its text, without
  // the quotes that make its phrases.
  const std::string typed = query_text(query);
  const fuzzy::Matcher matcher(typed);
  const std::string lowered_query = text::to_lower(typed);
  for (RowData& r : rows) {
    SearchResult h;
    h.score = fuzzy_score(matcher, r.title, r.content);
    MatchLine m = match_lowered_line(r.content, lowered_query);
    h.line_number = m.line_number;
    h.context_before = std::move(m.before);
    h.context_after = std::move(m.after);
    h.path = std::move(r.path);
    h.doc_type = std::move(r.doc_type);
    h.title = std::move(r.title);
    h.snippet = std::move(r.snippet);
    hits.push_back(std::move(h));
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchResult& a, const SearchResult& b) { return a.score > b.score; });
  return hits;
}

}  // namespace veltrix::db::search
