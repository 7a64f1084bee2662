// The three lists (specs, changes, archived): their order, task counts and start-commit pinning.
#include "commands/project/lists.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "commands/project/files.h"
#include "commands/project/lock_holder.h"
#include "commands/project/project_lock.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::git;
using veltrix::testing::TempTree;

// A project without openspec folders gives three empty lists and writes nothing, not even the
// .veltrix folder that start-commit pinning would create.
TEST(Lists, MissingFoldersAreEmptyLists) {
  TempTree t;
  t.mkdir("p");
  EXPECT_TRUE(list_specs(t.path("p"))->empty());
  EXPECT_TRUE(list_changes(t.path("p"))->empty());
  EXPECT_TRUE(list_archived(t.path("p"))->empty());
  EXPECT_FALSE(t.exists("p/.veltrix"));
}

TEST(Lists, NewestFirstNullTimesLastStableForTies) {
  TempTree t;
  t.write("p/openspec/specs/with/spec.md", "x");
  t.mkdir("p/openspec/specs/without");
  // The spec's `modified` comes from its spec.md (5000 here); a spec folder with no spec.md has no
  // time and goes after every timed entry.
  t.touch("p/openspec/specs/with/spec.md", 5000);
  auto specs = list_specs(t.path("p"));
  ASSERT_TRUE(specs.ok());
  ASSERT_EQ(specs->size(), 2u);
  EXPECT_EQ((*specs)[0].id, "with");
  EXPECT_EQ((*specs)[0].modified, 5000u);
  EXPECT_EQ((*specs)[1].id, "without");
  EXPECT_FALSE((*specs)[1].modified.has_value());
  // The JSON members come in a fixed order: id, path, name, modified, requirements. Here name
  // equals the folder id.
  EXPECT_EQ((*specs)[0].to_json().dump(), R"({"id":"with","path":")" + t.path("p/openspec/specs/with") +
                                              R"(","name":"with","modified":5000,"requirements":0})");

  for (const char* name : {"c100", "c200", "c200b", "c50"}) t.mkdir(std::string("p/openspec/changes/") + name);
  // "archive" is never listed as a change, and plain files such as file.md are skipped, which
  // leaves 4 entries.
  t.mkdir("p/openspec/changes/archive");
  t.write("p/openspec/changes/file.md", "not a change");
  t.touch("p/openspec/changes/c100", 100);
  t.touch("p/openspec/changes/c200", 200);
  t.touch("p/openspec/changes/c200b", 200);
  t.touch("p/openspec/changes/c50", 50);
  auto changes = list_changes(t.path("p"));
  ASSERT_TRUE(changes.ok());
  std::vector<std::string> order;
  for (const auto& c : *changes) order.push_back(c.id);
  ASSERT_EQ(order.size(), 4u);
  // c100 and c50 have unique times, so their places are fixed: third and fourth after the two
  // entries at 200.
  EXPECT_EQ(order[2], "c100");
  EXPECT_EQ(order[3], "c50");
  // The two with time 200 keep the file system's listing order between them.
  auto listing = *fs::list_dir(t.path("p/openspec/changes"));
  auto pos = [&](const std::string& n) { return std::find(listing.begin(), listing.end(), n) - listing.begin(); };
  EXPECT_EQ(order[0], pos("c200") < pos("c200b") ? "c200" : "c200b");
}

