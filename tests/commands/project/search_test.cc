// The search command: the index for its own project first, the file scan otherwise.
#include "commands/project/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "db/schema.h"
#include "db/sync.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using testing::TempTree;

// Turns each hit into "category file:line", keeping order, so tests can compare categories and
// order compactly.
std::vector<std::string> describe(const std::vector<SearchResult>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.category + " " + h.file_name + ":" + std::to_string(h.line_number));
  return out;
}

class SearchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project.write("openspec/specs/auth/spec.md", "one\ntwo\nThe AUTH line\nfour\nfive\nsix\n");
    project.write("openspec/changes/add-auth/proposal.md", "auth first\nmiddle\nlast auth");
    project.write("openspec/changes/archive/2024-01-01-old/tasks.md", "- [x] old auth\n");
    project.write("openspec/changes/loose.md", "auth loose\n");
    project.write("openspec/project.md", "auth project\n");
    project.write("openspec/specs/auth/notes.txt", "auth text\n");
  }
  // Closes the shared database manager so that an index opened by one test cannot answer searches
  // in the next.
  void TearDown() override { db::DB_MANAGER().close(); }
  // Opens the index for the given root and fills it with a full sync. From then on, searches for
  // that root are answered by the index where it can express the query.
  void build_index(const TempTree& p) {
    ASSERT_TRUE(db::DB_MANAGER().init(p.root()).ok());
    ASSERT_TRUE(db::DB_MANAGER()
                    .with_connection([&](db::Connection& c) { return db::SyncManager::full_sync(c, p.root()); })
                    .ok());
  }
  TempTree project;
};

// With no index open, the scan answers. Spec hits come before change hits, which come before
// archived hits, and hits within a file are in line order. The match ignores case.
TEST_F(SearchCommandTest, ScanFindsLinesWithContextInScanningOrder) {
  auto hits = search_content(project.root(), "auth", std::nullopt);
  EXPECT_EQ(describe(hits), (std::vector<std::string>{"spec spec.md:3", "change proposal.md:1", "change proposal.md:3",
                                                      "archived tasks.md:1"}));
  const SearchResult& spec = hits.at(0);
  EXPECT_EQ(spec.file_path, project.root() + "/openspec/specs/auth/spec.md");
  EXPECT_EQ(spec.line_content, "The AUTH line");
  // Context is two lines on each side, cut short at the start and end of the file. No empty line
  // is invented after proposal.md's last line, which has no newline.
  EXPECT_EQ(spec.context_before, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(spec.context_after, (std::vector<std::string>{"four", "five"}));
  EXPECT_TRUE(hits.at(1).context_before.empty());
  EXPECT_EQ(hits.at(1).context_after, (std::vector<std::string>{"middle", "last auth"}));
  EXPECT_EQ(hits.at(2).context_before, (std::vector<std::string>{"auth first", "middle"}));
  EXPECT_TRUE(hits.at(2).context_after.empty());
  // The JSON keeps a fixed member order, with file_path as the absolute path.
  EXPECT_EQ(spec.to_json().dump(),
            R"({"file_path":")" + project.root() +
                R"(/openspec/specs/auth/spec.md","file_name":"spec.md","category":)"
                R"("spec","line_number":3,"line_content":"The AUTH line","context_before":["one","two"],)"
                R"("context_after":["four","five"]})");
}

TEST_F(SearchCommandTest, ScanScopes) {
  struct Case {
    std::optional<std::string> scope;
    std::vector<std::string> hits;
  };
  // Scopes are matched exactly. "archive" selects hits whose category is "archived". "project"
  // finds nothing in the scan, and the capitalised "Spec" is not recognised, so it returns
  // nothing.
  const Case cases[] = {
      {"spec", {"spec spec.md:3"}},
      {"change", {"change proposal.md:1", "change proposal.md:3"}},
      {"archive", {"archived tasks.md:1"}},
      {"project", {}},
      {"Spec", {}},
  };
  // Every case here has a scope, so dereferencing it for the failure message is sound.
  for (const auto& c : cases) EXPECT_EQ(describe(search_content(project.root(), "auth", c.scope)), c.hits) << *c.scope;
}

