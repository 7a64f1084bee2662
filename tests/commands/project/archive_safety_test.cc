// Archive and unarchive against the ways a user's text used to get lost: stale and unfinished
// snapshots, capability folders the archive did not make, later archives and edits, unreadable
// specs, moves that fail half-way, and paths from repositories the project only sits inside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "commands/project/deltas.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using testing::kAuthDelta;
using testing::kAuthSpec;
using testing::kBillingDelta;
using testing::Project;
using veltrix::testing::git;
using veltrix::testing::tree_of;
using veltrix::testing::Unwritable;
namespace stdfs = std::filesystem;

constexpr const char* kAuthDeltaY =
    "## ADDED Requirements\n### Requirement: Recovery\nUsers SHALL recover access.\n\n#### Scenario: Mail\n- **WHEN** "
    "lost\n- **THEN** mail\n";

// A change "add-2fa" as the fixture makes it, again, after the first one was archived.
void recreate_change(Project& p, bool with_deltas) {
  p.write("openspec/changes/add-2fa/proposal.md", "# 2FA again\n");
  if (with_deltas) p.write("openspec/changes/add-2fa/specs/auth/spec.md", kAuthDeltaY);
}

TEST(ArchiveSafety, ADeletedArchivesSnapshotIsNeverAppliedToALaterOne) {
  struct Case {
    const char* what;
    bool skip_specs;
    bool with_deltas;
  };
  const Case cases[] = {{"specs skipped", true, true}, {"no delta specs", false, false}};
  for (const auto& c : cases) {
    Project p;
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-09-01").ok()) << c.what;
    ASSERT_TRUE(delete_archived(p.root, "2025-09-01-add-2fa").ok()) << c.what;
    recreate_change(p, c.with_deltas);
    auto merged = tree_of(p.specs());
    auto again = archive_change_full(p.root, "add-2fa", c.skip_specs, false, "2025-09-01");
    ASSERT_TRUE(again.ok()) << c.what << ": " << again.error();
    EXPECT_FALSE(again->snapshot_created) << c.what;
    EXPECT_FALSE(stdfs::exists(p.snapshot("2025-09-01-add-2fa"))) << c.what;
    // The deleted archive's merge stays: billing is not removed, auth is not reverted.
    ASSERT_TRUE(unarchive_change(p.root, "2025-09-01-add-2fa").ok()) << c.what;
    EXPECT_EQ(tree_of(p.specs()), merged) << c.what;
  }
}

TEST(ArchiveSafety, UnarchiveRemovesOnlyTheSpecItCreated) {
  struct Case {
    const char* what;
    bool linked;
  };
  for (const Case& c : {Case{"plain folder", false}, Case{"folder that is a link", true}}) {
    Project p;
    std::string folder = p.specs() + "/billing";
    std::string real = c.linked ? p.path("elsewhere/billing") : folder;
    veltrix::testing::write_file(real + "/notes.md", "my notes\n");
    veltrix::testing::write_file(real + "/design/diagram.md", "boxes\n");
    if (c.linked) stdfs::create_directory_symlink(real, folder);
    auto before = tree_of(real);
    auto archived = archive_change_full(p.root, "add-2fa", false, false, "2025-09-02");
    if (c.linked) {
      // A spec folder that is a link, even one inside the project, is never written through.
      ASSERT_FALSE(archived.ok()) << c.what;
      EXPECT_EQ(archived.error(), "Refusing to change " + folder + "/spec.md: " + folder +
                                      " is a symbolic link, which is never followed for a change");
      EXPECT_EQ(tree_of(real), before) << c.what;
      EXPECT_TRUE(p.exists("openspec/changes/add-2fa")) << c.what;
      EXPECT_TRUE(stdfs::is_symlink(folder)) << c.what;
      continue;
    }
    ASSERT_TRUE(archived.ok()) << c.what << ": " << archived.error();
    EXPECT_EQ(p.read(".veltrix/snapshots/2025-09-02-add-2fa/created_specs.json"), R"(["billing"])");
    EXPECT_TRUE(stdfs::exists(real + "/spec.md")) << c.what;

    ASSERT_TRUE(unarchive_change(p.root, "2025-09-02-add-2fa").ok()) << c.what;
    EXPECT_EQ(tree_of(real), before) << c.what;
    EXPECT_FALSE(stdfs::exists(real + "/spec.md")) << c.what;
  }
  // A folder the archive made and nothing else uses goes with its spec.
  Project p;
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-09-02").ok());
  ASSERT_TRUE(unarchive_change(p.root, "2025-09-02-add-2fa").ok());
  EXPECT_FALSE(p.exists("openspec/specs/billing"));
}

