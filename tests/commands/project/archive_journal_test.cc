// The journal's seal and what unarchive gives back: a copied project keeps its whole undo (main
// specs, ticked tasks, the start-commit record), and snapshots of the earlier, inode-bound form
// stay usable where they were written.
#include "commands/project/archive_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using testing::kAuthSpec;
using testing::Project;
using veltrix::testing::tree_of;
namespace stdfs = std::filesystem;

constexpr const char* kTasks = "- [ ] a\n* [ ] b\n+ [ ] c\n  - [ ] d\ntext - [ ] inside\n- [x] done\n";
constexpr const char* kStart = "0123456789abcdef0123456789abcdef01234567\n";

// The ways a user copies a project; each gives every folder a new inode, and all but `cp -a`
// new times and modes too.
enum class Copy { cp_a, cp_r, tar };
const char* copy_name(Copy how) { return how == Copy::cp_a ? "cp -a" : how == Copy::cp_r ? "cp -r" : "tar"; }

std::string copy_of(const Project& p, const std::string& name, Copy how = Copy::cp_a) {
  std::string to = p.t.path(name);
  std::string cmd = how == Copy::cp_a   ? "/bin/cp -a '" + p.root + "' '" + to + "'"
                    : how == Copy::cp_r ? "/bin/cp -r '" + p.root + "' '" + to + "'"
                                        : "/bin/mkdir '" + to + "' && /bin/tar -C '" + p.root +
                                              "' -cf - . | /bin/tar -C '" + to + "' -xf -";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << copy_name(how);
  return to;
}

std::string read(const std::string& root, const std::string& rel) {
  return veltrix::testing::read_file(root + "/" + rel);
}
bool exists(const std::string& root, const std::string& rel) {
  return stdfs::exists(stdfs::symlink_status(root + "/" + rel));
}

TEST(ArchiveJournal, UnarchiveGivesBackTheSpecsTheTasksAndTheStartRecordAlsoInACopy) {
  struct Case {
    std::string what;
    bool skip_specs;
    std::optional<Copy> copy;
  };
  std::vector<Case> cases;
  for (bool skip : {false, true}) {
    std::string what = skip ? "specs skipped" : "merged";
    cases.push_back({what, skip, std::nullopt});
    for (Copy how : {Copy::cp_a, Copy::cp_r, Copy::tar})
      cases.push_back({what + ", in a copy by " + copy_name(how), skip, how});
  }
  for (const Case& c : cases) {
    Project p;
    p.write(".veltrix/changes/add-2fa.started", kStart);
    auto specs = tree_of(p.specs());
    auto r = archive_change_full(p.root, "add-2fa", c.skip_specs, true, "2025-01-31");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r->snapshot_created, !c.skip_specs) << c.what;
    EXPECT_EQ(p.read("openspec/changes/archive/2025-01-31-add-2fa/tasks.md").find("- [ ]"), std::string::npos);
    EXPECT_FALSE(p.exists(".veltrix/changes/add-2fa.started")) << c.what;
    std::string root = c.copy ? copy_of(p, "copy", *c.copy) : p.root;
    auto back = unarchive_change(root, "2025-01-31-add-2fa");
    ASSERT_TRUE(back.ok()) << c.what << ": " << back.error();
    EXPECT_EQ(tree_of(root + "/openspec/specs"), specs) << c.what;
    EXPECT_EQ(read(root, "openspec/changes/add-2fa/tasks.md"), kTasks) << c.what;
    EXPECT_EQ(read(root, ".veltrix/changes/add-2fa.started"), kStart) << c.what;
    EXPECT_FALSE(exists(root, ".veltrix/snapshots/2025-01-31-add-2fa")) << c.what;
  }
}

TEST(ArchiveJournal, TasksEditedSinceTheArchiveAreKeptAndTheAnswerSaysSo) {
  Project p;
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, true, "2025-01-31").ok());
  p.write("openspec/changes/archive/2025-01-31-add-2fa/tasks.md", "- [x] edited since\n");
  auto r = unarchive_change(p.root, "2025-01-31-add-2fa");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(text::starts_with(r.error(),
                                "'add-2fa' is back among the active changes, but not all of the archive was undone: "
                                "The unarchive '2025-01-31-add-2fa' is finished, but these files were changed since "
                                "and are kept as they are: openspec/changes/add-2fa/tasks.md; its journal and "
                                "snapshot are set aside in "))
      << r.error();
  EXPECT_EQ(p.read("openspec/changes/add-2fa/tasks.md"), "- [x] edited since\n");
  EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), kAuthSpec);
  EXPECT_FALSE(p.exists("openspec/specs/billing"));
}

