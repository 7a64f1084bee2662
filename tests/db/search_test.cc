// The index search: match expression, snippet, match line and context, scope, fuzzy ordering.
#include "db/search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/db_fixture.h"
#include "db/sync.h"
#include "util/json.h"

namespace veltrix::db::search {
namespace {

using testing::TempTree;

TEST(MatchExpression, PlainWordsArePrefixTermsOthersAreQuoted) {
  struct Case {
    const char* query;
    const char* expression;
  };
  const Case cases[] = {
      {"auth flow", "auth* flow*"},
      {"  Spec\tDelta  ", "Spec* Delta*"},
      {"(setup)", "setup*"},
      {"auth*", "auth*"},
      {"*", "*"},  // nothing left: a lone asterisk, as before
      {"add-auth", "\"add-auth\"*"},
      {"v1.0", "\"v1.0\"*"},
      {"src/main.rs", "\"src/main.rs\"*"},
      {"it's", "\"it's\"*"},
      // Quotes in pairs are FTS5 phrases; a quote without a partner is a character of its piece.
      {"\"archive refuses\"", "\"archive refuses\""},
      {"say \"hi\"", "say* \"hi\""},
      {"\"a  b\"\tc \"d\"", "\"a b\" c* \"d\""},
      {"x\"a b\"y", "x* \"a b\" y*"},
      {"say \"hi", "say* \"\"\"hi\"*"},
      {"\"a\" \"b", "\"a\" \"\"\"b\"*"},
      {"\"\"", "\"\"\"\"\"\"*"},  // nothing between them: two characters
      {"AND", "\"AND\"*"},
      {"and or", "and* or*"},  // only the upper-case words are operators
      {"snake_case", "snake_case*"},
      {"\xE8\xA6\x8F\xE6\xA0\xBC", "\xE8\xA6\x8F\xE6\xA0\xBC*"},
      {"x\xE2\x80\x83y", "x* y*"},  // an em space separates too
  };
  for (const auto& c : cases) EXPECT_EQ(match_expression(c.query), c.expression) << c.query;
}

TEST(IndexCanAnswer, OnlyPlainWordsGoToTheIndex) {
  struct Case {
    const char* query;
    bool index;
  };
  const Case cases[] = {
      {"auth flow", true},
      {"AND", true},
      {"(setup)", true},
      {"auth*", true},
      {"caf\xC3\xA9", true},  // letters beyond ASCII
      {"add-auth", false},
      {"v1.0", false},
      {"1.6.0", false},
      {"config.yaml", false},
      {"src/main.rs", false},
      {"it's", false},
      {"C++", false},
      {"snake_case", false},  // the tokenizer splits at the underscore
      {"\"archive refuses\"", true},
      {"\"archive refuses\" journal", true},
      {"\"config.yaml\"", false},
      {"\"\xE5\x8A\x9F\xE8\x83\xBD\"", false},
      {"say \"hi", false},  // a lone quote is punctuation
      {"\"\"", false},
      {"auth 2.1", false},
      {"#", false},
      {"##", false},
      {"- [ ]", false},
      {"[ ]", false},
      {"- [x]", false},
      {"[x]", false},
      {"## Purpose", false},  // one piece without a word
      {"*", false},
      {"\xE2\x80\x94", false},                   // an em dash alone
      {"\xE5\x8A\x9F\xE8\x83\xBD", false},       // Han
      {"auth \xE3\x81\x8B\xE3\x81\xAA", false},  // hiragana after a word
      {"\xED\x95\x9C\xEA\xB8\x80", false},       // Hangul
      {"\xE3\x82\xAB\xE3\x83\x8A", false},       // katakana
  };
  for (const auto& c : cases) EXPECT_EQ(index_can_answer(c.query), c.index) << c.query;
}

TEST(MatchLine, FirstLineHoldingTheQueryWithTwoLinesEitherSide) {
  const std::string ten = "l1\nl2 Auth here\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10";
  MatchLine m = match_line(ten, "auth");
  EXPECT_EQ(m.line_number, 2u);
  EXPECT_EQ(m.before, std::vector<std::string>{"l1"});
  EXPECT_EQ(m.after, (std::vector<std::string>{"l3", "l4"}));

  m = match_line(ten, "nowhere");  // title-only match: line 1
  EXPECT_EQ(m.line_number, 1u);
  EXPECT_TRUE(m.before.empty());
  EXPECT_EQ(m.after, (std::vector<std::string>{"l2 Auth here", "l3"}));

  m = match_line("auth at start\nx", " auth");  // the leading space must be in the line
  EXPECT_EQ(m.line_number, 1u);
  m = match_line("a\nb\nc\nd has auth\r\ne", "AUTH");
  EXPECT_EQ(m.line_number, 4u);
  EXPECT_EQ(m.before, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(m.after, std::vector<std::string>{"e"});

  m = match_line("", "auth");
  EXPECT_EQ(m.line_number, 1u);
  EXPECT_TRUE(m.before.empty() && m.after.empty());
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(DB_MANAGER().init(project.root()).ok()); }
  void TearDown() override { DB_MANAGER().close(); }

  void index() {
    ASSERT_TRUE(
        DB_MANAGER().with_connection([&](Connection& c) { return SyncManager::full_sync(c, project.root()); }).ok());
  }
  Result<std::vector<SearchResult>> search(const std::string& q, std::optional<std::string> type = std::nullopt,
                                           int64_t limit = 100, const Bound& bound = {}) {
    return DB_MANAGER().with_connection([&](Connection& c) { return search_documents(c, q, type, limit, bound); });
  }
  std::vector<std::string> paths(const std::vector<SearchResult>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.path);
    return out;
  }