TEST(ArchiveSafety, UnarchiveRefusesSpecsChangedSinceAndTouchesNothing) {
  struct Case {
    const char* what;
    std::function<void(Project&)> change_since;
    std::string changed;
  };
  const Case cases[] = {
      {"a later archive merged into auth",
       [](Project& p) {
         p.write("openspec/changes/add-recovery/specs/auth/spec.md", kAuthDeltaY);
         ASSERT_TRUE(archive_change_full(p.root, "add-recovery", false, false, "2025-09-04").ok());
       },
       "auth"},
      {"hand edits to both specs",
       [](Project& p) {
         p.write("openspec/specs/auth/spec.md", p.read("openspec/specs/auth/spec.md") + "edited\n");
         p.write("openspec/specs/billing/spec.md", "my own billing text\n");
       },
       "billing, auth"},
  };
  for (const auto& c : cases) {
    Project p;
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-09-03").ok()) << c.what;
    c.change_since(p);
    auto before = tree_of(p.root);
    auto r = unarchive_change(p.root, "2025-09-03-add-2fa");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(),
              "Cannot unarchive '2025-09-03-add-2fa': these main specs changed since the archive: " + c.changed)
        << c.what;
    EXPECT_EQ(tree_of(p.root), before) << c.what;
  }

  // Undone newest first, both archives come back off cleanly.
  Project p;
  auto original = tree_of(p.specs());
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-09-03").ok());
  p.write("openspec/changes/add-recovery/specs/auth/spec.md", kAuthDeltaY);
  ASSERT_TRUE(archive_change_full(p.root, "add-recovery", false, false, "2025-09-04").ok());
  ASSERT_TRUE(unarchive_change(p.root, "2025-09-04-add-recovery").ok());
  ASSERT_TRUE(unarchive_change(p.root, "2025-09-03-add-2fa").ok());
  EXPECT_EQ(tree_of(p.specs()), original);

  // A snapshot without its journal (one this app did not finish writing) restores and removes
  // nothing: the first unarchive sets it aside and says so, moving nothing; the next brings the
  // change back and the specs stay.
  Project old;
  ASSERT_TRUE(archive_change_full(old.root, "add-2fa", false, false, "2025-09-03").ok());
  ASSERT_TRUE(stdfs::remove(old.snapshot("2025-09-03-add-2fa") + "/journal.json"));
  old.write("openspec/specs/auth/spec.md", "edited after the archive\n");
  auto specs = tree_of(old.specs());
  auto told = unarchive_change(old.root, "2025-09-03-add-2fa");
  ASSERT_FALSE(told.ok());
  EXPECT_TRUE(text::starts_with(told.error(), "Nothing was unarchived: " + old.snapshot("2025-09-03-add-2fa") +
                                                  " is no snapshot this app finished writing (it has no journal.json)"))
      << told.error();
  EXPECT_TRUE(old.exists("openspec/changes/archive/2025-09-03-add-2fa"));
  ASSERT_TRUE(unarchive_change(old.root, "2025-09-03-add-2fa").ok());
  EXPECT_EQ(tree_of(old.specs()), specs);
  EXPECT_TRUE(old.exists("openspec/changes/add-2fa/proposal.md"));
  EXPECT_TRUE(old.exists(".veltrix/set-aside/unrecognised/2025-09-03-add-2fa/specs/auth/spec.md"));
}

TEST(ArchiveSafety, AnUnreadableMainSpecIsWarnedAboutAndNeverReplaced) {
  Project p;
  p.write("openspec/specs/auth/spec.md", std::string(kAuthSpec) + "\xFF\xFE\n");
  auto preview = preview_archive(p.root, "add-2fa");
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(preview->warnings,
            std::vector<std::string>{"auth: Failed to read main spec: stream did not contain valid UTF-8"});
  EXPECT_TRUE(preview->spec_updates[0].exists);

  auto before = tree_of(p.root);
  auto r = archive_change_full(p.root, "add-2fa", false, true, "2025-09-05");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read main spec for auth: stream did not contain valid UTF-8");
  EXPECT_EQ(tree_of(p.root), before);
  EXPECT_FALSE(p.exists(".veltrix"));
}

