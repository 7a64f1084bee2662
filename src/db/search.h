// Full-text search over the open project's index: the query becomes an FTS5 prefix expression,
// SQLite finds and ranks the documents (optionally of one type) and cuts a highlighted snippet;
// the hits are then re-scored with the fuzzy matcher (title counted twice), stably sorted, and
// given the first line that holds the query with two lines of context on either side.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "util/json_fwd.h"

namespace veltrix::db::search {

struct RowData {
  std::string path;
  std::string doc_type;
  std::string title;
  std::string content;
  std::string snippet;
};

struct SearchResult {
  std::string path;
  std::string doc_type;
  std::string title;
  std::string snippet;
  std::vector<std::string> context_before;
  std::vector<std::string> context_after;
  double score = 0;
  uint64_t line_number = 1;

  json::Json to_json() const;
};

extern const char* const SQ1;  // with a document type
extern const char* const SQ2;  // without

// Text between a pair of double quotes is a phrase: its words, in that order, each matched whole
// ("archive refuses"). Every other piece of the query (split at white space) becomes a prefix
// term. A plain word (letters, digits, underscore, anything beyond ASCII) keeps its simple form
// `word*`; any other piece, such as add-auth, v1.0, src/main.rs, it's, an upper-case AND or a
// word with a quote that has no partner, is quoted as an FTS5 string so that it searches for its
// words instead of failing as syntax.
std::string match_expression(std::string_view query);

// The query as the user means its text: without the quotes that make its phrases. The fuzzy
// score, the match line and the file scan look for this.
std::string query_text(std::string_view query);

// Whether the index answers the query the way the file scan would. Only pieces made of letters
// and digits qualify (the asterisk and the parentheses the expression drops aside): a piece with
// any other character is a phrase of several tokens, whose first token the index finds only
// where a word starts (1.6.0 misses v1.6.0, config.yaml misses myconfig.yaml) and whose
// punctuation it ignores (C++ would be the prefix c*); a piece without a letter or digit (`#`,
// `-`) matches nothing; and Han, kana or Hangul are kept by the tokenizer as one word per run,
// so a word inside it is never found. Such queries are answered by the file scan. A phrase
// qualifies when each of its words does.
bool index_can_answer(std::string_view query);

// 2 × the title's fuzzy score + the content's (0 where there is no match); query untrimmed.
double fuzzy_score(std::string_view query, std::string_view title, std::string_view content);

// The match line of a content for a query, with its context.
struct MatchLine {
  uint64_t line_number = 1;
  std::vector<std::string> before, after;
};
MatchLine match_line(std::string_view content, std::string_view query);

// How long an index search may take. The matches are ranked as they are read; once `time` has
// passed and `limit` matches were read (or a quarter of `time` later in any case, when SQLite's
// progress handler stops the statement), the best of those read so far are answered, their
// snippets cut within what is left of one and a half times `time` (a quarter of it at least). Only a search that read
// no match in time is abandoned with the error "interrupted" (the caller then scans the files). FTS5's snippet cost
// grows with the square of the hits in one document and runs as a single step that nothing can interrupt, so it is
// bounded beforehand: for every matching document of more than `large_document_tokens` tokens the hits are counted, and
// the search is abandoned when the sum of their squares exceeds `snippet_work` (about half a second of snippet work
// here). Tests make these small.
struct Bound {
  std::chrono::milliseconds time{1000};
  int64_t large_document_tokens = 4000;
  int64_t snippet_work = 50'000'000;
  int64_t rows_before_deadline = -1;  // tests: the deadline passes once this many matches were ranked
};

Result<std::vector<SearchResult>> search_documents(Connection& conn, std::string_view query,
                                                   const std::optional<std::string>& doc_type, int64_t limit,
                                                   const Bound& bound = {});

}  // namespace veltrix::db::search