TEST_F(SearchCommandTest, BlankAndUntrimmedQueries) {
  // A query that is empty or only whitespace returns no hits.
  EXPECT_TRUE(search_content(project.root(), "   ", std::nullopt).empty());
  EXPECT_TRUE(search_content(project.root(), "", std::nullopt).empty());
  // A trailing space is part of the query.
  EXPECT_EQ(describe(search_content(project.root(), "auth ", std::nullopt)),
            (std::vector<std::string>{"spec spec.md:3", "change proposal.md:1"}));
}

TEST_F(SearchCommandTest, ScanKeepsTheFirstFiftyOfEachCategory) {
  std::string many;
  for (int i = 1; i <= 30; ++i) many += "auth " + std::to_string(i) + "\n";
  project.write("openspec/specs/a/spec.md", many);
  project.write("openspec/specs/b/spec.md", many);
  auto hits = search_content(project.root(), "auth", std::nullopt);
  size_t specs = 0;
  for (const auto& h : hits) specs += h.category == "spec";
  EXPECT_EQ(specs, 50u);
  ASSERT_EQ(hits.size(), 50u + 3u);
  EXPECT_EQ(hits.at(50).category, "change");
  EXPECT_EQ(hits.at(52).category, "archived");
}

TEST_F(SearchCommandTest, ScanSurvivesLinkCyclesFifosAndBadFiles) {
  // A link to the parent folder makes a directory cycle, and the fifo would block a plain read.
  // bad.md holds invalid UTF-8. The scan must finish and skip all three, leaving only the real
  // hit.
  ASSERT_EQ(::symlink("..", project.path("openspec/specs/auth/up").c_str()), 0);
  ASSERT_EQ(::mkfifo(project.path("openspec/specs/auth/pipe.md").c_str(), 0644), 0);
  project.write("openspec/specs/auth/bad.md", "auth \xFF");
  auto hits = search_content(project.root(), "auth", "spec");
  EXPECT_EQ(describe(hits), std::vector<std::string>{"spec spec.md:3"});
}

TEST_F(SearchCommandTest, OpenIndexAnswersEvenWhenEmpty) {
  build_index(project);
  auto hits = search_content(project.root(), "auth", std::nullopt);
  ASSERT_FALSE(hits.empty());
  // Index hits carry a <mark> in their snippet, which is how these tests tell them from scan hits.
  for (const auto& h : hits) EXPECT_NE(h.line_content.find("<mark>"), std::string::npos) << h.line_content;
  // The index maps the archive scope to the "archived" category and joins the stored relative path
  // to the project root.
  auto archived = search_content(project.root(), "old", "archive");
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].category, "archived");
  EXPECT_EQ(archived[0].file_name, "tasks.md");
  EXPECT_EQ(archived[0].file_path, project.root() + "/openspec/changes/archive/2024-01-01-old/tasks.md");
  // The index files project.md under the "project" category, a file the scan does not return.
  auto proj = search_content(project.root(), "project", std::nullopt);
  ASSERT_EQ(proj.size(), 1u);
  EXPECT_EQ(proj[0].category, "project");
  // Written after the index was built: the scan would find it, the index does not know it.
  project.write("openspec/specs/late/spec.md", "zebra\n");
  // Once an index is open for this root, its empty answer is final and the scan is not tried.
  EXPECT_TRUE(search_content(project.root(), "zebra", std::nullopt).empty());
}