TEST(ArchivePreview, WarnsOfBlocksThatMatchNoRequirement) {
  struct Case {
    std::string delta;
    std::string warning;
  };
  const Case cases[] = {
      {"## MODIFIED Requirements\n### Requirement: Passkey\nUsers SHALL use keys.\n",
       "auth: MODIFIED requirement 'Passkey' not found in the main spec; it changes nothing"},
      {"## REMOVED Requirements\n### Requirement: Passkey\n",
       "auth: REMOVED requirement 'Passkey' not found in the main spec; it changes nothing"},
      {"## RENAMED Requirements\nFROM: `### Requirement: Passkey`\nTO: `### Requirement: Key`\n",
       "auth: RENAMED requirement 'Passkey' not found in the main spec; it changes nothing"},
  };
  for (const auto& c : cases) {
    Project p;
    p.write("openspec/changes/add-2fa/specs/auth/spec.md", c.delta);
    auto preview = preview_archive(p.root, "add-2fa");
    ASSERT_TRUE(preview.ok()) << c.delta << preview.error();
    EXPECT_EQ(preview->warnings, std::vector<std::string>{c.warning}) << c.delta;
    EXPECT_EQ(preview->spec_updates[0].to_json().dump(),
              R"({"capability":"auth","exists":true,"added":0,"modified":0,"removed":0,"renamed":0})");
  }
  // A rename followed by a change of the new name matches: no "not found" warning, only that
  // the new text leaves out the main spec's scenario.
  Project p;
  p.write("openspec/changes/add-2fa/specs/auth/spec.md",
          "## RENAMED Requirements\nFROM: `### Requirement: Password sign-in`\nTO: `### Requirement: Sign-in`\n\n"
          "## MODIFIED Requirements\n### Requirement: Sign-in\nUsers SHALL sign in.\n");
  EXPECT_EQ(
      preview_archive(p.root, "add-2fa")->warnings,
      std::vector<std::string>{"auth: MODIFIED requirement 'Sign-in' drops scenario(s) 'Ok' that the main spec has"});
}

// A folder on another file system for the archive to move into, when the machine has one.
std::optional<std::string> other_file_system_folder(const std::string& near) {
  struct stat a {
  }, b{};
  if (::stat(near.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
  char tmpl[] = "/dev/shm/veltrix-archive-XXXXXX";
  if (!::mkdtemp(tmpl)) return std::nullopt;
  return std::string(tmpl);
}

TEST(ArchiveSafety, MovingAcrossFileSystemsCopiesLinksSkipsFifosAndCleansUpAFailedCopy) {
  Project p;
  auto elsewhere = other_file_system_folder(p.root);
  if (!elsewhere) GTEST_SKIP() << "no second file system";
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      stdfs::remove_all(dir, ec);
    }
  } cleanup{*elsewhere};
  // An archive folder linked out of the project is refused before anything moves; the move
  // itself is driven directly, as archiving does once its checks pass.
  stdfs::remove_all(p.path("openspec/changes/archive"));
  stdfs::create_directory_symlink(*elsewhere, p.path("openspec/changes/archive"));
  auto refused = archive_change_full(p.root, "add-2fa", false, false, "2025-09-06");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(text::starts_with(refused.error(), "Refusing to change ")) << refused.error();
  EXPECT_TRUE(p.exists("openspec/changes/add-2fa"));
  stdfs::create_directory_symlink(p.path("src"), p.path("openspec/changes/add-2fa/source-link"));
  ASSERT_EQ(::mkfifo(p.path("openspec/changes/add-2fa/pipe").c_str(), 0644), 0);

  // A disk that fills up half-way through the copy (the third change after the rename and the
  // copy's own folder) makes the copy fail.
  auto specs = tree_of(p.specs());
  auto change = tree_of(p.path("openspec/changes/add-2fa"));
  std::string archived = *elsewhere + "/2025-09-06-add-2fa";
  fs::fault::fail_at(5, ENOSPC);
  auto failed = move_directory(p.path("openspec/changes/add-2fa"), archived);
  fs::fault::fail_at(0, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(text::starts_with(failed.error(), "Failed to c")) << failed.error();
  EXPECT_NE(failed.error().find("No space left on device (os error 28) (moving " + p.path("openspec/changes/add-2fa") +
                                " to " + archived + ")"),
            std::string::npos)
      << failed.error();
  EXPECT_TRUE(stdfs::is_empty(*elsewhere)) << "the partial copy is removed";
  EXPECT_EQ(tree_of(p.specs()), specs);
  EXPECT_EQ(tree_of(p.path("openspec/changes/add-2fa")), change);
  EXPECT_FALSE(stdfs::exists(p.snapshot("2025-09-06-add-2fa")));

  auto r = move_directory(p.path("openspec/changes/add-2fa"), archived);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(stdfs::is_symlink(archived + "/source-link"));
  EXPECT_EQ(stdfs::read_symlink(archived + "/source-link"), p.path("src"));
  EXPECT_FALSE(stdfs::exists(archived + "/pipe"));
  EXPECT_EQ(veltrix::testing::read_file(archived + "/proposal.md"), "# 2FA\n");
  EXPECT_FALSE(p.exists("openspec/changes/add-2fa"));
}

TEST(ArchiveSafety, AFailedUnarchiveMoveKeepsTheMergeAndTheSnapshot) {
  Project p;
  auto original = tree_of(p.specs());
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-09-07").ok());
  auto merged = tree_of(p.specs());
  auto snapshot = tree_of(p.snapshot("2025-09-07-add-2fa"));
  {
    Unwritable locked(p.path("openspec/changes"));
    if (!locked.ok()) GTEST_SKIP() << "cannot make a folder refuse writes here";
    auto r = unarchive_change(p.root, "2025-09-07-add-2fa");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(p.path("openspec/changes/add-2fa")), std::string::npos) << r.error();
    EXPECT_EQ(tree_of(p.specs()), merged);
    EXPECT_EQ(tree_of(p.snapshot("2025-09-07-add-2fa")), snapshot);
    EXPECT_TRUE(can_unarchive(p.root, "2025-09-07-add-2fa"));
  }
  ASSERT_TRUE(unarchive_change(p.root, "2025-09-07-add-2fa").ok());
  EXPECT_EQ(tree_of(p.specs()), original);
}

