// Full and per-file synchronisation of the documents table with the openspec/ tree.
#include "db/sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "db/db_fixture.h"

namespace veltrix::db {
namespace {

using testing::column;
using testing::TempTree;

// Each test gets a fresh TempTree and initialises the shared DB_MANAGER on its root in SetUp,
// closing it in TearDown, so no test sees rows or a connection left by another.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(DB_MANAGER().init(project.root()).ok()); }
  void TearDown() override { DB_MANAGER().close(); }

  // The returned count is checked against the documents indexed: eight for the tree in the first
  // test, zero once every row has been removed.
  Result<int64_t> full_sync() {
    return DB_MANAGER().with_connection([&](Connection& c) { return SyncManager::full_sync(c, project.root()); });
  }
  // The default Reread::when_time_differs skips a file whose modification second equals the stored
  // one. The test relative path goes through project.path because sync_file takes the root and the
  // absolute path separately.
  Status sync(const std::string& rel, DocType type, Reread reread = Reread::when_time_differs) {
    return DB_MANAGER().with_connection(
        [&](Connection& c) { return SyncManager::sync_file(c, project.root(), project.path(rel), type, reread); });
  }
  // Gives the first column of each row as strings, via testing::column on a connection from the
  // manager. The Result is dereferenced without a check, so the query must succeed.
  std::vector<std::string> rows(const std::string& sql) {
    return *DB_MANAGER().with_connection(
        [&](Connection& c) -> Result<std::vector<std::string>> { return column(c, sql); });
  }
  // Ordering by path keeps comparisons independent of insertion order. Each entry reads "path
  // type", for example "openspec/specs/a/spec.md spec".
  std::vector<std::string> paths_and_types() {
    return rows("SELECT path || ' ' || doc_type FROM documents ORDER BY path");
  }

