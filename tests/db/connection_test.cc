// The search database file, its schema and the manager that holds the one connection.
#include "db/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "db/db_fixture.h"
#include "db/schema.h"

namespace veltrix::db {
namespace {

using testing::column;
using testing::TempTree;

// Each test gets a fresh project tree, and TearDown closes the shared manager so no connection or
// project root carries into the next test.
class DatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override { DB_MANAGER().close(); }
  std::string db_path() const { return project.path(".veltrix/veltrix.db"); }

  // Runs SQL on the database file through a connection of its own.
  void on_file(const std::string& sql) {
    // A separate connection on the file lets a test change the database while the manager has it
    // closed.
    auto conn = Connection::open(db_path());
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto st = (*conn)->exec(sql.c_str());
    ASSERT_TRUE(st.ok()) << st.error();
  }
  int64_t documents(DatabaseManager& manager = DB_MANAGER()) {
    // with_connection lends the manager's connection to the callback and passes its result
    // through; any failure, such as no open database, becomes -1 here.
    auto n = manager.with_connection([](Connection& c) -> Result<int64_t> {
      return static_cast<int64_t>(std::stoll(column(c, "SELECT count(*) FROM documents").at(0)));
    });
    return n.ok() ? *n : -1;
  }

  // One document in the open database, its build marked complete.
  void store_one_document(DatabaseManager& manager = DB_MANAGER()) {
    auto st = manager.with_connection([](Connection& conn) -> Status {
      VELTRIX_TRY(
          conn.exec("INSERT INTO documents (path, doc_type, title, content, updated_at) "
                    "VALUES ('openspec/specs/a/spec.md', 'spec', 'A', 'x', 1)"));
      return schema::mark_complete(conn);
    });
    ASSERT_TRUE(st.ok()) << st.error();
  }

