// Archiving, its preview, unarchiving and deleting, on real git repositories in temp folders.
// The user's main specs must come out of every failure byte for byte as they went in.
#include "commands/project/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "commands/project/archive_fixture.h"
#include "commands/project/deltas.h"
#include "util/json.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using testing::kAuthSpec;
using testing::kDuplicateDelta;
using testing::Project;
using veltrix::testing::tree_of;
namespace stdfs = std::filesystem;

// The billing delta repeats one requirement under ADDED. The preview reports this as a warning
// rather than failing. Comparing the whole project tree before and after proves the preview writes
// nothing, not even outside the specs.
TEST(ArchivePreview, ListsEachDeltaWithMergeCountsAndWritesNothing) {
  Project p;
  p.t.write("p/openspec/changes/add-2fa/specs/billing/spec.md", kDuplicateDelta);
  auto before = tree_of(p.root);
  auto preview = preview_archive(p.root, "add-2fa");
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(
      preview->to_json().dump(),
      R"({"change_id":"add-2fa","spec_updates":[)"
      R"({"capability":"auth","exists":true,"added":1,"modified":1,"removed":0,"renamed":0},)"
      R"({"capability":"billing","exists":false,"added":1,"modified":0,"removed":0,"renamed":0}],)"
      R"("incomplete_tasks":3,"warnings":["billing: Duplicate requirement 'A' in ADDED section"],"has_delta_specs":true,)"
      R"("unapplied":[]})");
  EXPECT_EQ(tree_of(p.root), before);

  // With no ADDED, MODIFIED, REMOVED or RENAMED section in auth's delta, the preview turns into an
  // error, and the exact message is compared.
  p.t.write("p/openspec/changes/add-2fa/specs/auth/spec.md", "no sections here\n");
  auto broken = preview_archive(p.root, "add-2fa");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(
      broken.error(),
      "Failed to parse delta spec: Invalid format: Delta spec must contain at least one operation (ADDED, MODIFIED, "
      "REMOVED, or RENAMED)");
}

TEST(Archive, MergesTicksStampsSnapshotsAndMoves) {
  Project p;
  // The start record holds the commit HEAD pointed at, trimmed of git's trailing newline and
  // written back with exactly one; the archive reads this record's text and hands it to git.
  auto head = process::run({"git", "rev-parse", "HEAD"}, {.cwd = p.root});
  p.t.write("p/.veltrix/changes/add-2fa.started", std::string(text::trim(head->out)) + "\n");
  // Passing the date keeps the archived id predictable; the third argument set to true is what the
  // spec-skipping test below uses, so here the specs are merged.
  auto r = archive_change_full(p.root, "add-2fa", false, true, "2025-01-31");
  ASSERT_TRUE(r.ok()) << r.error();
  // The totals add up the deltas of both capabilities: one added requirement in auth plus one in
  // billing makes total_added 2.
  EXPECT_EQ(r->to_json().dump(),
            R"({"archived_id":"2025-01-31-add-2fa","applied_specs":["auth","billing"],"snapshot_created":true,)"
            R"("total_added":2,"total_modified":1,"total_removed":0,"total_renamed":0})");

  EXPECT_FALSE(p.t.exists("p/openspec/changes/add-2fa"));
  // The archived tasks file is compared whole, covering three different list markers, a nested
  // item and a marker that sits in the middle of a line.
  EXPECT_EQ(p.t.read("p/openspec/changes/archive/2025-01-31-add-2fa/tasks.md"),
            "- [x] a\n* [x] b\n+ [ ] c\n  - [x] d\ntext - [x] inside\n- [x] done\n");
  // The snapshot keeps auth's spec as it was before the merge, and created_specs.json names
  // billing, which did not exist before, so the snapshot holds both what was changed and what was
  // new.
  EXPECT_EQ(p.t.read("p/.veltrix/snapshots/2025-01-31-add-2fa/specs/auth/spec.md"), kAuthSpec);
  EXPECT_EQ(p.t.read("p/.veltrix/snapshots/2025-01-31-add-2fa/created_specs.json"), R"(["billing"])");
  // Archiving removes the start record and makes sure .veltrix/ is listed in the project's
  // .gitignore.
  EXPECT_FALSE(p.t.exists("p/.veltrix/changes/add-2fa.started"));
  EXPECT_NE(p.t.read("p/.gitignore").find(".veltrix/"), std::string::npos);

  std::string auth = p.t.read("p/openspec/specs/auth/spec.md");
  // Each of auth's two requirements must carry exactly one trace whose source is the change id,
  // whose updated field is the archive date, and whose code and tests lists name the fixture's
  // login source and test file.
  auto traces = get_spec_traces(p.specs() + "/auth");
  ASSERT_TRUE(traces.ok());
  ASSERT_EQ(traces->size(), 2u) << auth;
  for (const auto& info : *traces) {
    ASSERT_EQ(info.traces.size(), 1u);
    EXPECT_EQ(info.traces[0].source, "add-2fa");
    EXPECT_EQ(info.traces[0].updated, "2025-01-31");
    EXPECT_EQ(info.traces[0].code, std::vector<std::string>{"src/login.ts"});
    EXPECT_EQ(info.traces[0].tests, std::vector<std::string>{"tests/login.test.ts"});
  }
  // Files under openspec/ that the change touched must not be listed as code in any trace.
  EXPECT_EQ(auth.find("openspec/"), std::string::npos) << "spec paths are not code of the change";
  EXPECT_TRUE(p.t.exists("p/openspec/specs/billing/spec.md"));
}