TEST(Lists, EachSpecCountsItsRequirementsAsTheMergeReadsThem) {
  TempTree t;
  struct Case {
    const char* name;
    std::string text;
    uint64_t requirements;
  };
  // Worked count: A and B sit under "## Requirements"; the heading inside the ``` fence and the
  // one after "## Notes" are not counted, which gives 2.
  const std::string two =
      "# s\n\n## Requirements\n### Requirement: A\nx\n\n```md\n### Requirement: In a fence\n```\n\n"
      "### Requirement: B\ny\n\n## Notes\n### Requirement: After the section\n";
  const Case cases[] = {
      {"two", two, 2},
      {"crlf-bom", "\xEF\xBB\xBF" + text::replace_all(two, "\n", "\r\n"), 2},
      {"none", "# s\n\nNo requirements yet.\n", 0},
      {"not-utf8", "### Requirement: \xFF\n", 0},
  };
  for (const auto& c : cases) t.write(std::string("p/openspec/specs/") + c.name + "/spec.md", c.text);
  // A spec folder with no spec.md is still listed, with 0 requirements.
  t.mkdir("p/openspec/specs/empty");
  auto specs = list_specs(t.path("p"));
  ASSERT_TRUE(specs.ok());
  std::map<std::string, uint64_t> got;
  for (const auto& s : *specs) got[s.id] = s.requirements;
  EXPECT_EQ(got,
            (std::map<std::string, uint64_t>{{"two", 2}, {"crlf-bom", 2}, {"none", 0}, {"not-utf8", 0}, {"empty", 0}}));
}

TEST(Lists, ASymlinkToAFolderIsListed) {
  TempTree t;
  t.mkdir("elsewhere/linked");
  t.mkdir("p/openspec/specs");
  // Folders are found through symlinks: the link's name becomes the id, not the target's name.
  std::filesystem::create_directory_symlink(t.path("elsewhere/linked"), t.path("p/openspec/specs/linked"));
  auto specs = list_specs(t.path("p"));
  ASSERT_EQ(specs->size(), 1u);
  EXPECT_EQ((*specs)[0].id, "linked");
}

TEST(Lists, TaskCountsTakeOnlyDashBulletsAtLineStartAfterTrim) {
  TempTree t;
  // Worked count: "one", "two" (indent trimmed, CR dropped), "three", the bare "- [ ]" and the
  // ideographic-space indent (Unicode white space trimmed) are counted, 5 in all; x, X and x are
  // done, 3. "* [ ]", "-[ ]" and bullets inside a line are not counted.
  std::string tasks =
      "- [ ] one\n"
      "   - [x] two\r\n"
      "- [X] three\n"
      "* [ ] star\n"
      "-[ ] tight\n"
      "- [ ]\n"
      "\u3000- [x] ideographic indent\n"
      "text - [ ] inside\n";
  t.write("p/openspec/changes/c/tasks.md", tasks);
  t.write("p/openspec/changes/c/proposal.md", "# c");
  // A tasks.md that is not UTF-8 still sets has_tasks, but gives zero tasks.
  t.write("p/openspec/changes/bad/tasks.md", "- [x] \xFF\n");
  // The contents of archive/ appear only through list_archived, never among the changes.
  t.write("p/openspec/changes/archive/2024-05-01-c/tasks.md", tasks);
  auto changes = list_changes(t.path("p"));
  ASSERT_TRUE(changes.ok());
  for (const auto& c : *changes) {
    if (c.id == "c") {
      EXPECT_TRUE(c.has_proposal);
      EXPECT_TRUE(c.has_tasks);
      EXPECT_EQ(c.tasks_total, 5u);
      EXPECT_EQ(c.tasks_done, 3u);
    } else {
      EXPECT_EQ(c.id, "bad");
      EXPECT_TRUE(c.has_tasks);
      EXPECT_FALSE(c.has_proposal);
      EXPECT_EQ(c.tasks_total, 0u);
    }
  }
  t.write("p/openspec/changes/archive/undated-c/tasks.md", tasks);
  // With no date at the start of the name, archived_at falls back to the folder's time, 777. The
  // archived JSON has no has_proposal member.
  t.touch("p/openspec/changes/archive/undated-c", 777);
  auto archived = list_archived(t.path("p"));
  ASSERT_EQ(archived->size(), 2u);
  for (const auto& a : *archived) {
    if (a.id != "undated-c") continue;
    EXPECT_EQ(a.to_json().dump(),
              R"({"id":"undated-c","path":")" + t.path("p/openspec/changes/archive/undated-c") +
                  R"(","name":"undated-c","archived_at":777,"has_tasks":true,"tasks_total":5,"tasks_done":3})");
  }
}

