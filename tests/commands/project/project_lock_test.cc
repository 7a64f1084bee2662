// The project's lock and the app's own folders: a second process never runs recovery under a
// live archive, and a link in place of one of the app's folders is refused, never followed.
#include "commands/project/project_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/backup.h"
#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "commands/project/archive_journal.h"
#include "commands/project/lock_holder.h"
#include "test_tree.h"
#include "util/text.h"
#include "zip/zip_fixture.h"

namespace veltrix::commands::project {
namespace {

using testing::kAuthSpec;
using testing::Project;
namespace stdfs = std::filesystem;

// Snapshots every entry under root, letting a test prove that a refused command changed nothing.
std::map<std::string, std::string> everything(const std::string& root) { return veltrix::testing::entries_of(root); }

// Sets ProjectLock's wait limit for one scope and puts back 3000 ms when it ends, so a short or
// long limit never carries into later tests.
struct WaitLimit {
  explicit WaitLimit(std::chrono::milliseconds ms) { ProjectLock::set_wait_limit(ms); }
  ~WaitLimit() { ProjectLock::set_wait_limit(std::chrono::milliseconds(3000)); }
};

// The four commands that hold the lock, each answering its error text or "" on success.
struct Command {
  const char* name;
  std::function<std::string(const Project&)> run;
};
// Flattens a Status or a Result into its error text, "" on success, so all four commands can be
// compared the same way.
std::string error_of(const Status& s) { return s.ok() ? "" : s.error(); }
template <typename T>
std::string error_of(const Result<T>& r) {
  return r.ok() ? "" : r.error();
}
// Built once as a function-local static; each run uses fixed change names that a fresh Project is
// expected to provide.
const std::vector<Command>& commands() {
  static const std::vector<Command> all{
      {"archive", [](const Project& p) { return error_of(archive_change_full(p.root, "add-2fa", false, true)); }},
      {"unarchive", [](const Project& p) { return error_of(unarchive_change(p.root, "2025-01-31-old")); }},
      {"delete a change", [](const Project& p) { return error_of(delete_change(p.root, "add-2fa")); }},
      {"delete an archived change",
       [](const Project& p) { return error_of(delete_archived(p.root, "2025-01-31-old")); }},
  };
  return all;
}

// For each command: while another process holds the lock, the command waits at least the 300 ms
// limit, answers kProjectBusyText and changes nothing. Once the holder ends, the same call
// succeeds.
TEST(ProjectLock, ASecondProcessWaitsThenAnswersThatTheProjectIsBusy) {
  WaitLimit short_wait(std::chrono::milliseconds(300));
  for (const auto& c : commands()) {
    Project p;
    p.write("openspec/changes/archive/2025-01-31-old/proposal.md", "# old\n");
    // Another process holds the lock (an archive between its spec writes and its move).
    testing::LockHolder holder(p.root);
    ASSERT_TRUE(holder.holding()) << c.name;
    auto before = everything(p.root);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(p), kProjectBusyText) << c.name;
    // It waited for the holder a while before it gave up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << c.name;
    EXPECT_EQ(everything(p.root), before) << c.name;
    holder.end();
    // The holder's end releases the lock, a crash's included.
    EXPECT_EQ(c.run(p), "") << c.name;
  }
}

// A backup import takes the same lock, so while it is held the import is refused with the busy
// text and nothing changes. After release, the zip's single spec lands with identical bytes.
TEST(ProjectLock, ABackupImportHoldsItSoNoArchiveOrSecondImportMeetsItsHalfSwappedFolder) {
  WaitLimit short_wait(std::chrono::milliseconds(300));
  Project p;
  veltrix::testing::ScopedHome home(p.t.mkdir("home"));
  std::string spec = "# Notes\n\n## Requirements\n";
  std::string zip = p.t.write(
      "backup.zip", zip::testing::build_zip({zip::testing::raw_entry("openspec/specs/notes/spec.md", 0, spec, spec)}));
  testing::LockHolder holder(p.root);
  ASSERT_TRUE(holder.holding());
  auto before = everything(p.root);
  auto refused = backup::import_openspec(p.root, zip);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kProjectBusyText);
  EXPECT_EQ(everything(p.root), before);
  holder.end();
  auto imported = backup::import_openspec(p.root, zip);
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(p.read("openspec/specs/notes/spec.md"), spec);
}

TEST(ProjectLock, AHolderThatFinishesWithinTheWaitLetsTheCommandGoOn) {
  WaitLimit long_wait(std::chrono::milliseconds(5000));
  Project p;
  // Taking flock on a descriptor for the project folder holds the lock the commands wait on, as
  // this test shows.
  int fd = ::open(p.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Closing the only descriptor drops the flock after 200 ms, well inside the 5000 ms wait, so the
  // archive proceeds instead of reporting busy.
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(fd);
  });
  // The trailing date argument fixes the archive folder's name, 2025-02-01-add-2fa, which the
  // check below relies on.
  auto r = archive_change_full(p.root, "add-2fa", false, true, "2025-02-01");
  release.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(p.exists("openspec/changes/archive/2025-02-01-add-2fa/proposal.md"));
}