TEST(Archive, ArchiveThenUnarchiveRestoresTheSpecsByteForByte) {
  Project p;
  // Specs the merge rewrites in its own form: CRLF lines, no final newline, non-ASCII text and
  // an existing trace block.
  std::string tricky =
      "# auth 規格\r\n\r\n## Requirements\r\n### Requirement: Password sign-in\r\nÜsers SHALL sign in.\r\n\r\n"
      "<!-- @trace\r\nsource: older\r\nupdated: 2024-01-01\r\ncode:\r\n  - a.ts\r\n-->";
  p.t.write("p/openspec/specs/auth/spec.md", tricky);
  p.t.write("p/openspec/specs/untouched/spec.md", "# untouched\n");
  // Only the specs folder is compared; the untouched capability checks that a spec the change
  // never named also comes back the same.
  auto before = tree_of(p.specs());
  auto archived = archive_change_full(p.root, "add-2fa", false, false, "2025-02-01");
  ASSERT_TRUE(archived.ok()) << archived.error();
  // The merge must really have rewritten something, or the byte-for-byte restore below would prove
  // nothing.
  EXPECT_NE(tree_of(p.specs()), before);
  EXPECT_TRUE(can_unarchive(p.root, "2025-02-01-add-2fa"));

  // Unarchive answers the restored change id. It puts auth back with its CRLF lines and missing
  // final newline, removes billing because the archive created it, deletes the snapshot and
  // restores the change folder. With the snapshot gone, can_unarchive answers false.
  auto restored = unarchive_change(p.root, "2025-02-01-add-2fa");
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*restored, "add-2fa");
  EXPECT_EQ(tree_of(p.specs()), before);
  EXPECT_FALSE(p.t.exists("p/openspec/specs/billing"));
  EXPECT_FALSE(p.t.exists("p/.veltrix/snapshots/2025-02-01-add-2fa"));
  EXPECT_TRUE(p.t.exists("p/openspec/changes/add-2fa/specs/auth/spec.md"));
  EXPECT_FALSE(can_unarchive(p.root, "2025-02-01-add-2fa"));
}

// Each case builds a fresh project and sets up exactly one failure. It then checks the error text,
// that the specs tree is unchanged, that no snapshot folder is left, and that the change folder is
// still in place.
TEST(Archive, EveryFailureLeavesTheSpecsAsTheyWereAndNoSnapshot) {
  struct Case {
    const char* what;
    std::function<void(Project&)> arrange;
    std::string error;
  };
  // The cases cover a taken archive name, a validation refusal, a parse failure in the second
  // delta, an unreadable delta, and a write failure after auth was already written, which the
  // unchanged tree shows was put back.
  const Case cases[] = {
      {"same-day collision", [](Project& p) { p.t.mkdir("p/openspec/changes/archive/2025-03-01-add-2fa"); },
       "Archived change '2025-03-01-add-2fa' already exists"},
      {"validation refusal",
       [](Project& p) { p.t.write("p/openspec/changes/add-2fa/specs/billing/spec.md", kDuplicateDelta); },
       "Validation failed for billing: [DuplicateInSection { name: \"A\", section: \"ADDED\" }]"},
      {"parse failure of a later delta",
       [](Project& p) { p.t.write("p/openspec/changes/add-2fa/specs/billing/spec.md", "prose only\n"); },
       "Failed to parse delta spec: Invalid format: Delta spec must contain at least one operation (ADDED, MODIFIED, "
       "REMOVED, or RENAMED)"},
      {"write failure half-way",
       [](Project& p) {
         // auth is written first; billing's folder cannot be made where a file stands.
         p.t.write("p/openspec/specs/billing", "a file in the way");
       },
       "File exists (os error 17)"},
      {"unreadable delta", [](Project& p) { p.t.write("p/openspec/changes/add-2fa/specs/billing/spec.md", "\xFF"); },
       "Failed to read delta spec: stream did not contain valid UTF-8"},
  };
  // A new Project per case keeps one case's leftovers from affecting the next.
  for (const auto& c : cases) {
    Project p;
    c.arrange(p);
    auto before = tree_of(p.specs());
    auto r = archive_change_full(p.root, "add-2fa", false, true, "2025-03-01");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(tree_of(p.specs()), before) << c.what;
    EXPECT_FALSE(p.t.exists("p/.veltrix/snapshots/2025-03-01-add-2fa")) << c.what;
    EXPECT_TRUE(p.t.exists("p/openspec/changes/add-2fa/proposal.md")) << c.what;
  }
}