// Queries with text the index's word tokens cannot represent go to the scan even with the index
// open. That covers task boxes, heading marks, punctuation inside words and runs of Han
// characters. These hits are checked to have no <mark>.
TEST_F(SearchCommandTest, QueriesTheIndexCannotExpressAreAnsweredByTheScanWithTheIndexOpen) {
  project.write("openspec/specs/tasks/spec.md",
                "# Tasks\n## Purpose\n- [ ] open task\n- [x] done task\nx-ray xenon\n"
                "\xE7\xB3\xBB\xE7\xB5\xB1\xE6\x87\x89\xE6\x94\xAF\xE6\x8F\xB4"
                "\xE6\x90\x9C\xE5\xB0\x8B\xE5\x8A\x9F\xE8\x83\xBD\xE6\xB8\xAC\xE8\xA9\xA6\n");
  project.write("openspec/specs/release/release.md",
                "Cache release notes\nShipped in v1.6.0\nsee v2.1\nreads myconfig.yaml\nlistens on veltrixipc.sock\n"
                "built with C++ and a config\n");
  build_index(project);
  struct Case {
    const char* query;
    std::vector<std::string> hits;
  };
  // "[ ]" matches only the open-task line. "#" matches both heading lines, because "## Purpose"
  // contains it. "##" matches only the second heading.
  const Case cases[] = {
      {"- [ ]", {"spec spec.md:3"}},
      {"[ ]", {"spec spec.md:3"}},
      {"- [x]", {"spec spec.md:4", "archived tasks.md:1"}},
      {"#", {"spec spec.md:1", "spec spec.md:2"}},
      {"##", {"spec spec.md:2"}},
      {"## Purpose", {"spec spec.md:2"}},
      {"\xE5\x8A\x9F\xE8\x83\xBD", {"spec spec.md:6"}},  // a word inside a run of Han
      // Punctuated words whose first word starts inside a longer one, and punctuation the
      // index's tokens drop (C++ would be the prefix c*, found in Cache and config).
      {"1.6.0", {"spec release.md:2"}},
      {"2.1", {"spec release.md:3"}},
      {"config.yaml", {"spec release.md:4"}},
      {"ipc.sock", {"spec release.md:5"}},
      {"C++", {"spec release.md:6"}},
      {"x-ray", {"spec spec.md:5"}},
  };
  for (const auto& c : cases) {
    auto hits = search_content(project.root(), c.query, std::nullopt);
    EXPECT_EQ(describe(hits), c.hits) << c.query;
    // No hit may carry index markup, which proves the scan answered.
    for (const auto& h : hits) EXPECT_EQ(h.line_content.find("<mark>"), std::string::npos) << c.query;
  }
  // Queries of plain words are still answered by the index.
  for (const char* q : {"open", "done", "xenon", "(xenon)", "ray*"}) {
    auto hits = search_content(project.root(), q, std::nullopt);
    ASSERT_FALSE(hits.empty()) << q;
    for (const auto& h : hits) EXPECT_NE(h.line_content.find("<mark>"), std::string::npos) << q;
  }
}

