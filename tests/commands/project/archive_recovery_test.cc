// The ways a stopped or refused archive used to lose, overwrite or block a user's text, one
// fixture each: an unarchive stopped after its move, a copy across file systems stopped half-way,
// a recovery over edits made since, a project stuck on a half-merged spec, snapshots that came
// with the project, and half-done work after a refusal.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "commands/project/archive_journal.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using testing::kAuthDelta;
using testing::kAuthSpec;
using testing::kBillingDelta;
using veltrix::testing::TempTree;
using veltrix::testing::tree_of;
namespace stdfs = std::filesystem;

constexpr const char* kDate = "2025-11-01";
constexpr const char* kName = "2025-11-01-add-2fa";
constexpr const char* kTasks = "- [ ] a\n* [ ] b\n";
constexpr const char* kNotesDelta =
    "## ADDED Requirements\n### Requirement: Tag\nNotes SHALL take tags.\n\n#### Scenario: T\n- **WHEN** t\n- "
    "**THEN** f\n";

// A project (no git, so nothing is stamped) with the change "add-2fa" touching auth (existing)
// and billing (new), and a second change "other" touching notes.
struct Small {
  const TempTree& t;
  std::string root;
  Small(const TempTree& tree, const std::string& name) : t(tree), root(tree.path(name)) {
    write("openspec/specs/auth/spec.md", kAuthSpec);
    write("openspec/specs/notes/spec.md", "# notes\n\n## Requirements\n### Requirement: Keep\nNotes SHALL stay.\n");
    write("openspec/changes/add-2fa/proposal.md", "# 2FA\n");
    write("openspec/changes/add-2fa/tasks.md", kTasks);
    write("openspec/changes/add-2fa/notes/plan.md", "plan\n");
    write("openspec/changes/add-2fa/specs/auth/spec.md", kAuthDelta);
    write("openspec/changes/add-2fa/specs/billing/spec.md", kBillingDelta);
    write("openspec/changes/other/proposal.md", "# other\n");
    write("openspec/changes/other/specs/notes/spec.md", kNotesDelta);
  }
  std::string path(const std::string& rel) const { return root + "/" + rel; }
  void write(const std::string& rel, const std::string& bytes) const { veltrix::testing::write_file(path(rel), bytes); }
  std::string read(const std::string& rel) const { return veltrix::testing::read_file(path(rel)); }
  bool exists(const std::string& rel) const { return stdfs::exists(stdfs::symlink_status(path(rel))); }
};

// Runs `op` in a child that the disk door ends at its `n`th change; false when it completed.
bool stopped(uint64_t n, const std::function<void()>& op) {
  pid_t pid = ::fork();
  if (pid == 0) {
    fs::fault::crash_at(n);
    op();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == fs::fault::kCrashExitCode;
}

// For each stop of `op` in turn, on a fresh project prepared by `setup`, calls `check` with the
// project as the stop left it, until `op` completes. Answers how many stops there were.
int for_each_stop(const TempTree& t, const std::function<void(Small&)>& setup,
                  const std::function<void(const Small&)>& op, const std::function<void(Small&, uint64_t)>& check) {
  // The project is no git repository: git would have nothing to tell its archives.
  veltrix::testing::ScopedPath no_git("");
  for (uint64_t n = 1;; ++n) {
    Small p(t, "p" + std::to_string(n));
    setup(p);
    if (!stopped(n, [&] { op(p); })) return static_cast<int>(n - 1);
    check(p, n);
    stdfs::remove_all(p.root);
  }
}

bool temp_files_below(const std::string& root) {
  for (const auto& [rel, bytes] : tree_of(root))
    if (rel.find(".tmp-") != std::string::npos) return true;
  return false;
}

void archive_ok(const Small& p, const std::string& id, bool skip_specs = false) {
  auto r = archive_change_full(p.root, id, skip_specs, true, kDate);
  ASSERT_TRUE(r.ok()) << r.error();
}

TEST(ArchiveRecovery, AnUnarchiveStoppedAfterItsMoveIsFinishedAndTheOriginalsComeBack) {
  TempTree t{TempTree::InMemory{}};
  int cases = 0;
  for_each_stop(
      t, [](Small& p) { archive_ok(p, "add-2fa"); }, [](const Small& p) { (void)unarchive_change(p.root, kName); },
      [&](Small& p, uint64_t n) {
        // The change is active again while the merge is still in the main specs.
        if (p.exists(std::string("openspec/changes/archive/") + kName) || !p.exists("openspec/changes/add-2fa") ||
            p.read("openspec/specs/auth/spec.md") == kAuthSpec)
          return;
        ++cases;
        auto again = unarchive_change(p.root, kName);
        EXPECT_FALSE(again.ok()) << n;
        EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), kAuthSpec) << n;
        EXPECT_FALSE(p.exists("openspec/specs/billing")) << n;
        EXPECT_FALSE(temp_files_below(p.path("openspec/specs"))) << n;
        // Archiving again the same day and unarchiving gives the originals back once more.
        archive_ok(p, "add-2fa");
        ASSERT_TRUE(unarchive_change(p.root, kName).ok()) << n;
        EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), kAuthSpec) << n;
      });
  EXPECT_GT(cases, 0);
}