TEST(ArchiveSafety, TraceBlocksListTheProjectsOwnPathsUnquoted) {
  Project p("proj");
  p.t.write("repo/other/outside.ts", "outside\n");
  p.write("src/café.ts", "new\n");
  p.write("openspec/specs/notes/spec.md", "# untracked spec\n");
  git(p.t.path("repo"), {"add", "-A", "other", "proj/src"});
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-09-08").ok());
  auto traces = get_spec_traces(p.specs() + "/auth");
  ASSERT_TRUE(traces.ok());
  ASSERT_FALSE(traces->empty());
  for (const auto& info : *traces) {
    ASSERT_EQ(info.traces.size(), 1u);
    EXPECT_EQ(info.traces[0].code, (std::vector<std::string>{"src/café.ts", "src/login.ts"})) << info.requirement;
    EXPECT_EQ(info.traces[0].tests, std::vector<std::string>{"tests/login.test.ts"});
  }
}

TEST(ArchiveSafety, RoundTripInASubFolderProjectWithNonAsciiNamesAndExtraFiles) {
  Project p("nested/proj");
  p.write("src/naïve façade.ts", "x\n");
  p.write("openspec/specs/billing/notes.md", "kept\n");
  p.write("openspec/specs/billing/design/diagram.md", "boxes\n");
  p.write("openspec/specs/untouched/spec.md", "# untouched\n");
  auto before = tree_of(p.specs());
  auto archived = archive_change_full(p.root, "add-2fa", false, false, "2025-09-09");
  ASSERT_TRUE(archived.ok()) << archived.error();
  EXPECT_NE(p.read("openspec/specs/auth/spec.md").find("  - src/naïve façade.ts\n"), std::string::npos);
  ASSERT_TRUE(unarchive_change(p.root, "2025-09-09-add-2fa").ok());
  EXPECT_EQ(tree_of(p.specs()), before);
  EXPECT_FALSE(stdfs::exists(p.snapshot("2025-09-09-add-2fa")));
}