// On a missing project, each command reports the missing change in its own words, and taking the
// lock does not create the project folder.
TEST(ProjectLock, AMissingProjectStillAnswersWhatIsMissing) {
  veltrix::testing::TempTree t;
  std::string none = t.path("none");
  EXPECT_EQ(archive_change_full(none, "a", false, false).error(), "Change 'a' does not exist");
  EXPECT_EQ(unarchive_change(none, "2025-01-01-a").error(), "Archived change '2025-01-01-a' does not exist");
  EXPECT_EQ(delete_change(none, "a").error(), "Change 'a' not found");
  EXPECT_EQ(delete_archived(none, "2025-01-01-a").error(), "Archived item '2025-01-01-a' not found");
  EXPECT_FALSE(stdfs::exists(none));
}

// Links in place of the app's folders, to the project itself, to its main specs and outside: no
// command follows, moves or removes one, and each answers the refusal naming it.
TEST(ProjectLock, ALinkInPlaceOfTheAppsFoldersIsRefusedAndNeverFollowed) {
  // Each of seven app folders is replaced by a folder symlink to one of three targets: the project
  // root, its main specs folder, or a folder outside the project, giving twenty-one setups.
  for (const char* at : {".veltrix", ".veltrix/journal", ".veltrix/journal/archive", ".veltrix/journal/unarchive",
                         ".veltrix/set-aside", ".veltrix/snapshots", ".veltrix/changes"}) {
    for (const char* to : {"project", "specs", "outside"}) {
      std::string what = std::string(at) + " -> " + to;
      Project p;
      p.write("openspec/changes/archive/2025-01-31-old/proposal.md", "# old\n");
      p.write(".tmp-drafts/idea.md", "an idea\n");
      p.write(".trash-keep/file.md", "kept\n");
      std::string outside = p.t.write("outside/.tmp-x/keep.md", "outside\n");
      std::string target = std::string(to) == "project" ? p.root
                           : std::string(to) == "specs" ? p.specs()
                                                        : p.t.path("outside");
      stdfs::create_directories(stdfs::path(p.path(at)).parent_path());
      // The parent folders are real; only the last component is a link, which must be refused
      // rather than followed.
      stdfs::create_directory_symlink(target, p.path(at));
      auto before = everything(p.root), outside_before = everything(p.t.path("outside"));
      for (const auto& c : commands()) {
        std::string e = c.run(p);
        EXPECT_EQ(e, "Refusing to use " + p.path(at) +
                         ": it is a symbolic link, and the app keeps its journals and snapshots only in real folders "
                         "of the project; nothing was restored, removed or moved. Move it away and try again.")
            << what << ", " << c.name;
      }
      EXPECT_EQ(everything(p.root), before) << what;
      EXPECT_EQ(everything(p.t.path("outside")), outside_before) << what;
      // The file outside the project must keep its bytes, so no command wrote through the link.
      EXPECT_EQ(veltrix::testing::read_file(outside), "outside\n");
      // Recovery alone says the same and touches nothing.
      auto w = journal::recover(confine::Disk(p.root));
      ASSERT_EQ(w.size(), 1u) << what;
      EXPECT_TRUE(text::starts_with(w[0], "Refusing to use " + p.path(at))) << w[0];
      EXPECT_EQ(everything(p.root), before) << what;
    }
  }
}

// Links inside the journal folder, one named like a dated entry and one like a temporary, must be
// reported by path and left in place.
TEST(ProjectLock, ALinkInPlaceOfAJournalIsNamedAndLeftAlone) {
  Project p;
  p.write("openspec/changes/archive/2025-01-31-old/proposal.md", "# old\n");
  stdfs::create_directories(p.path(".veltrix/journal/archive"));
  stdfs::create_directory_symlink(p.specs(), p.path(".veltrix/journal/archive/2025-01-01-x"));
  stdfs::create_symlink(p.path("openspec"), p.path(".veltrix/journal/.tmp-1"));
  auto before = everything(p.root);
  // The deletes and unarchive stop and say it; nothing is moved or removed.
  for (const auto& c : commands()) {
    // Archive is skipped here because it behaves differently; it is checked separately below.
    if (std::string(c.name) == "archive") continue;
    std::string e = c.run(p);
    EXPECT_TRUE(text::starts_with(e, "Nothing was ")) << c.name << ": " << e;
    EXPECT_NE(e.find(p.path(".veltrix/journal/archive/2025-01-01-x") +
                     " is a symbolic link; it was not followed, moved or removed"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find(p.path(".veltrix/journal/.tmp-1") + " is a symbolic link"), std::string::npos) << e;
    EXPECT_EQ(everything(p.root), before) << c.name;
  }
  // The archive goes ahead (its own journal has a real folder) and says it in its warnings.
  auto r = archive_change_full(p.root, "add-2fa", false, true, "2025-02-01");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->warnings.size(), 2u);
  // The link still points at the specs folder, so it was neither removed nor replaced.
  EXPECT_EQ(stdfs::read_symlink(p.path(".veltrix/journal/archive/2025-01-01-x")), p.specs());
  EXPECT_TRUE(p.exists("openspec/specs/auth/spec.md"));
  // The auth spec now differs from kAuthSpec, showing the archive did write the main specs despite
  // the links.
  EXPECT_NE(p.read("openspec/specs/auth/spec.md"), kAuthSpec);
}

}  // namespace
}  // namespace veltrix::commands::project
