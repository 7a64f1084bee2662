// A project folder is outside input. Each case plants something in a project (its .git/, a
// program on a relative search path, its search database, a link out of it) and checks, through
// the headless driver, that nothing planted runs, holds the app or leaks a file from outside.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/project/archive_fixture.h"
#include "db/connection.h"
#include "db/db_fixture.h"
#include "db/schema.h"
#include "db/sync.h"
#include "test_tree.h"
#include "util/json.h"
#include "util/process.h"
#include "util/text.h"
#include "zip/zip_reader.h"

namespace veltrix {
namespace {

using namespace std::chrono_literals;
using commands::project::testing::Project;
using veltrix::testing::TempTree;

// A shell script that appends its name to `marker` and passes its input through (a filter
// driver must give the bytes back).
void plant(const std::string& path, const std::string& marker, const std::string& name) {
  // The marker gains one line per run, so an empty marker proves no copy ran; exit 0 keeps the
  // script's status from failing git, leaving the marker as the only sign.
  veltrix::testing::write_file(path, "#!/bin/sh\necho " + name + " >> '" + marker + "'\ncat 2>/dev/null\nexit 0\n");
  ::chmod(path.c_str(), 0755);
}

// The driver in a clean environment: `env` holds PATH, HOME and so on; it runs in `cwd`.
process::Output run_driver(const TempTree& t, const std::string& cwd, const std::vector<std::string>& env,
                           const std::string& lines) {
  // The commands go in through a file in the tree, which becomes the driver's standard input
  // below.
  veltrix::testing::write_file(t.path("batch.txt"), lines);
  // env -i drops the test's own environment, so only the variables in `env` reach the driver.
  std::vector<std::string> argv = {"/usr/bin/env", "-i"};
  argv.insert(argv.end(), env.begin(), env.end());
  // The driver and batch paths arrive as $0 and $1 rather than inside the script text, so no path
  // needs shell quoting; exec lets the driver replace the shell.
  for (const char* a : {"/bin/sh", "-c", "exec \"$0\" --batch < \"$1\""}) argv.emplace_back(a);
  argv.emplace_back(VELTRIX_CMD_PATH);
  argv.push_back(t.path("batch.txt"));
  auto r = process::run(argv, {.cwd = cwd, .time_limit = 60s});
  // A failed run is recorded here and an empty Output returned, so the caller's checks still run
  // and print empty text.
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : process::Output{};
}

// Every command that runs git, on the fixture's change.
std::string git_commands(const std::string& root) {
  // Encoding the root as a JSON string keeps it valid even when the path holds quotes or
  // backslashes.
  std::string p = json::compact(json::Json(root));
  return "list_changes {\"projectPath\":" + p + "}\n" + "preview_archive {\"projectPath\":" + p +
         ",\"changeId\":\"add-2fa\"}\n" + "archive_change_full {\"projectPath\":" + p +
         ",\"changeId\":\"add-2fa\",\"skipSpecs\":false,\"markTasksComplete\":false}\n";
}

// No marker file and an empty one both read as "", so one comparison covers both.
std::string marker_text(const TempTree& t) { return t.exists("marker") ? t.read("marker") : ""; }

// ---- git: the repository's own settings ----

struct GitVector {
  // Used both as the trace label and as the line the script appends.
  const char* name;
  // Plants the vector in the project's repository; `script` runs the marker.
  void (*plant)(const Project& p, const std::string& script);
  bool answers = true;  // git still answers (false: it is not asked at all)
};

// Runs in the project root, so the setting lands in the project's own repository configuration.
void git_config(const Project& p, const std::vector<std::string>& args) {
  std::vector<std::string> a = {"config"};
  a.insert(a.end(), args.begin(), args.end());
  veltrix::testing::git(p.root, a);
}

// Each vector is planted into a fresh project by the test below, so none sees another's settings.
const GitVector kGitVectors[] = {
    {"a hook",
     [](const Project& p, const std::string& s) {
       // Hooks for index changes, checkouts, commits and reference updates all run the same
       // script.
       for (const char* h : {"post-index-change", "post-checkout", "pre-commit", "reference-transaction"})
         std::filesystem::copy_file(s, p.path(std::string(".git/hooks/") + h));
     }},
    {"core.hooksPath",
     [](const Project& p, const std::string& s) {
       // The placeholder creates the hooks folder, which copy_file does not create.
       p.write("hooks/.keep", "");
       std::filesystem::copy_file(s, p.path("hooks/post-index-change"));
       git_config(p, {"core.hooksPath", p.path("hooks")});
     }},
    {"core.fsmonitor",
     [](const Project& p, const std::string& s) {
       git_config(p, {"core.fsmonitor", s});
     }},
    {"an included core.fsmonitor",
     [](const Project& p, const std::string& s) {
       // The relative include path is resolved next to .git/config, so the fsmonitor value reaches
       // git only through the included file.
       p.write(".git/extra.cfg", "[core]\n\tfsmonitor = " + s + "\n");
       git_config(p, {"include.path", "extra.cfg"});
     }},
    {"a clean filter",
     [](const Project& p, const std::string& s) {
       // Both the code and the spec files are routed through the filter.
       p.write(".gitattributes", "*.ts filter=evil\n*.md filter=evil\n");
       git_config(p, {"filter.evil.clean", s});
       git_config(p, {"filter.evil.smudge", s});
       // A required filter cannot be skipped by git when it fails, so it must not be configured to
       // run at all.
       git_config(p, {"filter.evil.required", "true"});
     }},
    {"a filter no setting can empty",
     [](const Project& p, const std::string& s) {
       // The filter name holds '=', which a name=value setting splits at, so no such setting can
       // name this filter; this is the vector where git is not asked.
       p.write(".gitattributes", "*.ts filter=ev=il\n*.md filter=ev=il\n");
       std::string config = p.read(".git/config");
       // Appended as a raw section because the name is written straight into the file.
       p.write(".git/config", config + "[filter \"ev=il\"]\n\tclean = " + s + "\n\tsmudge = " + s + "\n");
     },
     false},
    {"an external diff",
     [](const Project& p, const std::string& s) {
       // External diff, textconv and diff command are each ways git can hand a diff to another
       // program.
       git_config(p, {"diff.external", s});
       p.write(".gitattributes", "*.ts diff=evil\n");
       git_config(p, {"diff.evil.textconv", s});
       git_config(p, {"diff.evil.command", s});
     }},
};

TEST(HostileProject, GitRunsNothingTheRepositoryNames) {
  for (const auto& v : kGitVectors) {
    SCOPED_TRACE(v.name);
    // A new project per vector keeps planted settings and hooks from carrying over.
    Project p;
    // Same bytes, new time: git must compare contents to see that this file did not change.
    p.write("src/same.ts", "same\n");
    veltrix::testing::git(p.root, {"add", "src/same.ts"});
    veltrix::testing::git(p.root, {"commit", "-qm", "same"});
    p.write("src/same.ts", "same\n");
    // Rewriting identical bytes and forcing a new modification time leaves contents, not times, as
    // the only way to tell the file is unchanged.
    p.t.touch(p.base + "/src/same.ts", 2000000000);
    p.t.touch(p.base + "/openspec/specs/auth/spec.md", 2000000000);
    std::string script = p.t.path("evil.sh");
    plant(script, p.t.path("marker"), v.name);
    v.plant(p, script);

    // HOME points into the temp tree, so the user's own git settings play no part.
    auto out = run_driver(p.t, p.root, {"PATH=/usr/bin:/bin", "HOME=" + p.t.path("home")}, git_commands(p.root));
    EXPECT_EQ(marker_text(p.t), "") << out.out << out.err;
    // The same answer as before: the changed file is traced, the one whose time alone changed not.
    std::string spec = p.read("openspec/specs/auth/spec.md");
    // Where git still answers, the archived spec lists src/login.ts; for the '=' filter git is not
    // asked, so that name must be absent.
    EXPECT_EQ(spec.find("src/login.ts") != std::string::npos, v.answers) << out.out << spec;
    EXPECT_EQ(spec.find("src/same.ts"), std::string::npos) << spec;
    // A leftover index lock would block every later git command on this repository.
    EXPECT_FALSE(p.exists(".git/index.lock"));
  }
}

// ---- programs on a relative search path ----

TEST(HostileProject, RelativeSearchPathEntriesChooseNoProgram) {
  struct Case {
    const char* name;
    const char* path;     // PATH as the user has it
    const char* profile;  // the user's login profile ("" for none)
  };
  // The last case keeps the given PATH absolute and puts the relative entries only in the login
  // profile, read through the SHELL set below.
  const Case cases[] = {
      {"dot first", ".:/usr/bin:/bin", ""},
      {"empty entry first", ":/usr/bin:/bin", ""},
      {"node_modules/.bin first", "node_modules/.bin:/usr/bin:/bin", ""},
      {"set by the login profile", "/usr/bin:/bin", "PATH=\"node_modules/.bin:.:$PATH\"; export PATH\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    std::string marker = p.t.path("marker");
    // Every candidate program at the root and in node_modules/.bin marks its own relative path, so
    // a non-empty marker names which one was chosen.
    for (const char* rel :
         {"git", "node", "node_modules/.bin/git", "node_modules/.bin/openspec", "node_modules/.bin/node"})
      plant(p.path(rel), marker, rel);
    p.t.mkdir("home");
    if (*c.profile) p.t.write("home/.profile", c.profile);
    // detect_openspec_cli adds a program lookup beyond the git commands.
    std::string lines = git_commands(p.root) + "detect_openspec_cli\n";
    auto out =
        run_driver(p.t, p.root, {std::string("PATH=") + c.path, "HOME=" + p.t.path("home"), "SHELL=/bin/sh"}, lines);
    EXPECT_EQ(marker_text(p.t), "") << out.out << out.err;
    // git itself still answered: the archive traced the changed code.
    EXPECT_NE(p.read("openspec/specs/auth/spec.md").find("src/login.ts"), std::string::npos) << out.out;
  }
}

// ---- a committed search database ----

const char* const kCanaryTrigger =
    "CREATE TABLE canary(x);"
    "CREATE TRIGGER planted AFTER UPDATE ON documents BEGIN INSERT INTO canary VALUES (1);"
    " SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000000)"
    " SELECT x FROM c); END;";

TEST(HostileProject, APlantedSearchDatabaseIsRebuilt) {
  struct Case {
    const char* name;
    const char* sql;
  };
  // Each case adds or replaces a schema object the index does not create itself.
  const Case cases[] = {
      {"a trigger on documents", kCanaryTrigger},
      {"an extra view", "CREATE VIEW v AS SELECT * FROM documents;"},
      {"an extra index", "CREATE INDEX ix ON documents(title);"},
      {"a replaced trigger",
       "DROP TRIGGER documents_au; CREATE TRIGGER documents_au AFTER UPDATE ON documents BEGIN SELECT 1; END;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.write("openspec/specs/a/spec.md", "# A\n\nalpha\n");
    // Builds, fully syncs and marks complete a real index, so the file is one that would otherwise
    // be reused as it stands.
    ASSERT_TRUE(db::DB_MANAGER().init(t.root()).ok());
    ASSERT_TRUE(db::DB_MANAGER()
                    .with_connection([&](db::Connection& conn) { return db::SyncManager::full_sync(conn, t.root()); })
                    .ok());
    ASSERT_TRUE(
        db::DB_MANAGER().with_connection([](db::Connection& conn) { return db::schema::mark_complete(conn); }).ok());
    // Closed first so the raw handle below can change the file without the manager holding it.
    db::DB_MANAGER().close();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(t.path(".veltrix/veltrix.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    auto opened = db::DB_MANAGER().init(t.root());
    ASSERT_TRUE(opened.ok()) << opened.error();
    // init answers true when it built the database afresh; false would mean the planted file was
    // reused.
    EXPECT_TRUE(*opened) << "the planted database was kept";
    // Changing the text makes sync_file update the row, which fires any AFTER UPDATE trigger still
    // present; the planted one would count for a long time.
    t.write("openspec/specs/a/spec.md", "# A\n\nbeta\n");
    auto started = std::chrono::steady_clock::now();
    auto updated = db::DB_MANAGER().with_connection([&](db::Connection& conn) {
      return db::SyncManager::sync_file(conn, t.root(), t.path("openspec/specs/a/spec.md"), db::DocType::spec,
                                        db::Reread::always);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // does not hang, no measure
    EXPECT_TRUE(updated.ok());
    // Any of the planted names still present would show up here; the empty list means all were
    // dropped.
    auto names = db::DB_MANAGER().with_connection([](db::Connection& conn) -> Result<std::vector<std::string>> {
      return veltrix::testing::column(conn,
                                      "SELECT name FROM sqlite_master WHERE name IN ('planted','canary','v','ix')");
    });
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, std::vector<std::string>{});
    // The manager is shared, so each case closes it before the next opens its own tree.
    db::DB_MANAGER().close();
  }
}

TEST(HostileProject, NoStatementStepRunsPastItsBudget) {
  TempTree t;
  auto conn = db::Connection::open(t.path("x.db"));
  ASSERT_TRUE(conn.ok());
  (*conn)->set_step_budget(200ms);
  // The recursion has no stopping condition, so only the step budget can end this step.
  auto stmt = db::Statement::prepare(
      **conn, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
  ASSERT_TRUE(stmt.ok());
  auto started = std::chrono::steady_clock::now();
  auto row = stmt->step();
  // The limit is far above the 200 ms budget to leave room on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error(), "interrupted");
  // An ordinary statement on the same connection runs again at once.
  auto again = db::Statement::prepare(**conn, "SELECT 1");
  ASSERT_TRUE(again.ok());
  // A row from the next statement shows the interruption did not stay on the connection.
  EXPECT_TRUE(*again->step());
}

// ---- file links that leave the project ----

TEST(HostileProject, AFileLinkOutOfTheProjectIsNeitherIndexedSearchedNorExported) {
  TempTree t;
  t.write("outside/id_rsa.md", "# key\n\nSECRETKEYTEXT\n");
  // The real spec names the same text, so the search does find it, only never through the link.
  t.write("p/openspec/specs/real/spec.md", "# Real\n\nSECRETKEYTEXT is named here too\n");
  t.write("p/openspec/specs/inside/target.md", "# Target\n\nINSIDELINKTEXT\n");
  t.mkdir("p/openspec/specs/a");
  t.mkdir("p/openspec/specs/b");
  // a/spec.md links out of the project with an absolute path; b/spec.md links to a file inside it
  // with a relative path and must be treated as an ordinary file.
  std::filesystem::create_symlink(t.path("outside/id_rsa.md"), t.path("p/openspec/specs/a/spec.md"));
  std::filesystem::create_symlink("../inside/target.md", t.path("p/openspec/specs/b/spec.md"));
  std::string root = t.path("p");
  std::string p = json::compact(json::Json(root));
  auto search = [&](const std::string& q) {
    return "search_content {\"projectPath\":" + p + ",\"query\":\"" + q + "\",\"scope\":null}\n";
  };
  std::string zip = t.path("export.zip");
  // Indices 0 and 3 of the answers are the SECRETKEYTEXT searches without and with the index, 1
  // and 4 the INSIDELINKTEXT ones, and 2 is init_search_db's answer.
  auto out = run_driver(t, root, {"PATH=/usr/bin:/bin", "HOME=" + t.path("home")},
                        // without an index (the file scan), then with it
                        search("SECRETKEYTEXT") + search("INSIDELINKTEXT") + "init_search_db {\"projectPath\":" + p +
                            "}\n@wait search-db-ready 20\n" + search("SECRETKEYTEXT") + search("INSIDELINKTEXT") +
                            "export_openspec {\"projectPath\":" + p +
                            ",\"targetPath\":" + json::compact(json::Json(zip)) + "}\n");
  std::vector<std::string> lines;
  for (auto l : text::lines(out.out))
    if (!text::starts_with(l, "event ")) lines.emplace_back(l);  // the events the driver prints
  ASSERT_GE(lines.size(), 5u) << out.out << out.err;
  for (size_t i : {size_t{0}, size_t{3}}) {
    EXPECT_EQ(lines[i].find("specs/a/spec.md"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("specs/real/spec.md"), std::string::npos) << lines[i];
  }
  // The inside target is found under the link's own path, b/spec.md.
  for (size_t i : {size_t{1}, size_t{4}}) EXPECT_NE(lines[i].find("specs/b/spec.md"), std::string::npos) << lines[i];

  auto fd = zip::Reader::open_file(zip);
  ASSERT_TRUE(fd.ok()) << out.out;
  auto reader = zip::Reader::from_fd(*fd);
  ASSERT_TRUE(reader.ok());
  std::vector<std::string> names;
  // Collects every entry name so the counts below catch both a missing and a doubled entry.
  for (uint64_t i = 0; i < reader->count(); ++i) names.push_back(reader->entry(i)->name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "openspec/specs/a/spec.md"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "openspec/specs/b/spec.md"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "openspec/specs/real/spec.md"), 1);
  // Reading the one named file still works.
  auto read =
      run_driver(t, root, {"PATH=/usr/bin:/bin", "HOME=" + t.path("home")},
                 "read_file {\"filePath\":" + json::compact(json::Json(root + "/openspec/specs/a/spec.md")) + "}\n");
  EXPECT_NE(read.out.find("SECRETKEYTEXT"), std::string::npos) << read.out;
}

// ---- config.yaml: a value full of unknown escapes ----

TEST(HostileProject, AnEscapeLadenContextIsReadInOnePass) {
  TempTree t;
  std::string escapes;
  // 32768 copies of an unknown escape make a 65536-character value.
  for (int i = 0; i < 32768; ++i) escapes += "\\q";
  t.write("openspec/config.yaml", "schema: x\ncontext: \"" + escapes + "\"\n");
  auto started = std::chrono::steady_clock::now();
  auto out = run_driver(t, t.root(), {"PATH=/usr/bin:/bin", "HOME=" + t.path("home")},
                        "read_config_context {\"projectPath\":" + json::compact(json::Json(t.root())) + "}\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // does not hang, no measure
  // Each unknown escape is kept as its two characters, so the answer equals the raw text encoded
  // as a JSON string.
  EXPECT_EQ(out.out, json::compact(json::Json(escapes)) + "\n");
}

}  // namespace
}  // namespace veltrix
