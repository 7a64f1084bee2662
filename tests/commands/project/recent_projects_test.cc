/*
 * Tests the recent-projects store, a JSON file under the home folder. Saving orders and trims the
 * list. Loading accepts object or array records, and falls back to an empty list with one logged
 * line when the file is bad. Updating edits the first exact path match and saves again. Each
 * fixture test points HOME at a fresh temporary tree through ScopedHome, so file() names the same
 * file the store uses. The last test drives these commands, plus the preferences, through the
 * batch dispatcher and compares its output line by line.
 */
#include "commands/project/recent_projects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cmd_driver.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/log.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::run_batch;
using veltrix::testing::ScopedHome;
using veltrix::testing::TempTree;
using veltrix::testing::write_file;

// Builds a RecentProject with one fixed last-opened stamp so the saved JSON is predictable. The
// fields go in aggregate order: path, name, starred, stamp. A name left out stays empty and is
// written as null.
RecentProject entry(std::string path, bool starred, std::optional<std::string> name = std::nullopt) {
  return {std::move(path), std::move(name), starred, "2024-05-01T10:00:00.000Z"};
}

// Reduces a list to its paths, in stored order, so that orders can be compared directly.
std::vector<std::string> paths_of(const std::vector<RecentProject>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.path);
  return out;
}

// home_ is declared before scoped_ because members are built in declaration order. ScopedHome is
// built from the root of a temporary tree that must already exist.
class RecentProjectsTest : public ::testing::Test {
 protected:
  TempTree home_;
  ScopedHome scoped_{home_.root()};
  // The file the store is expected to read and write: .veltrix/recent_projects.json inside the
  // temporary HOME.
  std::string file() const { return home_.path(".veltrix/recent_projects.json"); }

  // Loads through the store itself and records a failure without aborting. On error it returns an
  // empty list, so the caller's comparison still runs and reports.
  std::vector<std::string> stored_paths() {
    auto list = load_recent_projects();
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? paths_of(*list) : std::vector<std::string>{};
  }
};

TEST_F(RecentProjectsTest, NoHomeIsAnErrorForEveryCommand) {
  // An unset HOME and an empty HOME must both count as having no home. The inner ScopedHome
  // overrides the fixture's HOME for this iteration only.
  for (std::optional<std::string> home : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ScopedHome none(home);
    EXPECT_EQ(get_app_data_dir().error(), "Could not determine home directory");
    EXPECT_EQ(load_recent_projects().error(), "Could not determine home directory");
    EXPECT_EQ(save_recent_projects({}).error(), "Could not determine home directory");
    EXPECT_EQ(update_recent_project("/p", std::nullopt, true).error(), "Could not determine home directory");
  }
}

TEST_F(RecentProjectsTest, SaveWritesTheExactFileAndCreatesTheFolder) {
  // Asking for the data folder only computes HOME/.veltrix; the folder is created by the first
  // save.
  EXPECT_EQ(*get_app_data_dir(), home_.path(".veltrix"));
  EXPECT_FALSE(fs::exists(home_.path(".veltrix")));
  // The name holds non-ASCII bytes, which the file must carry back as the same bytes, unescaped.
  ASSERT_TRUE(save_recent_projects({entry("/w/a", false, "Alpha \xE2\x98\x85"), entry("/w/b", true)}).ok());
  // /w/b comes first although it was given second, because save puts starred entries ahead of
  // unstarred ones. The output uses two-space indentation and has no trailing newline, and the
  // missing name is written as null.
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"projects\": [\n"
            "    {\n"
            "      \"path\": \"/w/b\",\n"
            "      \"name\": null,\n"
            "      \"starred\": true,\n"
            "      \"last_opened_at\": \"2024-05-01T10:00:00.000Z\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/w/a\",\n"
            "      \"name\": \"Alpha \xE2\x98\x85\",\n"
            "      \"starred\": false,\n"
            "      \"last_opened_at\": \"2024-05-01T10:00:00.000Z\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty list still writes the version and an empty projects array, replacing the earlier
  // content.
  ASSERT_TRUE(save_recent_projects({}).ok());
  EXPECT_EQ(read_file(file()), "{\n  \"version\": 1,\n  \"projects\": []\n}");
}