// Runs `body` in a child with a private mount namespace and a tmpfs over the project's archive
// folder; answers its failures, or "skip" when this machine allows none.
std::vector<std::string> across_file_systems(const std::function<std::vector<std::string>()>& body,
                                             const std::string& report) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream out(report);
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      out << "skip\n";
      ::_exit(0);
    }
    for (const auto& f : body()) out << f << "\n";
    out << "end\n";
    out.close();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines == std::vector<std::string>{"skip"}) return lines;
  // A child that ended early (an assertion, a crash) has not checked everything.
  if (lines.empty() || lines.back() != "end") lines.push_back("the check ended early");
  else lines.pop_back();
  return lines;
}

TEST(ArchiveRecovery, ACopyAcrossFileSystemsStoppedHalfWayIsNeverTakenForTheArchive) {
  TempTree t{TempTree::InMemory{}};
  auto failures = across_file_systems(
      [&] {
        std::vector<std::string> out;
        int half_way = 0;
        auto mount_archive = [](Small& p) {
          stdfs::create_directories(p.path("openspec/changes/archive"));
          ::mount("tmpfs", p.path("openspec/changes/archive").c_str(), "tmpfs", 0, "size=4m");
        };
        Small ref(t, "template");
        auto change = tree_of(ref.path("openspec/changes/add-2fa"));
        change["tasks.md"] = "- [x] a\n* [x] b\n";
        for_each_stop(
            t, mount_archive, [](const Small& p) { (void)archive_change_full(p.root, "add-2fa", false, true, kDate); },
            [&](Small& p, uint64_t n) {
              std::string at = " (stop " + std::to_string(n) + ")";
              std::string target = std::string("openspec/changes/archive/") + kName;
              bool copying =
                  p.exists("openspec/changes/add-2fa") &&
                  (p.exists(target) || p.exists("openspec/changes/archive/." + std::string(kName) + ".moving"));
              if (copying) {
                ++half_way;
                auto r = archive_change_full(p.root, "add-2fa", false, true, kDate);
                if (!r.ok() && !p.exists(target)) out.push_back("retry failed: " + r.error() + at);
                if (tree_of(p.path(target)) != change) out.push_back("the archived change is incomplete" + at);
                if (p.exists("openspec/changes/add-2fa")) out.push_back("the change is still active" + at);
              }
              ::umount2(p.path("openspec/changes/archive").c_str(), MNT_DETACH);
            });
        if (half_way == 0) out.push_back("no stop fell inside the copy");
        return out;
      },
      t.path("report.txt"));
  if (failures == std::vector<std::string>{"skip"}) GTEST_SKIP() << "no second file system here";
  for (const auto& f : failures) ADD_FAILURE() << f;
}