  TempTree project;
};

TEST_F(SearchTest, HitCarriesSnippetMatchLineAndContext) {
  project.write(
      "openspec/specs/auth/spec.md",
      "# Auth Specification\n\nIntro line\nUsers need authentication tokens.\nAfter one\nAfter two\nAfter three\n");
  index();
  auto hits = search("authentication");
  ASSERT_TRUE(hits.ok()) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  const SearchResult& h = hits->front();
  EXPECT_EQ(h.path, "openspec/specs/auth/spec.md");
  EXPECT_EQ(h.doc_type, "spec");
  EXPECT_EQ(h.title, "Auth Specification");
  EXPECT_NE(h.snippet.find("<mark>authentication</mark>"), std::string::npos) << h.snippet;
  EXPECT_EQ(h.line_number, 4u);
  EXPECT_EQ(h.context_before, (std::vector<std::string>{"", "Intro line"}));
  EXPECT_EQ(h.context_after, (std::vector<std::string>{"After one", "After two"}));
  EXPECT_GT(h.score, 0);
  EXPECT_EQ(h.to_json().dump().substr(0, 60), R"({"path":"openspec/specs/auth/spec.md","doc_type":"spec","tit)");

  // A prefix hit takes the line holding the longer word as its match line.
  auto prefix = search("auth");
  ASSERT_TRUE(prefix.ok());
  EXPECT_EQ(prefix->front().line_number, 1u);
}

TEST_F(SearchTest, ScopeBlankQueriesLimitAndOperatorCharacters) {
  project.write("openspec/specs/a/spec.md", "# A\nshared word add-auth v1.0 src/main.rs it's AND\n");
  project.write("openspec/changes/c/proposal.md", "# C\nshared word\n");
  project.write("openspec/changes/archive/2024-01-01-c/proposal.md", "# Old C\nshared word\n");
  index();
  EXPECT_TRUE(search("   ")->empty());
  EXPECT_EQ(paths(*search("shared", "archive")),
            std::vector<std::string>{"openspec/changes/archive/2024-01-01-c/proposal.md"});
  EXPECT_EQ(paths(*search("shared", "change")), std::vector<std::string>{"openspec/changes/c/proposal.md"});
  EXPECT_EQ(search("shared", "project")->size(), 0u);
  EXPECT_EQ(search("shared")->size(), 3u);
  EXPECT_EQ(search("shared", std::nullopt, 2)->size(), 2u);
  for (const char* q : {"add-auth", "v1.0", "src/main.rs", "it's", "AND", "shared AND"}) {
    auto r = search(q);
    ASSERT_TRUE(r.ok()) << q << ": " << r.error();
    EXPECT_EQ(paths(*r), std::vector<std::string>{"openspec/specs/a/spec.md"}) << q;
  }
  auto bad = search("*");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
}

TEST_F(SearchTest, SearchesPastTheirBoundAreAbandoned) {
  std::string many = "# Big\n";
  for (int i = 0; i < 40; ++i) many += "alpha beta gamma\n";
  project.write("openspec/specs/big/spec.md", many);
  for (int i = 0; i < 20; ++i)
    project.write("openspec/specs/s" + std::to_string(i) + "/spec.md", "# S\nalpha in a small file\n");
  index();
  ASSERT_EQ(search("alpha")->size(), 21u);

  // The statement's own steps stop at the deadline.
  auto late = search("alpha", std::nullopt, 100, Bound{std::chrono::milliseconds(0)});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "interrupted");