// With spec skipping on, the specs, snapshots and .gitignore are never touched, and unarchiving
// still returns the change id and leaves the specs as they were.
TEST(Archive, SkippingSpecsOrHavingNoneMovesOnlyTheFolder) {
  Project p;
  auto before = tree_of(p.specs());
  auto r = archive_change_full(p.root, "add-2fa", true, false, "2025-04-01");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->snapshot_created);
  EXPECT_TRUE(r->applied_specs.empty());
  EXPECT_EQ(tree_of(p.specs()), before);
  EXPECT_FALSE(p.t.exists("p/.veltrix/snapshots"));
  EXPECT_FALSE(p.t.exists("p/.gitignore"));
  EXPECT_EQ(*unarchive_change(p.root, "2025-04-01-add-2fa"), "add-2fa");
  EXPECT_EQ(tree_of(p.specs()), before);
}

// A snapshot folder already under the same archived id is cleared rather than merged into: the
// other capability's backup is gone and created_specs.json is rewritten to name billing instead of
// auth.
TEST(Archive, AStaleSnapshotOfTheSameNameIsReplaced) {
  Project p;
  p.t.write("p/.veltrix/snapshots/2025-05-01-add-2fa/specs/other/spec.md", "an older archive's backup");
  p.t.write("p/.veltrix/snapshots/2025-05-01-add-2fa/created_specs.json", R"(["auth"])");
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-05-01").ok());
  EXPECT_FALSE(p.t.exists("p/.veltrix/snapshots/2025-05-01-add-2fa/specs/other"));
  EXPECT_EQ(p.t.read("p/.veltrix/snapshots/2025-05-01-add-2fa/created_specs.json"), R"(["billing"])");
}

// The start record's text begins with two hyphens and names a file path. Archiving must still
// succeed and that file must never appear, showing the text was not taken as an option of git.
TEST(Archive, ACraftedStartRecordNeverReachesGitAsAnOption) {
  Project p;
  std::string victim = p.t.path("written-by-git");
  p.t.write("p/.veltrix/changes/add-2fa.started", "--output=" + victim);
  auto r = archive_change_full(p.root, "add-2fa", false, false, "2025-06-01");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(stdfs::exists(victim));
  // The work-tree queries still count.
  EXPECT_NE(p.t.read("p/openspec/specs/auth/spec.md").find("src/login.ts"), std::string::npos);
}

// Each id is empty, a dot form, absolute, contains a slash or holds a NUL byte. Every command must
// answer with its own not-found message, can_unarchive must say false, and the whole project tree
// must stay byte for byte the same.
TEST(Ids, PathLikeIdsTouchNothingAndAnswerNotFound) {
  Project p;
  p.t.write("p/openspec/keep.md", "keep");
  auto before = tree_of(p.root);
  // Passing the length 3 keeps the embedded NUL; a plain literal would end the string at it.
  for (const std::string& id :
       std::vector<std::string>{"", ".", "..", "/x", "a/b", "../openspec", std::string("a\0b", 3)}) {
    EXPECT_EQ(delete_change(p.root, id).error(), "Change '" + id + "' not found") << id;
    EXPECT_EQ(delete_archived(p.root, id).error(), "Archived item '" + id + "' not found") << id;
    EXPECT_EQ(archive_change_full(p.root, id, false, false, "2025-07-01").error(),
              "Change '" + id + "' does not exist");
    EXPECT_EQ(preview_archive(p.root, id).error(), "Change '" + id + "' does not exist");
    EXPECT_EQ(unarchive_change(p.root, id).error(), "Archived change '" + id + "' does not exist");
    EXPECT_FALSE(can_unarchive(p.root, id));
  }
  // The archive folder lives inside changes, so its name is refused outright rather than deleted
  // as a change.
  EXPECT_EQ(delete_change(p.root, "archive").error(), "Cannot delete the archive directory");
  EXPECT_EQ(tree_of(p.root), before);
}