// Stops an archive of the fixture's change, in a child the disk door ends, at the last change
// before its move: every spec is written and the change is still active. The child finds no git
// (its trace blocks list no paths): what is checked is what the next archive makes of the stop,
// and starting git at every stop would be most of this test's time.
void stop_before_the_move(const Project& p, const std::string& date) {
  auto run = [&](uint64_t n) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("PATH", "", 1);
      fs::fault::crash_at(n);
      (void)archive_change_full(p.root, "add-2fa", false, false, date);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == fs::fault::kCrashExitCode;
  };
  // Each stop before the move changes nothing that a later stop would not change too, so the
  // stops are taken one after another on the same project, each rolled forward to the next.
  for (uint64_t n = 1; run(n); ++n) {
    if (p.exists("openspec/changes/add-2fa") && p.exists("openspec/specs/billing/spec.md")) return;
  }
  FAIL() << "the archive never stopped before its move";
}

TEST(ArchiveSafety, AnInterruptedArchiveIsRolledBackBeforeTheNextOne) {
  // Retried on the same day or a later one, the archive starts from the original texts.
  for (const std::string date : {"2025-09-10", "2025-09-11"}) {
    Project q;
    auto original = tree_of(q.specs());
    ASSERT_TRUE(archive_change_full(q.root, "add-2fa", false, false, "2025-09-10").ok());
    auto merged = tree_of(q.specs());
    ASSERT_TRUE(unarchive_change(q.root, "2025-09-10-add-2fa").ok());
    stop_before_the_move(q, "2025-09-10");
    auto r = archive_change_full(q.root, "add-2fa", false, false, date);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->warnings.empty()) << date;
    auto expected = merged;
    for (auto& [path, bytes] : expected) bytes = text::replace_all(bytes, "updated: 2025-09-10", "updated: " + date);
    EXPECT_EQ(tree_of(q.specs()), expected) << date;
    EXPECT_EQ(q.read(".veltrix/snapshots/" + date + "-add-2fa/specs/auth/spec.md"), kAuthSpec) << date;
    if (date != "2025-09-10") {
      EXPECT_FALSE(stdfs::exists(q.snapshot("2025-09-10-add-2fa")));
    }
    ASSERT_TRUE(unarchive_change(q.root, date + "-add-2fa").ok());
    EXPECT_EQ(tree_of(q.specs()), original) << date;
  }

  Project p;
  stop_before_the_move(p, "2025-09-10");
  auto merged = tree_of(p.specs());
  // A rollback that cannot write keeps the only copy of the originals aside, says so, and the
  // archive goes ahead.
  {
    Unwritable locked(p.path("openspec/specs/auth"));
    if (!locked.ok()) GTEST_SKIP() << "cannot make a folder refuse writes here";
    auto r = archive_change_full(p.root, "add-2fa", true, false, "2025-09-10");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->warnings.size(), 1u);
    std::string aside = p.path(".veltrix/set-aside/not-undone/2025-09-10-add-2fa");
    EXPECT_TRUE(text::starts_with(r->warnings[0],
                                  "The interrupted archive '2025-09-10-add-2fa' was undone, but these "
                                  "files were changed since and are kept as they are: auth ("))
        << r->warnings[0];
    EXPECT_TRUE(r->warnings[0].ends_with("; its journal and snapshot are set aside in " + aside)) << r->warnings[0];
    EXPECT_EQ(veltrix::testing::read_file(aside + "/specs/auth/spec.md"), kAuthSpec);
    EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), merged.at("auth/spec.md"));
    EXPECT_FALSE(p.exists("openspec/specs/billing"));
    ASSERT_TRUE(unarchive_change(p.root, "2025-09-10-add-2fa").ok());
  }
  // Edited since the interruption: kept, named, and nothing blocks the project.
  Project e;
  stop_before_the_move(e, "2025-09-10");
  e.write("openspec/specs/billing/spec.md", "typed after the crash\n");
  auto r = archive_change_full(e.root, "add-2fa", false, false, "2025-09-12");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0],
            "The interrupted archive '2025-09-10-add-2fa' was undone, but these files were changed since and are kept "
            "as they are: billing; its journal and snapshot are set aside in " +
                e.path(".veltrix/set-aside/not-undone/2025-09-10-add-2fa"));
  EXPECT_EQ(e.read("openspec/specs/auth/spec.md").find("Two-factor") == std::string::npos, false);
  EXPECT_TRUE(e.exists(".veltrix/set-aside/not-undone/2025-09-10-add-2fa/journal.json"));
}

}  // namespace
}  // namespace veltrix::commands::project