  // Too many hits in one large document: abandoned before any snippet is cut. The big file has
  // about 120 tokens and 40 hits of alpha (1600 units of work) and 80 of alpha and beta (6400).
  struct Case {
    const char* query;
    int64_t large_tokens, work;
    bool answered;
  };
  const Case cases[] = {
      {"alpha", 100, 1599, false},     {"alpha", 100, 1600, true}, {"alpha beta", 100, 6399, false},
      {"alpha beta", 100, 6400, true}, {"alpha", 200, 1, true},  // no document counts as large
      {"small", 100, 1, true},                                   // the large document does not match
      {"alpha", 100, 1599, false},  // and again, on a connection that has the counter already
  };
  for (const auto& c : cases) {
    auto r = search(c.query, std::nullopt, 100, Bound{std::chrono::milliseconds(1000), c.large_tokens, c.work});
    EXPECT_EQ(r.ok(), c.answered) << c.query << " " << c.work;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "interrupted");
    }
  }
}

TEST_F(SearchTest, AConnectionKeepsItsStepBudgetAfterASearchsDeadline) {
  project.write("openspec/specs/a/spec.md", "# A\nalpha\n");
  index();
  ASSERT_TRUE(search("alpha").ok());
  ASSERT_FALSE(search("alpha", std::nullopt, 100, Bound{std::chrono::milliseconds(0)}).ok());
  // A search's deadline comes and goes; the bound on every statement stays, and a deadline that
  // has passed no longer stops anything.
  auto r = DB_MANAGER().with_connection([](Connection& c) -> Result<bool> {
    c.set_step_budget(std::chrono::milliseconds(100));
    auto quick = Statement::prepare(c, "SELECT 1");
    if (!quick.ok()) return std::move(quick).take_error();
    auto one = quick->step();
    if (!one.ok()) return std::move(one).take_error();
    auto endless =
        Statement::prepare(c, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n");
    if (!endless.ok()) return std::move(endless).take_error();
    auto step = endless->step();
    c.set_step_budget(Connection::kStepBudget);
    return step;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "interrupted");
}

TEST_F(SearchTest, ADeadlineThatPassesWhileRankingAnswersTheBestOfWhatWasRead) {
  // Thirty matching specs, the n-th holding the word n times, so that rank tells them apart.
  for (int i = 1; i <= 30; ++i) {
    std::string text = "# Spec " + std::to_string(i) + "\n";
    for (int k = 0; k < i; ++k) text += "alpha filler words here\n";
    project.write("openspec/specs/s" + std::to_string(i) + "/spec.md", text);
  }
  index();
  auto best_of_first = [&](int rows, int limit) {
    auto r = DB_MANAGER().with_connection([&](Connection& c) -> Result<std::vector<std::string>> {
      return testing::column(c,
                             "SELECT d.path FROM documents_fts JOIN documents d ON documents_fts.rowid = d.id "
                             "WHERE documents_fts MATCH 'alpha*' AND documents_fts.rowid <= " +
                                 std::to_string(rows) + " ORDER BY rank LIMIT " + std::to_string(limit));
    });
    std::vector<std::string> v = *r;
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    int rows_in_time, limit;
    size_t answered;
  };
  const Case cases[] = {{10, 5, 5}, {10, 20, 10}, {30, 100, 30}, {1, 100, 1}};
  for (const auto& c : cases) {
    Bound bound;
    bound.rows_before_deadline = c.rows_in_time;
    auto hits = search("alpha", std::nullopt, c.limit, bound);
    ASSERT_TRUE(hits.ok()) << c.rows_in_time << ": " << hits.error();
    ASSERT_EQ(hits->size(), c.answered) << c.rows_in_time;
    std::vector<std::string> got = paths(*hits);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, best_of_first(c.rows_in_time, c.limit)) << c.rows_in_time;
    for (const auto& h : *hits) EXPECT_NE(h.snippet.find("<mark>alpha</mark>"), std::string::npos);
  }
  // Nothing read in time: abandoned, and the caller scans.
  Bound none;
  none.rows_before_deadline = 0;
  auto abandoned = search("alpha", std::nullopt, 100, none);
  ASSERT_FALSE(abandoned.ok());
  EXPECT_EQ(abandoned.error(), "interrupted");
  // A scope still holds when the ranking is cut short.
  project.write("openspec/changes/c/proposal.md", "# C\nalpha\n");
  index();
  Bound cut;
  cut.rows_before_deadline = 1;
  EXPECT_EQ(paths(*search("alpha", "change", 100, cut)), std::vector<std::string>{"openspec/changes/c/proposal.md"});
}

// The guard knows which documents are large as of the last change to the index, whether this
// connection or another one made it.
TEST_F(SearchTest, TheBoundSeesEveryChangeToTheIndex) {
  const Bound bound{std::chrono::milliseconds(1000), 100, 1599};
  std::string many = "# Big\n";
  for (int i = 0; i < 40; ++i) many += "alpha beta gamma\n";
  project.write("openspec/specs/small/spec.md", "# Small\nalpha\n");
  index();
  EXPECT_TRUE(search("alpha", std::nullopt, 100, bound).ok());

  project.write("openspec/specs/big/spec.md", many);
  index();
  auto grown = search("alpha", std::nullopt, 100, bound);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), "interrupted");

  // Another connection shrinks the big document and grows the small one.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(project.path(".veltrix/veltrix.db").c_str(), &other), SQLITE_OK);
  const std::string swap =
      "UPDATE documents SET content = CASE WHEN path LIKE '%/small/%' THEN '" + many + "' ELSE 'alpha' END";
  EXPECT_EQ(sqlite3_exec(other, swap.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  auto swapped = search("alpha", std::nullopt, 100, bound);
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error(), "interrupted");
  EXPECT_TRUE(search("gamma", std::nullopt, 100, Bound{std::chrono::milliseconds(1000), 100, 1600}).ok());
}