TEST_F(RecentProjectsTest, KeepsEveryStarredEntryThenTheFirstTenUnstarred) {
  struct Case {
    const char* name;
    std::string pattern;  // one letter per entry: S starred, u unstarred; paths are their indexes
    std::string expected;
  };
  // In the first case, the starred indexes 0, 2 and 6 come first in their given order. Then come
  // the first ten unstarred entries (1, 3, 4, 5 and 7 to 12), and 13 to 17 are dropped. In the
  // last case, the starred entry 11 survives behind ten unstarred ones because the limit counts
  // unstarred entries only.
  const Case cases[] = {
      {"3 starred, 15 unstarred", "SuSuuuSuuuuuuuuuuu", "0 2 6 1 3 4 5 7 8 9 10 11 12"},
      {"12 starred, none unstarred", "SSSSSSSSSSSS", "0 1 2 3 4 5 6 7 8 9 10 11"},
      {"unstarred, starred, unstarred", "uSu", "1 0 2"},
      {"exactly ten unstarred", "uuuuuuuuuu", "0 1 2 3 4 5 6 7 8 9"},
      {"eleven unstarred", "uuuuuuuuuuu", "0 1 2 3 4 5 6 7 8 9"},
      {"starred after the tenth unstarred", "uuuuuuuuuuuS", "11 0 1 2 3 4 5 6 7 8 9"},
  };
  for (const auto& c : cases) {
    std::vector<RecentProject> given;
    // Each path is the entry's index as a string, so the expected strings read as indexes in
    // stored order.
    for (size_t i = 0; i < c.pattern.size(); ++i) given.push_back(entry(std::to_string(i), c.pattern[i] == 'S'));
    ASSERT_TRUE(save_recent_projects(given).ok()) << c.name;
    std::string got;
    // Joins the stored paths with single spaces to match the expected strings.
    for (const auto& p : stored_paths()) got += (got.empty() ? "" : " ") + p;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Save does not deduplicate: both /p entries are stored in their given order, and the second keeps
// its own name.
TEST_F(RecentProjectsTest, DuplicatePathsAreBothKept) {
  ASSERT_TRUE(save_recent_projects({entry("/p", false), entry("/p", false, "again")}).ok());
  auto list = load_recent_projects();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].name, "again");
}

// For each case the file is written, except in the missing-file case, and then loaded. A refused
// file must yield an empty list and exactly one log line, and must not be modified. An accepted or
// missing file must log nothing.
TEST_F(RecentProjectsTest, ReadsTheFileByTheRecordRulesAndLoadsEmptyWhenItCannot) {
  std::vector<std::string> logged;
  // The sink replaces the logger for this test so refusals can be compared word for word. It is
  // reset to the default after the case loop.
  log::set_sink([&](log::Level, std::string_view m) { logged.emplace_back(m); });
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> paths;  // empty: the list loads empty
    const char* log = nullptr;       // the diagnostics line, when the file is refused
  };
  // Accepted forms are object records with members in any order, unknown members ignored, any
  // version value, and the positional form [version, [[path, name, starred, last_opened_at],
  // ...]]. Each refused case fails the whole file, not just one entry.
  const Case cases[] = {
      {"any order, unknown members, any version",
       R"({"projects":[{"starred":false,"last_opened_at":"t","x":1,"path":"/a"}],"extra":null,"version":4294967295})",
       {"/a"}},
      {"array forms", R"([7,[["/a","N",true,"t"],["/b",null,false,"t"]]])", {"/a", "/b"}},
      {"missing file is fine", "", {}},
      {"malformed",
       "{not json",
       {},
       "Failed to parse recent projects file: parse error at line 1, column 3: syntax error while parsing object key - "
       "invalid literal; last read: '{no'; expected string literal"},
      {"missing starred",
       R"({"version":1,"projects":[{"path":"/a","last_opened_at":"t"}]})",
       {},
       "Failed to parse recent projects file: missing field `starred` at line 1 column 59"},
      {"missing version",
       R"({"projects":[]})",
       {},
       "Failed to parse recent projects file: missing field `version` at line 1 column 15"},
      {"negative version",
       R"({"version":-1,"projects":[]})",
       {},
       "Failed to parse recent projects file: invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {"duplicate path",
       R"({"version":1,"projects":[{"path":"/a","path":"/b","starred":false,"last_opened_at":"t"}]})",
       {},
       "Failed to parse recent projects file: duplicate field `path` at line 1 column 44"},
      {"name of another type",
       R"({"version":1,"projects":[{"path":"/a","name":3,"starred":false,"last_opened_at":"t"}]})",
       {},
       "Failed to parse recent projects file: invalid type: integer `3`, expected a string at line 1 column 46"},
      {"not UTF-8",
       "{\"version\":1,\"projects\":[[\"/caf\xE9\",null,false,\"t\"]]}",
       {},
       "Failed to read recent projects file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    logged.clear();
    // Clears the previous case's file so that the missing-file case really finds no file.
    std::filesystem::remove(file());
    // The missing-file case is picked out by its name; its empty file string is never written.
    if (std::string(c.name) != "missing file is fine") write_file(file(), c.file);
    EXPECT_EQ(stored_paths(), c.paths) << c.name;
    if (c.log) {
      ASSERT_EQ(logged.size(), 1u) << c.name;
      EXPECT_EQ(logged[0], c.log) << c.name;
      // A refused file is neither rewritten nor deleted by loading.
      EXPECT_EQ(read_file(file()), c.file) << "the file is left untouched: " << c.name;
    } else {
      EXPECT_TRUE(logged.empty()) << c.name;
    }
  }
  log::set_sink({});

  // An entry without a name reads as null; the next save overwrites a malformed file.
  write_file(file(), R"({"version":1,"projects":[{"path":"/a","starred":true,"last_opened_at":"t"}]})");
  // A record with no name member loads with an empty name rather than being refused.
  EXPECT_EQ(load_recent_projects()->at(0).name, std::nullopt);
  write_file(file(), "garbage");
  // Saving does not read the old content, so a garbage file is simply replaced.
  ASSERT_TRUE(save_recent_projects({entry("/n", false)}).ok());
  EXPECT_EQ(stored_paths(), std::vector<std::string>{"/n"});
}