// Sets the local time zone for the scope's duration.
class ScopedZone {
 public:
  // Any earlier TZ is saved so the destructor can restore it, or unset TZ if there was none; tzset
  // makes the C library reread TZ for local-time conversions.
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Copying is deleted so the restore runs exactly once.
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  // Empty when TZ was unset at construction.
  std::optional<std::string> saved_;
};

// A clone gives every archive folder the time of the clone: the date the archive put at the
// start of the name is what tells them apart.
TEST(Lists, ArchivedAtIsTheLocalMidnightOfTheNamesDateElseTheFolderTime) {
  // In POSIX TZ syntax a negative offset means east of UTC.
  ScopedZone zone("XYZ-8");  // eight hours east of UTC, no daylight saving
  const uint64_t day = 86400, eight_hours = 8 * 3600;
  // 19844 days after the epoch is 2024-05-01 at UTC midnight; local midnight in this zone comes
  // eight hours earlier in UTC.
  const uint64_t may_1_2024 = 19844 * day - eight_hours;  // 2024-05-01 00:00 in that zone
  const uint64_t folder_time = 1'900'000'000;             // later than every date below
  struct Case {
    const char* name;
    uint64_t archived_at;
  };
  // In the order of the answer: newest first, equal times by name, the greater first.
  const Case cases[] = {
      {"\xEF\xBC\x92"
       "024-05-01-wide",
       folder_time},  // a full-width digit
      {"add-auth", folder_time},
      {"24-05-01-year", folder_time},
      {"2024_05_01-under", folder_time},
      {"2024-5-01-short", folder_time},
      {"2024-13-01-month", folder_time},
      {"2024-05-01", folder_time},  // no hyphen after the date
      {"2024-04-31-day", folder_time},
      {"2024-00-10-zero", folder_time},
      {"2023-02-29-not-leap", folder_time},
      {"1970-01-01-before-epoch", folder_time},  // 1969-12-31 16:00 UTC
      {"2024-05-02-b", may_1_2024 + day},
      {"2024-05-02-a", may_1_2024 + day},
      {"2024-05-01-add-auth", may_1_2024},
      {"2024-05-01-", may_1_2024},  // nothing after the date
      {"2024-02-29-leap", may_1_2024 - 62 * day},
      {"1970-01-02-first", day - eight_hours},
  };
  TempTree t;
  for (const auto& c : cases) {
    t.mkdir(std::string("p/openspec/changes/archive/") + c.name);
    // Every folder gets the same folder time, so only a valid date at the start of the name can
    // change archived_at. Invalid dates (month 13, April 31, Feb 29 in 2023, a month of zero) and
    // dates whose local midnight falls before the epoch keep the folder time.
    t.touch(std::string("p/openspec/changes/archive/") + c.name, static_cast<time_t>(folder_time));
  }
  auto archived = list_archived(t.path("p"));
  ASSERT_TRUE(archived.ok()) << archived.error();
  ASSERT_EQ(archived->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Both the order and the value are checked at each index. Among equal times the name that
    // compares greater comes first; the full-width name's first byte is above every ASCII byte.
    EXPECT_EQ((*archived)[i].id, cases[i].name) << "at " << i;
    EXPECT_EQ((*archived)[i].archived_at, cases[i].archived_at) << cases[i].name;
  }
}