TEST_F(SearchTest, FuzzyScoreReordersAndTiesKeepRankOrder) {
  // FTS5 ranks the long file with many mentions first; the short title match scores higher.
  std::string many = "# Notes\n";
  for (int i = 0; i < 20; ++i) many += "deploy deploy deploy\n";
  project.write("openspec/specs/many/spec.md", many);
  project.write("openspec/specs/titled/spec.md", "# Deploy\nsee the deploy steps\n");
  index();
  auto ranked = DB_MANAGER().with_connection([](Connection& c) -> Result<std::vector<std::string>> {
    return testing::column(c,
                           "SELECT d.path FROM documents_fts JOIN documents d ON documents_fts.rowid = d.id "
                           "WHERE documents_fts MATCH 'Deploy*' ORDER BY rank");
  });
  ASSERT_EQ(ranked->front(), "openspec/specs/many/spec.md");
  auto hits = search("Deploy");
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ(hits->front().path, "openspec/specs/titled/spec.md");
  EXPECT_GE(hits->at(0).score, hits->at(1).score);
  EXPECT_EQ(hits->at(0).score, fuzzy_score("Deploy", "Deploy", "# Deploy\nsee the deploy steps\n"));
  // Smart case: "Deploy" never matches the lower-case content, so the many-file scores 0.
  EXPECT_EQ(hits->at(1).score, 0);

  TempTree ties;
  DB_MANAGER().close();
  ASSERT_TRUE(DB_MANAGER().init(ties.root()).ok());
  ties.write("openspec/specs/a/spec.md", "# Same\nword\n");
  ties.write("openspec/specs/b/spec.md", "# Same\nword\n");
  ties.write("openspec/specs/c/spec.md", "# Same\nword\n");
  ASSERT_TRUE(DB_MANAGER().with_connection([&](Connection& c) { return SyncManager::full_sync(c, ties.root()); }).ok());
  auto in_rank_order = DB_MANAGER().with_connection([](Connection& c) -> Result<std::vector<std::string>> {
    return testing::column(c,
                           "SELECT d.path FROM documents_fts JOIN documents d ON documents_fts.rowid = d.id "
                           "WHERE documents_fts MATCH 'word*' ORDER BY rank");
  });
  EXPECT_EQ(paths(*search("word")), *in_rank_order);
}

}  // namespace
}  // namespace veltrix::db::search