TEST(ArchiveRecovery, RecoveryNeverOverwritesWhatTheUserTypedAfterTheStop) {
  TempTree t{TempTree::InMemory{}};
  const std::string typed = "\n### Requirement: Typed after the crash\nIt SHALL stay.\n";
  int stops = for_each_stop(
      t, [](Small&) {}, [](const Small& p) { (void)archive_change_full(p.root, "add-2fa", false, true, kDate); },
      [&](Small& p, uint64_t n) {
        std::string edited = p.read("openspec/specs/auth/spec.md") + typed;
        p.write("openspec/specs/auth/spec.md", edited);
        auto r = archive_change_full(p.root, "other", false, false, kDate);
        ASSERT_TRUE(r.ok()) << n << ": " << r.error();
        EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), edited) << n;
      });
  EXPECT_GT(stops, 5);
}

TEST(ArchiveRecovery, AHalfMergedSpecEditedSinceNeverBlocksTheProject) {
  TempTree t{TempTree::InMemory{}};
  int cases = 0;
  for_each_stop(
      t, [](Small&) {}, [](const Small& p) { (void)archive_change_full(p.root, "add-2fa", false, true, kDate); },
      [&](Small& p, uint64_t n) {
        if (p.read("openspec/specs/auth/spec.md") == kAuthSpec || !p.exists("openspec/changes/add-2fa")) return;
        ++cases;
        p.write("openspec/specs/auth/spec.md", "edited\n");
        auto first = archive_change_full(p.root, "other", false, false, kDate);
        ASSERT_TRUE(first.ok()) << n << ": " << first.error();
        ASSERT_EQ(first->warnings.size(), 1u) << n;
        const std::string& w = first->warnings[0];
        EXPECT_TRUE(text::starts_with(w, std::string("The interrupted archive '") + kName +
                                             "' was undone, but these files were changed since and are kept as they "
                                             "are: auth; its journal and snapshot are set aside in "))
            << w;
        std::string aside = w.substr(w.rfind(' ') + 1);
        EXPECT_TRUE(stdfs::exists(aside + "/journal.json")) << w;
        EXPECT_EQ(veltrix::testing::read_file(aside + "/specs/auth/spec.md"), kAuthSpec) << n;
        EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), "edited\n") << n;
        // Nothing is left to stop the next archive and unarchive.
        auto second = archive_change_full(p.root, "add-2fa", false, true, kDate);
        ASSERT_TRUE(second.ok()) << n << ": " << second.error();
        EXPECT_TRUE(second->warnings.empty()) << n;
        ASSERT_TRUE(unarchive_change(p.root, kName).ok()) << n;
        EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), "edited\n") << n;
      });
  EXPECT_GT(cases, 0);
}

TEST(ArchiveRecovery, SnapshotsThatCameWithTheProjectRestoreAndRemoveNothing) {
  TempTree t{TempTree::InMemory{}};
  {
    // A planted interrupted archive: the next archive, even with specs skipped, touches nothing.
    Small p(t, "planted");
    p.write(".veltrix/snapshots/2020-01-01-x/archive_in_progress", "x");
    p.write(".veltrix/snapshots/2020-01-01-x/created_specs.json", R"(["auth"])");
    p.write(".veltrix/snapshots/2020-01-01-x/specs/notes/spec.md", "planted\n");
    auto specs = tree_of(p.path("openspec/specs"));
    archive_ok(p, "other", true);
    EXPECT_EQ(tree_of(p.path("openspec/specs")), specs);
  }
  {
    // A planted list beside an archived change: its unarchive moves it back and nothing else.
    Small p(t, "beside");
    archive_ok(p, "add-2fa", true);
    p.write(std::string(".veltrix/snapshots/") + kName + "/created_specs.json", R"(["auth"])");
    p.write(std::string(".veltrix/snapshots/") + kName + "/specs/notes/spec.md", "planted\n");
    auto specs = tree_of(p.path("openspec/specs"));
    auto r = unarchive_change(p.root, kName);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(tree_of(p.path("openspec/specs")), specs);
    EXPECT_TRUE(p.exists("openspec/changes/add-2fa/proposal.md"));
    EXPECT_FALSE(p.exists(std::string(".veltrix/snapshots/") + kName));
  }
}