TEST_F(RecentProjectsTest, UpdateChangesNameAndStarOfTheFirstExactMatch) {
  ASSERT_TRUE(save_recent_projects(
                  {entry("/s", true), entry("/a", false, "A"), entry("/b", false, "B"), entry("/b", false, "second b")})
                  .ok());
  // Starring an unstarred entry moves it behind the starred ones, ahead of all others.
  ASSERT_TRUE(update_recent_project("/b", std::nullopt, true).ok());
  // The save stored /s (starred), /a, /b "B" and /b "second b". Starring the first /b moves it to
  // index 1, right behind /s. The second /b stays unstarred at the end, with its name intact.
  auto list = *load_recent_projects();
  EXPECT_EQ(paths_of(list), (std::vector<std::string>{"/s", "/b", "/a", "/b"}));
  EXPECT_TRUE(list[1].starred);
  // The name argument was empty, so the starred entry keeps its old name.
  EXPECT_EQ(list[1].name, "B");
  EXPECT_EQ(list[3].name, "second b");

  // A name replaces (untrimmed), "" clears, nothing keeps.
  ASSERT_TRUE(update_recent_project("/a", "  New name ", std::nullopt).ok());
  // /a sits at index 2 after the reorder above. A given name is stored exactly, including its
  // spaces.
  EXPECT_EQ(load_recent_projects()->at(2).name, "  New name ");
  ASSERT_TRUE(update_recent_project("/a", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(load_recent_projects()->at(2).name, "  New name ");
  ASSERT_TRUE(update_recent_project("/a", "", std::nullopt).ok());
  EXPECT_EQ(load_recent_projects()->at(2).name, std::nullopt);
  // Leaving the star argument empty keeps the entry unstarred.
  EXPECT_FALSE(load_recent_projects()->at(2).starred);

  // Paths match byte for byte.
  for (const char* other : {"/a/", "/A", "a", ""}) {
    auto st = update_recent_project(other, "x", true);
    ASSERT_FALSE(st.ok()) << other;
    EXPECT_EQ(st.error(), fmt::format("Project not found: {}", other));
  }
}

// Eleven entries are stored: one starred and ten unstarred. Unstarring makes eleven unstarred, and
// the save that follows keeps the first ten in order. The result is star then 0 to 8, and 9 is
// dropped.
TEST_F(RecentProjectsTest, UnstarringReappliesTheLimitOfTen) {
  std::vector<RecentProject> given = {entry("star", true)};
  for (int i = 0; i < 10; ++i) given.push_back(entry(std::to_string(i), false));
  ASSERT_TRUE(save_recent_projects(given).ok());
  ASSERT_TRUE(update_recent_project("star", std::nullopt, false).ok());
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"star", "0", "1", "2", "3", "4", "5", "6", "7", "8"}));
}