TEST(Lists, AFifoNamedTasksMdIsUnreadableNotAHang) {
  TempTree t;
  t.mkdir("p/openspec/changes/c");
  // Opening a FIFO for reading would block until a writer appears. The listing must treat it as
  // unreadable, with zero tasks, and read_file must refuse it with EINVAL.
  ASSERT_EQ(::mkfifo(t.path("p/openspec/changes/c/tasks.md").c_str(), 0644), 0);
  auto changes = list_changes(t.path("p"));
  ASSERT_TRUE(changes.ok());
  EXPECT_EQ((*changes)[0].tasks_total, 0u);
  auto read = read_file(t.path("p/openspec/changes/c/tasks.md"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Invalid argument (os error 22)");
}

TEST(Lists, UnlistableFolderFailsWithTheOsText) {
  TempTree t;
  // A file where the changes folder should be is an error with the OS text for ENOTDIR, unlike a
  // missing folder, which gives an empty list.
  t.write("p/openspec/changes", "a file where the folder should be");
  auto r = list_changes(t.path("p"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// The start record is .veltrix/changes/<id>.started, which holds HEAD's full commit id. It is
// written on the first listing in a git repository that has a commit, and never rewritten.
TEST(Lists, PinsTheFirstSeenCommitOnceAndOnlyInARepositoryWithCommits) {
  TempTree t;
  t.mkdir("p/openspec/changes/c");
  // Not a repository: nothing is written, not even the folder.
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  EXPECT_FALSE(t.exists("p/.veltrix"));

  git(t.path("p"), {"init", "-q"});
  // A fresh repository has no HEAD commit, so nothing is pinned.
  ASSERT_TRUE(list_changes(t.path("p")).ok());  // no commit yet
  EXPECT_FALSE(t.exists("p/.veltrix"));

  t.write("p/README", "x");
  git(t.path("p"), {"add", "README"});
  git(t.path("p"), {"commit", "-qm", "one"});
  auto head = process::run({"git", "rev-parse", "HEAD"}, {.cwd = t.path("p")});
  std::string first(text::trim(head->out));
  // A full SHA-1 commit id is 40 hex characters.
  ASSERT_EQ(first.size(), 40u);
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  EXPECT_EQ(t.read("p/.veltrix/changes/c.started"), first);

  t.write("p/README", "y");
  git(t.path("p"), {"commit", "-qam", "two"});
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  // HEAD has moved to the second commit, but the record still holds the first.
  EXPECT_EQ(t.read("p/.veltrix/changes/c.started"), first);

  // An existing empty record is left alone.
  t.mkdir("p/openspec/changes/d");
  t.write("p/.veltrix/changes/d.started", "");
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  // The record's presence is what counts, so an empty one is never filled in.
  EXPECT_EQ(t.read("p/.veltrix/changes/d.started"), "");
}

// An unarchive between its move and its putting back of the start record holds the project's
// lock: a listing then (another window, another process) answers without waiting and leaves the
// record alone, so the change's own start commit is put back rather than kept as "not ours".
TEST(Lists, WritesNoStartRecordWhileAnotherProcessHoldsTheProjectsLock) {
  TempTree t;
  t.mkdir("p/openspec/changes/c");
  git(t.path("p"), {"init", "-q"});
  t.write("p/README", "x");
  git(t.path("p"), {"add", "README"});
  git(t.path("p"), {"commit", "-qm", "one"});
  // The child process holds the project lock; the listing must return without waiting for it.
  testing::LockHolder holder(t.path("p"));
  ASSERT_TRUE(holder.holding());
  auto held = list_changes(t.path("p"));
  // The holder is ended right after the held listing, so the checks and the later listing run with
  // the lock free.
  holder.end();
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_EQ(held->size(), 1u);
  EXPECT_EQ((*held)[0].id, "c");
  // The change is still listed; only its start record is skipped.
  EXPECT_FALSE(t.exists("p/.veltrix/changes/c.started"));

  // Once the holder is gone the next listing pins it.
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  auto head = process::run({"git", "rev-parse", "HEAD"}, {.cwd = t.path("p")});
  EXPECT_EQ(t.read("p/.veltrix/changes/c.started"), std::string(text::trim(head->out)));
}

}  // namespace
}  // namespace veltrix::commands::project