// A project left by an archive stopped after it wrote billing, as a fresh source to copy.
void stopped_after_billing(const TempTree& t, const std::string& name) {
  for (uint64_t n = 1;; ++n) {
    Small q(t, name);
    bool stop = stopped(n, [&] { (void)archive_change_full(q.root, "add-2fa", false, true, kDate); });
    ASSERT_TRUE(stop) << "no stop wrote billing";
    if (q.exists("openspec/specs/billing/spec.md")) return;
    stdfs::remove_all(q.root);
  }
}

TEST(ArchiveRecovery, ACopiedProjectKeepsItsUndoAndAForgedJournalRestoresNothing) {
  TempTree t{TempTree::InMemory{}};
  veltrix::testing::ScopedPath no_git("");
  // Every way a user copies a project gives every folder a new inode; the journal is still this
  // user's, so the copy's interrupted archive is undone as the original's would be.
  struct Copy {
    const char* how;
    std::vector<std::string> argv;
  };
  const std::string src = t.path("source"), dst = t.path("copy");
  for (const Copy& c : std::vector<Copy>{
           {"cp -a", {"/bin/cp", "-a", src, dst}},
           {"cp -r", {"/bin/cp", "-r", src, dst}},
           {"tar",
            {"/bin/sh", "-c",
             "/bin/mkdir '" + dst + "' && /bin/tar -C '" + src + "' -cf - . | /bin/tar -C '" + dst + "' -xf -"}},
       }) {
    stopped_after_billing(t, "source");
    std::string cmd;
    for (const auto& a : c.argv) cmd += "'" + text::replace_all(a, "'", "'\\''") + "' ";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.how;
    Small copy(t, "copy-view");
    copy.root = dst;
    auto w = journal::recover(confine::Disk(dst));
    EXPECT_TRUE(w.empty()) << c.how << ": " << (w.empty() ? "" : w[0]);
    EXPECT_EQ(copy.read("openspec/specs/auth/spec.md"), kAuthSpec) << c.how;
    EXPECT_FALSE(copy.exists("openspec/specs/billing")) << c.how;
    EXPECT_EQ(copy.read("openspec/changes/add-2fa/tasks.md"), kTasks) << c.how;
    EXPECT_FALSE(copy.exists(".veltrix/journal/archive/" + std::string(kName))) << c.how;
    stdfs::remove_all(src);
    stdfs::remove_all(dst);
  }

  // A journal whose seal does not match it (a digest edited so that recovery would write an
  // older text over a spec) or was made with another user's key restores and removes nothing.
  struct Forged {
    const char* what;
    std::function<void(const std::string& journal_file)> forge;
    const char* why;
  };
  for (const Forged& f : std::vector<Forged>{
           {"an edited digest",
            [](const std::string& file) {
              std::string text = veltrix::testing::read_file(file);
              size_t at = text.find("\"written\": \"") + 12;
              text[at] = text[at] == '0' ? '1' : '0';
              veltrix::testing::write_file(file, text);
            },
            "it is not sealed with this user's key"},
           {"the seal left out",
            [](const std::string& file) {
              std::string text = veltrix::testing::read_file(file);
              size_t at = text.find(",\n  \"seal\"");
              veltrix::testing::write_file(file, text.substr(0, at) + "\n}");
            },
            "it is not sealed"},
           {"another user's key",
            [&](const std::string&) { veltrix::testing::write_file(journal::key_path(), std::string(32, 'k')); },
            "it is not sealed with this user's key"},
       }) {
    std::string key = veltrix::testing::read_file(journal::key_path());
    stopped_after_billing(t, "source");
    Small p(t, "view");
    p.root = src;
    std::string folder = p.path(".veltrix/journal/archive/" + std::string(kName));
    f.forge(folder + "/journal.json");
    auto specs = tree_of(p.path("openspec/specs"));
    auto w = journal::recover(confine::Disk(src));
    EXPECT_EQ(tree_of(p.path("openspec/specs")), specs) << f.what;
    ASSERT_EQ(w.size(), 1u) << f.what;
    EXPECT_NE(w[0].find(std::string("is no journal this app finished writing (") + f.why + ")"), std::string::npos)
        << f.what << ": " << w[0];
    veltrix::testing::write_file(journal::key_path(), key);
    stdfs::remove_all(src);
  }
}