// Rewrites a snapshot's journal in the form earlier builds wrote: bound to its folder's inode,
// without a seal or a start record.
void make_earlier_form(const std::string& folder) {
  std::string file = folder + "/journal.json";
  auto now = json::parse(veltrix::testing::read_file(file));
  ASSERT_TRUE(now.ok());
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  json::Json old;
  for (const auto& [key, value] : now->items()) {
    if (key == "format") {
      old["format"] = journal::kFormatV1;
    } else if (key == "seal" || key == "start") {
      continue;
    } else {
      old[key] = value;
    }
    if (key == "archive_name") old["folder_inode"] = static_cast<uint64_t>(st.st_ino);
  }
  veltrix::testing::write_file(file, json::pretty(old));
  auto loaded = journal::load(folder, stdfs::path(folder).parent_path().parent_path().parent_path().string());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->legacy);
}

TEST(ArchiveJournal, SnapshotsOfTheEarlierFormAreHonouredWhereTheyWereWrittenAndSealedAnew) {
  {
    // Read once in its own folder, it is sealed anew, and a later copy keeps it.
    Project p;
    auto specs = tree_of(p.specs());
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-01-31").ok());
    make_earlier_form(p.snapshot("2025-01-31-add-2fa"));
    auto opened = journal::open(confine::Disk(p.root), p.snapshot("2025-01-31-add-2fa"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_NE(p.read(".veltrix/snapshots/2025-01-31-add-2fa/journal.json").find(journal::kFormat), std::string::npos);
    std::string copy = copy_of(p, "copy");
    ASSERT_TRUE(unarchive_change(copy, "2025-01-31-add-2fa").ok());
    EXPECT_EQ(tree_of(copy + "/openspec/specs"), specs);
    // And in the original as well.
    ASSERT_TRUE(unarchive_change(p.root, "2025-01-31-add-2fa").ok());
    EXPECT_EQ(tree_of(p.specs()), specs);
  }
  {
    // Copied before it was ever read here, it cannot be told from a planted one: it is set aside
    // and named, and restores nothing.
    Project p;
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-01-31").ok());
    make_earlier_form(p.snapshot("2025-01-31-add-2fa"));
    std::string copy = copy_of(p, "copy");
    auto merged = tree_of(copy + "/openspec/specs");
    auto r = unarchive_change(copy, "2025-01-31-add-2fa");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("is no snapshot this app finished writing (it was not written in this folder)"),
              std::string::npos)
        << r.error();
    EXPECT_EQ(tree_of(copy + "/openspec/specs"), merged);
    EXPECT_TRUE(exists(copy, "openspec/changes/archive/2025-01-31-add-2fa"));
  }
}

// A project without git (nothing is stamped, so the archive is quick) with the change "add-2fa"
// merging into auth and creating billing.
std::string small_project(const veltrix::testing::TempTree& t, const std::string& name) {
  t.write(name + "/openspec/specs/auth/spec.md", kAuthSpec);
  t.write(name + "/openspec/changes/add-2fa/proposal.md", "# 2FA\n");
  t.write(name + "/openspec/changes/add-2fa/tasks.md", kTasks);
  t.write(name + "/openspec/changes/add-2fa/specs/auth/spec.md", testing::kAuthDelta);
  t.write(name + "/openspec/changes/add-2fa/specs/billing/spec.md", testing::kBillingDelta);
  t.write(name + "/.veltrix/changes/add-2fa.started", kStart);
  return t.path(name);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ArchiveJournal, TheKeyIsMadeOnceForThisUserAloneFolderAndFile) {
  veltrix::testing::TempTree t;
  veltrix::testing::ScopedHome home(t.path("home"));
  ASSERT_TRUE(journal::key_available().ok());
  EXPECT_EQ(journal::key_path(), t.path("home/.veltrix/journal.key"));
  EXPECT_EQ(mode_of(t.path("home/.veltrix")), 0700u);
  EXPECT_EQ(mode_of(journal::key_path()), 0600u);
  std::string key = veltrix::testing::read_file(journal::key_path());
  EXPECT_EQ(key.size(), 32u);
  // Used again, it is the same key, and no temporary file is left beside it.
  ASSERT_TRUE(archive_change_full(small_project(t, "p"), "add-2fa", false, true, "2025-01-31").ok());
  EXPECT_EQ(veltrix::testing::read_file(journal::key_path()), key);
  EXPECT_EQ(veltrix::testing::tree(t.path("home/.veltrix")), std::set<std::string>{"journal.key"});
}

// Several processes that each need the key at the same moment, in a home without one: one key
// stands at the end, and the journals every one of them sealed verify with it.
TEST(ArchiveJournal, ProcessesMakingTheKeyAtOnceEndWithOneKeyTheyAllUse) {
  veltrix::testing::ScopedPath no_git("");
  constexpr int kRounds = 5, kProcesses = 4;
  for (int round = 0; round < kRounds; ++round) {
    veltrix::testing::TempTree t(veltrix::testing::TempTree::InMemory{});
    veltrix::testing::ScopedHome home(t.path("home"));
    std::vector<std::string> roots;
    for (int k = 0; k < kProcesses; ++k) roots.push_back(small_project(t, "p" + std::to_string(k)));
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    for (int k = 0; k < kProcesses; ++k) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        char c;
        (void)!::read(go[0], &c, 1);  // all start when the parent closes its end
        auto r = archive_change_full(roots[k], "add-2fa", false, true, "2025-01-31");
        ::_exit(r.ok() ? 0 : 1);
      }
      pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : pids) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(veltrix::testing::tree(t.path("home/.veltrix")), std::set<std::string>{"journal.key"})
        << "round " << round;
    for (const auto& root : roots) {
      auto sealed = journal::load(root + "/.veltrix/snapshots/2025-01-31-add-2fa", root);
      EXPECT_TRUE(sealed.ok()) << "round " << round << ": " << (sealed.ok() ? "" : sealed.error());
      auto back = unarchive_change(root, "2025-01-31-add-2fa");
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(read(root, "openspec/specs/auth/spec.md"), kAuthSpec);
      EXPECT_FALSE(exists(root, "openspec/specs/billing"));
      EXPECT_EQ(read(root, "openspec/changes/add-2fa/tasks.md"), kTasks);
      EXPECT_EQ(read(root, ".veltrix/changes/add-2fa.started"), kStart);
    }
  }
}