  TempTree project;
};

TEST_F(DatabaseTest, FirstInitCreatesTheDataFolderAndTheWholeSchema) {
  ASSERT_FALSE(std::filesystem::exists(project.path(".veltrix")));
  auto fresh = DB_MANAGER().init(project.root());
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  // init answers true when it built the database afresh and false when it kept an existing one.
  EXPECT_TRUE(*fresh);
  EXPECT_TRUE(std::filesystem::is_regular_file(db_path()));
  EXPECT_EQ(DB_MANAGER().project_root(), project.root());

  // Full-text shadow tables and SQLite's automatic indexes are filtered out, leaving only the
  // schema's own objects.
  auto objects = DB_MANAGER().with_connection([](Connection& c) -> Result<std::vector<std::string>> {
    return column(c,
                  "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'documents_fts_%' "
                  "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
  });
  ASSERT_TRUE(objects.ok());
  EXPECT_EQ(*objects,
            (std::vector<std::string>{"table documents", "trigger documents_ad", "trigger documents_ai",
                                      "trigger documents_au", "table documents_fts", "table schema_version"}));
  auto versions = DB_MANAGER().with_connection([](Connection& c) -> Result<std::vector<std::string>> {
    return column(c, "SELECT version FROM schema_version");
  });
  EXPECT_EQ(*versions, std::vector<std::string>{"1"});
  // A new database is not yet complete: only a finished first synchronisation marks it.
  auto mark = DB_MANAGER().with_connection(
      [](Connection& c) -> Result<std::vector<std::string>> { return column(c, "PRAGMA user_version"); });
  EXPECT_EQ(*mark, std::vector<std::string>{"0"});
}

TEST_F(DatabaseTest, TriggersKeepTheFullTextTableInStep) {
  ASSERT_TRUE(DB_MANAGER().init(project.root()).ok());
  auto hits = DB_MANAGER().with_connection([](Connection& c) -> Result<std::vector<std::string>> {
    // Row a is inserted then updated, and row b inserted then deleted, so the triggers must add,
    // replace and remove full-text entries.
    VELTRIX_TRY(
        c.exec("INSERT INTO documents (path, doc_type, title, content, updated_at) "
               "VALUES ('a', 'spec', 'Alpha', 'first words', 1);"
               "UPDATE documents SET content = 'second words' WHERE path = 'a';"
               "INSERT INTO documents (path, doc_type, title, content, updated_at) "
               "VALUES ('b', 'spec', 'Beta', 'second too', 1);"
               "DELETE FROM documents WHERE path = 'b';"));
    auto first = column(c, "SELECT rowid FROM documents_fts WHERE documents_fts MATCH 'first'");
    auto second = column(c, "SELECT rowid FROM documents_fts WHERE documents_fts MATCH 'second'");
    first.insert(first.end(), second.begin(), second.end());
    return first;
  });
  ASSERT_TRUE(hits.ok()) << hits.error();
  // 'first' was replaced by the update, and b's 'second too' went with its delete, leaving a's row
  // under rowid 1.
  EXPECT_EQ(*hits, std::vector<std::string>{"1"});  // only the updated row, under its own id
}

TEST_F(DatabaseTest, ExistingDatabaseIsKeptOnlyWhenCurrentAndComplete) {
  struct Case {
    const char* name;
    std::string tamper;  // SQL run on a complete version-1 database holding one document
    bool rebuilt;
  };
  // A version that is missing, unreadable or not 1, or a missing completion mark, makes init
  // rebuild, which drops the stored document.
  const Case cases[] = {
      {"current", "", false},
      {"version 2", "UPDATE schema_version SET version = 2", true},
      {"no version row", "DELETE FROM schema_version", true},
      {"no version table", "DROP TABLE schema_version", true},
      {"text in the version",
       "DROP TABLE schema_version; CREATE TABLE schema_version (version TEXT); "
       "INSERT INTO schema_version VALUES ('1x')",
       true},
      {"first build never finished", "PRAGMA user_version = 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(project.path(".veltrix"));
    ASSERT_TRUE(*DB_MANAGER().init(project.root()));
    ASSERT_NO_FATAL_FAILURE(store_one_document());
    // The manager closes before tampering so on_file's own connection can change the file; init
    // then reopens it.
    DB_MANAGER().close();
    if (!c.tamper.empty()) on_file(c.tamper);

    auto again = DB_MANAGER().init(project.root());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, c.rebuilt);
    EXPECT_EQ(documents(), c.rebuilt ? 0 : 1);
    DB_MANAGER().close();
  }
}

TEST_F(DatabaseTest, AFileThatIsNoDatabaseIsRebuiltAndItsJournalsGoWithIt) {
  // The text has no SQLite header, so init rebuilds the file; the stale journal, WAL and
  // shared-memory files are removed along with it.
  project.write(".veltrix/veltrix.db", "just some text, not a database at all............................");
  project.write(".veltrix/veltrix.db-journal", "stale journal");
  project.write(".veltrix/veltrix.db-wal", "stale wal");
  project.write(".veltrix/veltrix.db-shm", "stale shm");
  auto fresh = DB_MANAGER().init(project.root());
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_TRUE(*fresh);
  EXPECT_EQ(documents(), 0);
  EXPECT_FALSE(std::filesystem::exists(project.path(".veltrix/veltrix.db-wal")));
  EXPECT_FALSE(std::filesystem::exists(project.path(".veltrix/veltrix.db-shm")));
  EXPECT_FALSE(std::filesystem::exists(project.path(".veltrix/veltrix.db-journal")));
}

TEST_F(DatabaseTest, ABusyDatabaseIsNotDeleted) {
  // A short wait for the lock instead of the app's seconds: the answer is the same, sooner.
  DatabaseManager manager(std::chrono::milliseconds(50));
  ASSERT_TRUE(*manager.init(project.root()));
  ASSERT_NO_FATAL_FAILURE(store_one_document(manager));
  manager.close();
  // Another process holds an exclusive lock for longer than the busy timeout.
  auto holder = Connection::open(db_path(), nullptr, std::chrono::milliseconds(0));
  ASSERT_TRUE(holder.ok());
  // EXCLUSIVE locking mode keeps the lock held, so the manager's init waits its 50 ms and then
  // fails with SQLite's lock message.
  ASSERT_TRUE((*holder)->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;").ok());

  auto busy = manager.init(project.root());
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "database is locked");
  // A failed init installs no project root.
  EXPECT_FALSE(manager.project_root());
  // Resetting the holder closes its connection and releases the lock.
  holder->reset();

  auto later = manager.init(project.root());
  ASSERT_TRUE(later.ok()) << later.error();
  // The busy failure deleted nothing: the retry keeps the existing database, answering false, with
  // its one document.
  EXPECT_FALSE(*later);
  EXPECT_EQ(documents(manager), 1);
}

TEST_F(DatabaseTest, InitFailsWhenTheDataFolderCannotBeMade) {
  // A file named "file" makes file/sub impossible to create as a folder, and the error carries the
  // OS error code.
  project.write("file", "a file where a folder should be");
  auto r = DB_MANAGER().init(project.path("file/sub"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
  EXPECT_FALSE(DB_MANAGER().project_root());
}

// A project that arrives with links in the index's place (a tarball, a ZIP, a shared folder):
// opening it writes and removes nothing outside the project, and the link stays where it was.
TEST(DatabaseLinks, ALinkInPlaceOfTheIndexOrItsJournalsIsRefusedAndNeverFollowed) {
  namespace stdfs = std::filesystem;
  struct Case {
    const char* at;  // below the project
    const char* to;  // the link's target: "outside", "outside/db" (a file), ".." or a relative path
    bool database;   // a complete index stands beside the link
  };
  const Case cases[] = {
      {".veltrix", "outside", false},
      {".veltrix", "..", false},
      {".veltrix/veltrix.db", "outside/db", false},
      {".veltrix/veltrix.db", "outside/none.db", false},
      {".veltrix/veltrix.db-journal", "outside/db", true},
      {".veltrix/veltrix.db-journal", "outside/db", false},
      {".veltrix/veltrix.db-wal", "outside/db", true},
      {".veltrix/veltrix.db-shm", "outside/db", true},
  };
  for (const auto& c : cases) {
    std::string what = std::string(c.at) + " -> " + c.to + (c.database ? " beside an index" : "");
    SCOPED_TRACE(what);
    TempTree t;
    std::string project = t.path("p");
    if (c.database) {
      // Initialising first puts real database files beside the link for the cases that ask for
      // them.
      ASSERT_TRUE(*DB_MANAGER().init(project));
      DB_MANAGER().close();
    }
    t.write("outside/db", "the user's own file\n");
    t.write("outside/keep.md", "kept\n");
    stdfs::create_directories(stdfs::path(t.path("p/" + std::string(c.at))).parent_path());
    // ".." stays relative so the link points at the project's parent; every other target becomes
    // an absolute path inside the tree.
    std::string target = std::string(c.to) == ".." ? ".." : t.path(c.to);
    stdfs::create_symlink(target, t.path("p/" + std::string(c.at)));
    // entries_of snapshots every entry under the tree root, to be compared after the refused init.
    auto before = testing::entries_of(t.root());

    auto r = DB_MANAGER().init(project);
    ASSERT_FALSE(r.ok());
    // The message names the link's own path, not its target.
    EXPECT_EQ(r.error(), "Refusing to use " + t.path("p/" + std::string(c.at)) +
                             ": it is a symbolic link, and the app keeps its search index only in real folders and "
                             "files of the project; nothing was written or removed. Move it away and try again.");
    EXPECT_FALSE(DB_MANAGER().project_root());
    // Nothing changed anywhere: outside, in the project, nor the link itself.
    EXPECT_EQ(testing::entries_of(t.root()), before);
  }
}

TEST(DatabaseLinks, AnEntryOfAnotherKindInTheIndexsPlaceIsRefused) {
  TempTree t;
  // A file stands where the data folder belongs, and below, a folder stands where a journal file
  // belongs; each is refused with the same explanation in kRefusalWhy.
  t.write("p/.veltrix", "a file where the folder should be");
  EXPECT_EQ(DB_MANAGER().init(t.path("p")).error(),
            "Refusing to use " + t.path("p/.veltrix") + ": it is not a folder, " + kRefusalWhy);
  TempTree u;
  u.mkdir("p/.veltrix/veltrix.db-journal");
  EXPECT_EQ(DB_MANAGER().init(u.path("p")).error(),
            "Refusing to use " + u.path("p/.veltrix/veltrix.db-journal") + ": it is not a file, " + kRefusalWhy);
  EXPECT_FALSE(DB_MANAGER().project_root());
}

// The open connection reaches its files through the folder it opened: a link put in place of
// `.veltrix` while the project is open (a local process swapping the two) sends no journal or
// page elsewhere.
TEST_F(DatabaseTest, AFolderSwappedForALinkWhileOpenLeavesTheIndexWhereItWas) {
  namespace stdfs = std::filesystem;
  TempTree outside;
  outside.write("keep.md", "kept\n");
  outside.write("veltrix.db-journal", "the user's own file\n");
  ASSERT_TRUE(*DB_MANAGER().init(project.root()));
  // The folder is renamed while the connection is open, and a link to an unrelated folder takes
  // its name.
  stdfs::rename(project.path(".veltrix"), project.path(".veltrix-moved"));
  stdfs::create_directory_symlink(outside.root(), project.path(".veltrix"));
  ASSERT_NO_FATAL_FAILURE(store_one_document());
  EXPECT_EQ(documents(), 1);
  DB_MANAGER().close();
  // The outside folder still holds just its two files unchanged, including the one named like a
  // journal.
  EXPECT_EQ(
      testing::entries_of(outside.root()),
      (std::map<std::string, std::string>{{"keep.md", "kept\n"}, {"veltrix.db-journal", "the user's own file\n"}}));
  // Opening the renamed file directly shows the stored document landed there.
  auto moved = Connection::open(project.path(".veltrix-moved/veltrix.db"));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(testing::column(**moved, "SELECT count(*) FROM documents"), std::vector<std::string>{"1"});
}

TEST_F(DatabaseTest, ConnectionIsLentOnlyWhileInstalledAndOnlyForItsProject) {
  auto probe = [] { return DB_MANAGER().with_connection([](Connection&) -> Result<int> { return 7; }); };
  auto probe_for = [](const std::string& root) {
    return DB_MANAGER().with_connection_for(root, [](Connection&) -> Result<int> { return 7; });
  };
  // Before any init, lending the connection fails with this message.
  EXPECT_EQ(probe().error(), "Database not initialized");
  ASSERT_TRUE(DB_MANAGER().init(project.root()).ok());
  EXPECT_EQ(*probe(), 7);
  EXPECT_EQ(*probe_for(project.root()), 7);
  // Roots match by path component, so a trailing slash still finds the project while a "-other"
  // suffix does not.
  EXPECT_EQ(*probe_for(project.root() + "/"), 7);
  EXPECT_EQ(probe_for(project.root() + "-other").error(), "Database not initialized");

  TempTree other;
  // A second init switches the manager to the other project, so the first root no longer gets the
  // connection.
  ASSERT_TRUE(DB_MANAGER().init(other.root()).ok());
  EXPECT_EQ(DB_MANAGER().project_root(), other.root());
  EXPECT_EQ(probe_for(project.root()).error(), "Database not initialized");
  EXPECT_EQ(*probe_for(other.root()), 7);

  DB_MANAGER().close();
  // A second close on an already closed manager leaves it closed with no project root.
  DB_MANAGER().close();
  EXPECT_EQ(probe().error(), "Database not initialized");
  EXPECT_FALSE(DB_MANAGER().project_root());
}

TEST(SameProject, ComparesPathComponents) {
  // A trailing slash, a repeated slash and "." do not change the match; a different last
  // component, a relative path or a parent folder do.
  EXPECT_TRUE(same_project("/a/b", "/a/b/"));
  EXPECT_TRUE(same_project("/a//b", "/a/./b"));
  EXPECT_FALSE(same_project("/a/b", "/a/bc"));
  EXPECT_FALSE(same_project("/a/b", "a/b"));
  EXPECT_FALSE(same_project("/a/b", "/a"));
}

}  // namespace
}  // namespace veltrix::db