TEST_F(SearchCommandTest, AQuotedQueryIsAPhraseAndALoneQuoteAPlainCharacter) {
  project.write("openspec/specs/archiving/spec.md", "# Archiving\nThe archive refuses a change with open tasks.\n");
  project.write("openspec/specs/journal/spec.md", "# Journal\nIt refuses nothing.\nThe archive keeps a journal.\n");
  project.write("openspec/specs/quoting/spec.md", "# Quoting\nType say \"hi to open a quote; see add-auth.\n");
  build_index(project);
  // The spec folder and the line of each hit, and whether the index answered (its <mark>).
  auto spec_hits = [&](const std::string& query) {
    // Sorted so the comparison does not depend on the order in which the index ranks its hits.
    std::vector<std::string> out;
    for (const auto& h : search_content(project.root(), query, "spec")) {
      std::string folder = fs::file_name(fs::parent(h.file_path));
      bool marked = h.line_content.find("<mark>") != std::string::npos;
      out.push_back(folder + ":" + std::to_string(h.line_number) + (marked ? " index" : " scan"));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* query;
    std::vector<std::string> hits;
  };
  // Quoted words must appear in that order, while separately quoted words act like plain words. A
  // lone quote sends the query to the scan, which searches for it literally, so "\"archive
  // refuses" finds no line. "\"add-auth\"" also goes to the scan because of the hyphen inside the
  // word.
  const Case cases[] = {
      {"archive refuses", {"archiving:2 index", "journal:1 index"}},  // both words, anywhere
      {"\"archive refuses\"", {"archiving:2 index"}},                 // the words in that order
      {"\"refuses a change\" tasks", {"archiving:1 index"}},
      {"\"archive\" \"refuses\"", {"archiving:2 index", "journal:1 index"}},
      {"\"refuses archive\"", {}},
      {"say \"hi", {"quoting:2 scan"}},  // the lone quote is searched for as it stands
      {"\"archive refuses", {}},
      {"\"add-auth\"", {"quoting:2 scan"}},  // punctuation inside a word: the scan, for the words
  };
  for (const auto& c : cases) EXPECT_EQ(spec_hits(c.query), c.hits) << c.query;
}

TEST_F(SearchCommandTest, AnIndexSearchPastItsBoundIsAnsweredByTheScan) {
  build_index(project);
  // A zero-millisecond bound is always exceeded, so the scan answers and its hits equal those of
  // fallback_search.
  auto bounded = search_content(project.root(), "auth", std::nullopt, db::search::Bound{std::chrono::milliseconds(0)});
  EXPECT_EQ(describe(bounded), describe(fallback_search(project.root(), "auth", std::nullopt)));
  ASSERT_FALSE(bounded.empty());
  // The first hit has no <mark> and keeps the original case, which confirms the scan answered.
  EXPECT_EQ(bounded[0].line_content, "The AUTH line");
  auto costly =
      search_content(project.root(), "auth", "change", db::search::Bound{std::chrono::milliseconds(1000), 1, 1});
  EXPECT_EQ(describe(costly), (std::vector<std::string>{"change proposal.md:1", "change proposal.md:3"}));
}

TEST_F(SearchCommandTest, AnotherProjectsIndexIsNeverAsked) {
  TempTree other;
  other.write("openspec/specs/x/spec.md", "auth elsewhere\n");
  // The open index belongs to the other root, so a search of this project must ignore it and scan
  // instead.
  build_index(other);
  auto hits = search_content(project.root(), "auth", "spec");
  // Answered by the scan of this project, not by the other project's index.
  EXPECT_EQ(describe(hits), std::vector<std::string>{"spec spec.md:3"});
  EXPECT_EQ(hits.at(0).file_path, project.root() + "/openspec/specs/auth/spec.md");
  EXPECT_EQ(hits.at(0).line_content, "The AUTH line");
}

TEST_F(SearchCommandTest, StoredPathsLeavingOpenspecAreDropped) {
  ASSERT_TRUE(db::DB_MANAGER().init(project.root()).ok());
  ASSERT_TRUE(db::DB_MANAGER()
                  .with_connection([](db::Connection& c) {
                    // The rows are inserted directly, without a sync, so the index holds only
                    // these four, and every one contains the query word. One path is absolute, one
                    // climbs out with .., and one lies outside openspec. Only the row under
                    // openspec survives, joined to the project root.
                    return c.exec(
                        "INSERT INTO documents (path, doc_type, title, content, updated_at) VALUES "
                        "('/etc/passwd', 'spec', 't', 'secret', 1),"
                        "('openspec/../../outside.md', 'spec', 't', 'secret', 1),"
                        "('src/main.rs', 'spec', 't', 'secret', 1),"
                        "('openspec/specs/ok/spec.md', 'spec', 't', 'secret', 1)");
                  })
                  .ok());
  auto hits = search_content(project.root(), "secret", std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].file_path, project.root() + "/openspec/specs/ok/spec.md");
}

TEST(SearchCommandIndexHit, Conversion) {
  db::search::SearchResult hit;
  hit.path = "openspec/changes/archive/2024-01-01-x/tasks.md";
  hit.doc_type = "archive";
  hit.snippet = "<mark>x</mark>";
  hit.line_number = 4;
  hit.context_before = {"a"};
  // The stored relative path is joined to the root, and the file name is taken from its last part.
  // The doc type "archive" becomes the category "archived". The snippet, with its mark, becomes
  // line_content, and the line number and context are copied. The result tests true when the
  // conversion succeeds.
  auto r = from_index_hit("/p", hit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->file_path, "/p/openspec/changes/archive/2024-01-01-x/tasks.md");
  EXPECT_EQ(r->file_name, "tasks.md");
  EXPECT_EQ(r->category, "archived");
  EXPECT_EQ(r->line_content, "<mark>x</mark>");
  EXPECT_EQ(r->line_number, 4u);
  EXPECT_EQ(r->context_before, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace veltrix::commands::project