  TempTree project;
};

// The root "/p/" with a trailing slash and the path "/p//openspec/./specs/a.md" both normalise
// before the prefix is cut. "/pq/..." shares the string prefix "/p" but is not under the root, so
// it comes back whole and without a type. Any file under changes/ outside archive/ counts as a
// change, even one directly inside it. AGENTS.md and specsx/ get no type.
TEST(SyncPaths, RelativePathAndDocType) {
  struct Case {
    const char* root;
    const char* path;
    const char* relative;
    std::optional<DocType> type;
  };
  const Case cases[] = {
      {"/p", "/p/openspec/specs/auth/spec.md", "openspec/specs/auth/spec.md", DocType::spec},
      {"/p/", "/p/openspec/changes/archive/2024-01-01-x/tasks.md", "openspec/changes/archive/2024-01-01-x/tasks.md",
       DocType::archive},
      {"/p", "/p/openspec/changes/add-auth/proposal.md", "openspec/changes/add-auth/proposal.md", DocType::change},
      {"/p", "/p/openspec/changes/loose.md", "openspec/changes/loose.md", DocType::change},
      {"/p", "/p/openspec/project.md", "openspec/project.md", DocType::project},
      {"/p", "/p/openspec/AGENTS.md", "openspec/AGENTS.md", std::nullopt},
      {"/p", "/p/openspec/specsx/a.md", "openspec/specsx/a.md", std::nullopt},
      {"/p", "/p//openspec/./specs/a.md", "openspec/specs/a.md", DocType::spec},
      {"/p", "/pq/openspec/specs/a.md", "/pq/openspec/specs/a.md", std::nullopt},  // not under the root
      {"/p", "/q/openspec/specs/a.md", "/q/openspec/specs/a.md", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncManager::relative_path(c.root, c.path), c.relative) << c.path;
    EXPECT_EQ(SyncManager::get_doc_type(c.root, c.path), c.type) << c.path;
  }
}

// The title comes from the first line that, after leading spaces, starts with "# ". It is trimmed
// at both ends, but inner spaces stay. Front matter and code fences do not hide such a line, while
// "## Purpose" and "#Notes" do not count. Otherwise the title is the stem: "archive.tar.md" gives
// "archive.tar", and ".md" stays ".md".
TEST(SyncTitle, FirstHashSpaceLineElseFileStem) {
  struct Case {
    const char* content;
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {"---\nname: x\n---\n# Auth Specification\n# Later", "/p/spec.md", "Auth Specification"},
      {"## Purpose\n#Notes\ntext", "/p/spec.md", "spec"},
      {"   #    Indented   Title   \r\n", "/p/a.md", "Indented   Title"},
      {"```\n# In a fence\n```", "/p/a.md", "In a fence"},
      {"", "/p/archive.tar.md", "archive.tar"},
      {"", "/p/.md", ".md"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_title(c.content, c.path), c.title) << c.content;
}

// Eight files are indexed. The changes/c1 delta spec is typed change, not spec, because its path
// lies under changes/.
TEST_F(SyncTest, FullSyncIndexesTheProjectTree) {
  project.write("openspec/project.md", "# Project\n");
  project.write("openspec/specs/a/spec.md", "# A\n");
  project.write("openspec/specs/b/spec.md", "# B\n");
  project.write("openspec/changes/c1/proposal.md", "# Proposal\n");
  project.write("openspec/changes/c1/tasks.md", "- [ ] one\n");
  project.write("openspec/changes/c1/specs/x/spec.md", "# X delta\n");
  project.write("openspec/changes/archive/2024-01-01-old/proposal.md", "# Old\n");
  project.write("openspec/changes/archive/2024-01-01-old/tasks.md", "- [x] done\n");
  // Never indexed by a full pass:
  project.write("openspec/changes/loose.md", "loose");
  project.write("openspec/AGENTS.md", "agents");
  project.write("openspec/specs/a/notes.MD", "upper-case extension");
  project.write("openspec/specs/a/notes.txt", "text");
  project.write("openspec/specs/a/.md", "no extension at all");
  // Invalid UTF-8 drops only this file; the pass itself still succeeds.
  project.write("openspec/specs/a/bad.md", "not \xFF utf-8");

  auto n = full_sync();
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 8);
  EXPECT_EQ(paths_and_types(), (std::vector<std::string>{
                                   "openspec/changes/archive/2024-01-01-old/proposal.md archive",
                                   "openspec/changes/archive/2024-01-01-old/tasks.md archive",
                                   "openspec/changes/c1/proposal.md change",
                                   "openspec/changes/c1/specs/x/spec.md change",
                                   "openspec/changes/c1/tasks.md change",
                                   "openspec/project.md project",
                                   "openspec/specs/a/spec.md spec",
                                   "openspec/specs/b/spec.md spec",
                               }));
  // tasks.md has no "# " line, so its title falls back to the stem "tasks".
  EXPECT_EQ(rows("SELECT title FROM documents WHERE path = 'openspec/changes/c1/tasks.md'"),
            std::vector<std::string>{"tasks"});
  // The pass ran in one transaction and left none open.
  EXPECT_TRUE(*DB_MANAGER().with_connection(
      [](Connection& c) -> Result<bool> { return sqlite3_get_autocommit(c.raw()) != 0; }));
}

// After the first pass, b is removed and a is rewritten with invalid UTF-8. a is touched to second
// 1000 so that its time differs from the stored one and it is read again. The loose file added by
// sync also goes, so the pass leaves no rows.
TEST_F(SyncTest, FullSyncCleansUpVanishedAndNoLongerReadableFiles) {
  project.write("openspec/specs/a/spec.md", "# A\n");
  project.write("openspec/specs/b/spec.md", "# B\n");
  ASSERT_TRUE(full_sync().ok());
  // The watcher may have indexed a loose change file; a full pass does not keep it.
  project.write("openspec/changes/loose.md", "loose");
  ASSERT_TRUE(sync("openspec/changes/loose.md", DocType::change).ok());
  std::filesystem::remove(project.path("openspec/specs/b/spec.md"));
  project.write("openspec/specs/a/spec.md", "now \xFF invalid");
  project.touch("openspec/specs/a/spec.md", 1000);

  auto n = full_sync();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0);
  EXPECT_TRUE(paths_and_types().empty());
}

// The row is inserted directly while the tree has no openspec/ directory. full_sync reports 0 and
// keeps the row, so a missing tree is not treated as an empty one.
TEST_F(SyncTest, WithoutOpenspecNothingIsReadOrDeleted) {
  ASSERT_TRUE(DB_MANAGER()
                  .with_connection([](Connection& c) {
                    return c.exec(
                        "INSERT INTO documents (path, doc_type, title, content, updated_at) "
                        "VALUES ('openspec/specs/a/spec.md', 'spec', 'A', 'x', 1)");
                  })
                  .ok());
  auto n = full_sync();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(paths_and_types().size(), 1u);
}

// Both writes carry the same second, yet Reread::always takes the second content. The full-text
// index is updated too, under rowid 1.
TEST_F(SyncTest, AnAlwaysRereadTakesAChangeWithinTheStoredSecond) {
  project.write("openspec/specs/a/spec.md", "# First\n");
  project.touch("openspec/specs/a/spec.md", 1700000000);
  ASSERT_TRUE(sync("openspec/specs/a/spec.md", DocType::spec, Reread::always).ok());
  project.write("openspec/specs/a/spec.md", "# Second\n");
  project.touch("openspec/specs/a/spec.md", 1700000000);
  ASSERT_TRUE(sync("openspec/specs/a/spec.md", DocType::spec, Reread::always).ok());
  EXPECT_EQ(rows("SELECT title || ' ' || updated_at FROM documents"), std::vector<std::string>{"Second 1700000000"});
  EXPECT_EQ(rows("SELECT rowid FROM documents_fts WHERE documents_fts MATCH 'second'"), std::vector<std::string>{"1"});
}