TEST(Unarchive, RefusesATakenIdAndIgnoresAPlantedCreatedSpecsList) {
  Project p;
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-08-01").ok());
  // A folder already at the restored id blocks unarchive, while can_unarchive still answers true
  // because the snapshot is intact.
  p.t.mkdir("p/openspec/changes/add-2fa");
  EXPECT_EQ(unarchive_change(p.root, "2025-08-01-add-2fa").error(),
            "Change 'add-2fa' already exists. Please rename or delete it first.");
  EXPECT_TRUE(can_unarchive(p.root, "2025-08-01-add-2fa"));
  // std::filesystem::remove only removes an empty directory, which this one is, having just been
  // made.
  stdfs::remove(p.t.path("p/openspec/changes/add-2fa"));

  // The journal, not a list anyone can write, says what the archive created: a planted or
  // damaged list removes nothing, whatever it names.
  p.t.write("p/outside/spec.md", "not the project's\n");
  auto specs = tree_of(p.specs());
  // The planted lists name a path out of the project, a nested name, a non-array and a non-string
  // entry.
  for (const std::string& bad :
       std::vector<std::string>{R"(["../../../outside"])", R"(["ok","a/b"])", R"({"x":1})", R"([1])"}) {
    p.t.write("p/.veltrix/snapshots/2025-08-01-add-2fa/created_specs.json", bad);
    p.t.write("p/.veltrix/snapshots/2025-08-01-add-2fa/journal.json", "{}");
    // Set aside and named first, then unarchived without it.
    EXPECT_FALSE(unarchive_change(p.root, "2025-08-01-add-2fa").ok()) << bad;
    auto r = unarchive_change(p.root, "2025-08-01-add-2fa");
    ASSERT_TRUE(r.ok()) << bad << ": " << r.error();
    // Neither the project's specs nor the file outside the project may change, whatever the
    // planted list names.
    EXPECT_EQ(tree_of(p.specs()), specs) << bad;
    EXPECT_EQ(p.t.read("p/outside/spec.md"), "not the project's\n");
    // Re-archiving with spec skipping gives the next iteration an archived change under the same
    // id.
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", true, false, "2025-08-01").ok()) << bad;
  }
}

// delete_change refuses a plain file and a missing id, and removes both the change folder and its
// start record; delete_archived removes only the archive folder, so the snapshot outlives it.
TEST(Delete, RemovesTheFolderAndItsRecordButLeavesSnapshots) {
  Project p;
  p.t.write("p/.veltrix/changes/add-2fa.started", "abc");
  p.t.write("p/openspec/changes/plain-file", "x");
  EXPECT_EQ(delete_change(p.root, "plain-file").error(), "'plain-file' is not a directory");
  EXPECT_EQ(delete_change(p.root, "missing").error(), "Change 'missing' not found");
  ASSERT_TRUE(delete_change(p.root, "add-2fa").ok());
  EXPECT_FALSE(p.t.exists("p/openspec/changes/add-2fa"));
  EXPECT_FALSE(p.t.exists("p/.veltrix/changes/add-2fa.started"));

  p.t.mkdir("p/openspec/changes/archive/2024-01-01-x");
  p.t.write("p/.veltrix/snapshots/2024-01-01-x/created_specs.json", "[]");
  EXPECT_EQ(delete_archived(p.root, "2024-01-02-y").error(), "Archived item '2024-01-02-y' not found");
  ASSERT_TRUE(delete_archived(p.root, "2024-01-01-x").ok());
  EXPECT_TRUE(p.t.exists("p/.veltrix/snapshots/2024-01-01-x/created_specs.json"));
}

// The change holds a directory symlink to a folder outside the project; deleting the change must
// not reach the file behind the link.
TEST(Delete, NeverFollowsALinkOutOfTheChange) {
  Project p;
  p.t.write("outside/precious.txt", "keep me");
  stdfs::create_directory_symlink(p.t.path("outside"), p.t.path("p/openspec/changes/add-2fa/link"));
  ASSERT_TRUE(delete_change(p.root, "add-2fa").ok());
  EXPECT_EQ(p.t.read("outside/precious.txt"), "keep me");
}

// The id is split at hyphens and the first three parts are dropped, and only the first three
// separators count, so a later double hyphen stays. With fewer than four parts the id comes back
// as it is, as with "notes" or "a-b-c". "a-b-c-" has an empty fourth part, so the result is empty.
TEST(RestoredId, DropsTheFirstThreeHyphenParts) {
  EXPECT_EQ(restored_change_id("2025-01-31-add-login"), "add-login");
  EXPECT_EQ(restored_change_id("2025-01-31-fix--typo"), "fix--typo");
  EXPECT_EQ(restored_change_id("notes"), "notes");
  EXPECT_EQ(restored_change_id("a-b-c"), "a-b-c");
  EXPECT_EQ(restored_change_id("a-b-c-"), "");
}

}  // namespace
}  // namespace veltrix::commands::project