TEST(ArchiveRecovery, ARefusedOrStoppedArchiveLeavesNothingHalfDone) {
  TempTree t{TempTree::InMemory{}};
  {
    // A name the file system refuses: the tasks stay unticked.
    Small p(t, "long");
    std::string id(245, 'x');
    p.write("openspec/changes/" + id + "/tasks.md", kTasks);
    p.write("openspec/changes/" + id + "/specs/billing/spec.md", kBillingDelta);
    auto r = archive_change_full(p.root, id, false, true, kDate);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("File name too long (os error 36)"), std::string::npos) << r.error();
    EXPECT_EQ(p.read("openspec/changes/" + id + "/tasks.md"), kTasks);
    EXPECT_FALSE(p.exists("openspec/specs/billing"));
  }
  {
    // Stopped while writing a spec it creates: the rollback leaves no folder holding only a
    // temporary file.
    int cases = 0;
    for_each_stop(
        t, [](Small&) {}, [](const Small& p) { (void)archive_change_full(p.root, "add-2fa", false, true, kDate); },
        [&](Small& p, uint64_t n) {
          if (!p.exists("openspec/specs/billing") || p.exists("openspec/specs/billing/spec.md")) return;
          ++cases;
          EXPECT_TRUE(journal::recover(confine::Disk(p.root)).empty()) << n;
          EXPECT_FALSE(p.exists("openspec/specs/billing")) << n;
          EXPECT_EQ(p.read("openspec/changes/add-2fa/tasks.md"), kTasks) << n;
        });
    EXPECT_GT(cases, 0);
  }
  {
    // A merged spec no reader would take back is refused before anything is written.
    Small p(t, "big");
    std::string big = text::replace_all(
        kAuthSpec, "Sign-in.\n",
        "Sign-in.\n" + std::string(fs::kMaxReadBytes - std::string(kAuthSpec).size() - 20, 'x') + "\n");
    p.write("openspec/specs/auth/spec.md", big);
    auto r = archive_change_full(p.root, "add-2fa", false, true, kDate);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to write spec for auth: it would be larger than 64 MiB, which is never read back");
    EXPECT_EQ(p.read("openspec/changes/add-2fa/tasks.md"), kTasks);
    EXPECT_FALSE(p.exists("openspec/specs/billing"));
    EXPECT_FALSE(p.exists(".veltrix"));
    EXPECT_TRUE(p.read("openspec/specs/auth/spec.md") == big);
  }
}

// The four commands that run recovery first, each answering its error or its warnings, one per
// line, with `ok` saying which.
struct Answered {
  bool ok;
  std::string text;
};
struct Recovering {
  const char* name;
  std::function<void(const Small&)> setup;
  std::function<Answered(const Small&)> run;
};
Answered answered(const Status& s) { return {s.ok(), s.ok() ? "" : s.error()}; }
const std::vector<Recovering>& recovering_commands() {
  static const std::vector<Recovering> all{
      {"archive", [](const Small&) {},
       [](const Small& p) {
         auto r = archive_change_full(p.root, "add-2fa", false, true, kDate);
         if (!r.ok()) return Answered{false, r.error()};
         std::string text;
         for (const auto& w : r->warnings) text += w + "\n";
         return Answered{true, text};
       }},
      {"archive of a missing change", [](const Small&) {},
       [](const Small& p) {
         auto r = archive_change_full(p.root, "missing", false, true, kDate);
         return Answered{r.ok(), r.ok() ? "" : r.error()};
       }},
      {"archive of a name already archived",
       [](const Small& p) { p.write(std::string("openspec/changes/archive/") + kName + "/proposal.md", "# old\n"); },
       [](const Small& p) {
         auto r = archive_change_full(p.root, "add-2fa", false, true, kDate);
         return Answered{r.ok(), r.ok() ? "" : r.error()};
       }},
      {"unarchive", [](const Small& p) { archive_ok(p, "add-2fa"); },
       [](const Small& p) {
         auto r = unarchive_change(p.root, kName);
         return Answered{r.ok(), r.ok() ? "" : r.error()};
       }},
      {"delete a change", [](const Small&) {}, [](const Small& p) { return answered(delete_change(p.root, "other")); }},
      {"delete an archived change", [](const Small& p) { archive_ok(p, "add-2fa"); },
       [](const Small& p) { return answered(delete_archived(p.root, kName)); }},
  };
  return all;
}