// With the default mode, a content change inside the stored second is ignored and the title stays
// "First". Moving the time forward by one second makes the next sync rewrite the row.
TEST_F(SyncTest, UnchangedSecondIsSkippedANewTimeRewrites) {
  project.write("openspec/specs/a/spec.md", "# First\n");
  project.touch("openspec/specs/a/spec.md", 1700000000);
  ASSERT_TRUE(sync("openspec/specs/a/spec.md", DocType::spec).ok());

  project.write("openspec/specs/a/spec.md", "# Second\n");
  project.touch("openspec/specs/a/spec.md", 1700000000);
  ASSERT_TRUE(sync("openspec/specs/a/spec.md", DocType::spec).ok());
  EXPECT_EQ(rows("SELECT title || ' ' || updated_at FROM documents"), std::vector<std::string>{"First 1700000000"});

  project.touch("openspec/specs/a/spec.md", 1700000001);
  ASSERT_TRUE(sync("openspec/specs/a/spec.md", DocType::spec).ok());
  EXPECT_EQ(rows("SELECT title || ' ' || updated_at FROM documents"), std::vector<std::string>{"Second 1700000001"});
  // The row keeps its id, and the full-text table follows the update.
  EXPECT_EQ(rows("SELECT id FROM documents"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT rowid FROM documents_fts WHERE documents_fts MATCH 'second'"), std::vector<std::string>{"1"});
  EXPECT_TRUE(rows("SELECT rowid FROM documents_fts WHERE documents_fts MATCH 'first'").empty());
}

// Each failure returns its message and leaves no row behind. Here that means a missing file,
// invalid UTF-8, a directory named like a document, and a modification time before the epoch.
TEST_F(SyncTest, SyncFileErrors) {
  EXPECT_EQ(sync("openspec/specs/missing.md", DocType::spec).error(), "No such file or directory (os error 2)");
  project.write("openspec/specs/bad.md", "\xC3");
  EXPECT_EQ(sync("openspec/specs/bad.md", DocType::spec).error(), "stream did not contain valid UTF-8");
  std::filesystem::create_directories(project.path("openspec/specs/dir.md"));
  EXPECT_EQ(sync("openspec/specs/dir.md", DocType::spec).error(), "Is a directory (os error 21)");
  project.write("openspec/specs/old.md", "# Old\n");
  project.touch("openspec/specs/old.md", -10);
  EXPECT_FALSE(sync("openspec/specs/old.md", DocType::spec).ok());
  EXPECT_TRUE(paths_and_types().empty());
}

// "up" and "self" make link cycles back to specs/ and to a itself, and the walk still ends.
// pipe.md is a FIFO named like a document and is not indexed. Only spec.md is counted.
TEST_F(SyncTest, LinkCyclesEndAndFifosDoNotBlock) {
  project.write("openspec/specs/a/spec.md", "# A\n");
  ASSERT_EQ(::symlink("..", project.path("openspec/specs/a/up").c_str()), 0);  // back to specs/
  ASSERT_EQ(::symlink(".", project.path("openspec/specs/a/self").c_str()), 0);
  ASSERT_EQ(::mkfifo(project.path("openspec/specs/a/pipe.md").c_str(), 0644), 0);
  auto n = full_sync();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(paths_and_types(), std::vector<std::string>{"openspec/specs/a/spec.md spec"});
}

// Neither a path outside the root nor one that was never indexed is an error, and neither deletes
// anything. Deleting the c1 folder removes its nested specs/x file but keeps c10, so the folder is
// matched as a whole path component and not as a string prefix.
TEST_F(SyncTest, DeletingFilesAndFolders) {
  project.write("openspec/changes/c1/proposal.md", "# P\n");
  project.write("openspec/changes/c1/specs/x/spec.md", "# X\n");
  project.write("openspec/changes/c10/proposal.md", "# P10\n");
  ASSERT_TRUE(full_sync().ok());
  auto del = [&](const std::string& path) {
    return DB_MANAGER().with_connection(
        [&](Connection& c) { return SyncManager::delete_file(c, project.root(), path); });
  };
  // A path outside the root is looked up whole and deletes nothing.
  EXPECT_TRUE(del("/elsewhere/openspec/changes/c1/proposal.md").ok());
  EXPECT_TRUE(del(project.path("openspec/changes/none.md")).ok());
  EXPECT_EQ(paths_and_types().size(), 3u);
  EXPECT_TRUE(del(project.path("openspec/changes/c1/proposal.md")).ok());
  EXPECT_EQ(paths_and_types().size(), 2u);

  ASSERT_TRUE(DB_MANAGER()
                  .with_connection([&](Connection& c) {
                    return SyncManager::delete_folder(c, project.root(), project.path("openspec/changes/c1"));
                  })
                  .ok());
  EXPECT_EQ(paths_and_types(), std::vector<std::string>{"openspec/changes/c10/proposal.md change"});
}

}  // namespace
}  // namespace veltrix::db