// Without a usable key no journal can be told from a planted one: an interrupted archive is left
// exactly as it is, and every command that would recover it answers why.
TEST(ArchiveJournal, WithoutAUsableKeyNothingIsRestoredAndTheCommandsSayWhy) {
  veltrix::testing::ScopedPath no_git("");
  veltrix::testing::TempTree t(veltrix::testing::TempTree::InMemory{});
  // An archive stopped with its journal in place and billing written.
  std::string interrupted;
  for (uint64_t n = 1; interrupted.empty(); ++n) {
    std::string root = small_project(t, "stop" + std::to_string(n));
    pid_t pid = ::fork();
    if (pid == 0) {
      fs::fault::crash_at(n);
      (void)archive_change_full(root, "add-2fa", false, true, "2025-01-31");
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == fs::fault::kCrashExitCode) << "no stop wrote billing";
    if (exists(root, "openspec/specs/billing/spec.md") &&
        exists(root, ".veltrix/journal/archive/2025-01-31-add-2fa/journal.json"))
      interrupted = root;
  }
  struct Case {
    const char* what;
    std::optional<std::string> key;  // none: no home folder at all
    std::string refusal;             // the key's path stands for "{key}"
  };
  const std::vector<Case> cases = {
      {"an empty key file", std::string(), "The journal key {key} is damaged: it holds 0 bytes, not 32"},
      {"a key file one byte short", std::string(31, 'k'),
       "The journal key {key} is damaged: it holds 31 bytes, not 32"},
      {"a key file one byte long", std::string(33, 'k'), "The journal key {key} is damaged: it holds 33 bytes, not 32"},
      {"no home folder", std::nullopt, "There is no home folder to keep the journal key in"},
  };
  for (const Case& c : cases) {
    std::string root = t.path("case");
    ASSERT_EQ(std::system(("/bin/cp -a '" + interrupted + "' '" + root + "'").c_str()), 0);
    std::string key_file = t.path("home/.veltrix/journal.key");
    if (c.key) veltrix::testing::write_file(key_file, *c.key);
    std::optional<veltrix::testing::ScopedHome> home;
    if (c.key) home.emplace(t.path("home"));
    else home.emplace(std::nullopt);
    const std::string refusal = text::replace_all(c.refusal, "{key}", key_file);
    auto before = veltrix::testing::entries_of(root);
    auto error_of = [](const auto& r) { return r.ok() ? std::string("answered success") : r.error(); };
    EXPECT_EQ(error_of(archive_change_full(root, "add-2fa", false, true, "2025-01-31")), refusal) << c.what;
    EXPECT_EQ(error_of(unarchive_change(root, "2025-01-31-add-2fa")), refusal) << c.what;
    EXPECT_EQ(error_of(delete_change(root, "add-2fa")), refusal) << c.what;
    EXPECT_EQ(error_of(delete_archived(root, "2025-01-31-add-2fa")), refusal) << c.what;
    EXPECT_EQ(veltrix::testing::entries_of(root), before) << c.what;
    if (c.key) {
      EXPECT_EQ(veltrix::testing::read_file(key_file), *c.key) << c.what;
    }
    home.reset();
    stdfs::remove_all(root);
    stdfs::remove_all(t.path("home"));
  }
}

}  // namespace
}  // namespace veltrix::commands::project