// What recovery set aside or refused is in every answer, an error's too: with each disk call in
// turn failing (the set-aside's own calls among them), whatever the command answers names the
// planted entry.
TEST(ArchiveRecovery, WhatRecoverySetAsideIsInTheAnswerAlsoWhenTheCommandFails) {
  TempTree t{TempTree::InMemory{}};
  veltrix::testing::ScopedPath no_git("");
  struct Plant {
    const char* what;
    const char* rel;  // below .veltrix/journal/
    std::function<void(const Small&, const std::string& path)> lay;
  };
  const std::vector<Plant> plants = {
      {"a stray file", "stray", [](const Small&, const std::string& path) { veltrix::testing::write_file(path, "x"); }},
      {"a planted journal", "archive/2020-01-01-x",
       [](const Small&, const std::string& path) {
         veltrix::testing::write_file(path + "/journal.json", R"({"format": "veltrix-archive-journal/2"})");
       }},
  };
  for (const auto& c : recovering_commands()) {
    for (const Plant& plant : plants) {
      int set_aside_failed = 0, errors = 0;
      uint64_t n = 0;
      for (;; ++n) {
        std::string when = std::string(c.name) + ", " + plant.what + ", failing at " + std::to_string(n);
        Small p(t, "p");
        c.setup(p);
        std::string planted = p.path(std::string(".veltrix/journal/") + plant.rel);
        plant.lay(p, planted);
        fs::fault::fail_at(n, EIO);
        Answered a = c.run(p);
        bool reached = fs::fault::passed() >= n;
        fs::fault::crash_at(0);
        stdfs::remove_all(p.root);
        if (!reached) break;
        if (!a.ok) ++errors;
        EXPECT_NE(a.text.find(planted + " is no journal this app"), std::string::npos) << when << ": " << a.text;
        if (a.text.find("aside failed: Input/output error (os error 5)") != std::string::npos) ++set_aside_failed;
        // Unarchive and the deletes stop at what recovery said: there is nothing else to answer.
        if (c.name != std::string("archive")) {
          EXPECT_FALSE(a.ok) << when;
        }
      }
      EXPECT_GT(n, 1u) << c.name << ", " << plant.what;
      // Some failing call fell in the set-aside, and it is named as failed, not passed over.
      EXPECT_GT(set_aside_failed, 0) << c.name << ", " << plant.what;
      if (c.name == std::string("archive")) {
        EXPECT_GT(errors, 0) << plant.what;
      }
    }
  }
}

// The texts recovery gives where it cannot read the journal folder or one of its own: the folder
// is named, and nothing in it was finished or undone.
TEST(ArchiveRecovery, AJournalFolderRecoveryCannotReadIsNamed) {
  TempTree t;
  ::chmod(t.root().c_str(), 0755);
  for (const char* unreadable : {".veltrix/journal", ".veltrix/journal/archive"}) {
    Small p(t, "p");
    p.write(std::string(".veltrix/journal/archive/") + kName + "/journal.json", "{}");
    ::chmod(p.path(unreadable).c_str(), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      // Root reads any folder: the child gives that up.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      std::string text;
      for (const auto& w : journal::recover(confine::Disk(p.root))) text += w + "\n";
      (void)!::write(out[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << unreadable;
    EXPECT_EQ(text, "Failed to read " + p.path(unreadable) +
                        ": Permission denied (os error 13); no interrupted archive or unarchive in it was finished "
                        "or undone\n")
        << unreadable;
    ::chmod(p.path(unreadable).c_str(), 0755);
    EXPECT_EQ(p.read(std::string(".veltrix/journal/archive/") + kName + "/journal.json"), "{}") << unreadable;
    stdfs::remove_all(p.root);
  }
}

}  // namespace
}  // namespace veltrix::commands::project