// With no file, the list loads empty, so the update finds no match and creates no file.
TEST_F(RecentProjectsTest, UpdateOnAMissingOrMalformedFileFindsNothing) {
  auto missing = update_recent_project("/p", std::nullopt, true);
  EXPECT_EQ(missing.error(), "Project not found: /p");
  EXPECT_FALSE(fs::exists(file()));
  // This record has no starred member, so the whole file is refused and loads empty. The update
  // again reports not found and leaves the file unchanged.
  write_file(file(), R"({"version":1,"projects":[{"path":"/p"}]})");
  EXPECT_EQ(update_recent_project("/p", std::nullopt, true).error(), "Project not found: /p");
  EXPECT_EQ(read_file(file()), R"({"version":1,"projects":[{"path":"/p"}]})");
}

TEST_F(RecentProjectsTest, SaveFailsWithTheFolderError) {
  // HOME names a file, so ~/.veltrix cannot be made.
  write_file(home_.path("not-a-folder"), "");
  // HOME is a regular file, so creating .veltrix beneath it fails. The operating system's error
  // text is returned unchanged.
  ScopedHome file_home(home_.path("not-a-folder"));
  auto st = save_recent_projects({entry("/p", false)});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
}

// Through the dispatcher of the headless driver, with HOME in a temporary folder; the
// preferences, the other store of the home folder, ride along.
TEST(StoreCommands, RecentProjectsAndPreferencesThroughTheDispatcher) {
  TempTree home;
  ScopedHome scoped(home.root());
  // Each batch line is a command name followed by optional JSON arguments. Each line produces one
  // output line: the result as JSON, null for a command that returns nothing, or "error: " plus
  // the message.
  const std::string out =
      run_batch(home,
                "load_recent_projects\n"
                "save_recent_projects {\"projects\":[{\"path\":\"/a\",\"starred\":false,\"last_opened_at\":\"t1\"},"
                "[\"/b\",\"Bee\",true,\"t2\"]]}\n"
                "update_recent_project {\"path\":\"/a\"}\n"
                "update_recent_project {\"path\":\"/a/\",\"name\":\"x\"}\n"
                "update_recent_project {\"path\":\"/b\",\"name\":\"\",\"starred\":false}\n"
                "load_recent_projects\n"
                "save_recent_projects {\"projects\":[{\"path\":\"/a\",\"last_opened_at\":\"t1\"}]}\n"
                "update_recent_project {\"path\":\"/a\",\"starred\":\"yes\"}\n"
                "get_preferences\n"
                "set_preference {\"key\":\"nope\",\"value\":\"v\"}\n"
                "set_preference {\"key\":\"last_backup_path\",\"value\":\"/z.zip\"}\n"
                "get_preferences\n");
  // Traced: the first load finds no file and prints []. The save accepts one object record and one
  // array record. Updating /a with neither field changes nothing. /a/ is not found. /b loses its
  // name and star, and both entries, now unstarred, keep their stored order with /b first. A
  // record without starred and a string for starred are argument errors. An unknown preference key
  // is refused, while a known key is stored and read back.
  EXPECT_EQ(out,
            "[]\n"
            "null\n"
            "null\n"
            "error: Project not found: /a/\n"
            "null\n"
            "[{\"path\":\"/b\",\"name\":null,\"starred\":false,\"last_opened_at\":\"t2\"},"
            "{\"path\":\"/a\",\"name\":null,\"starred\":false,\"last_opened_at\":\"t1\"}]\n"
            "error: invalid args `projects` for command `save_recent_projects`: missing field `starred`\n"
            "error: invalid args `starred` for command `update_recent_project`: "
            "invalid type: string \"yes\", expected a boolean\n"
            "{\"last_backup_path\":null}\n"
            "error: Unknown preference key: nope\n"
            "null\n"
            "{\"last_backup_path\":\"/z.zip\"}\n");
}

}  // namespace
}  // namespace veltrix::commands::project
