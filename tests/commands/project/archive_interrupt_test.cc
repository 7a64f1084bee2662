// An archive killed at any point: each main spec is then its old or its new text, and a retry or
// an unarchive brings back the originals. The archive runs in a child process that is killed
// after a random delay within the time a whole archive takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "test_tree.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::TempTree;
using veltrix::testing::tree_of;
namespace stdfs = std::filesystem;

constexpr int kExisting = 16, kCreated = 8, kTrials = 30;
constexpr const char* kDate = "2025-10-01";

// The main spec files only (a killed atomic write may leave its temporary file beside them).
std::map<std::string, std::string> specs_of(const std::string& root) {
  auto all = tree_of(root + "/openspec/specs");
  std::erase_if(all, [](const auto& e) { return !e.first.ends_with("spec.md"); });
  return all;
}

void make_project(const TempTree& t, const std::string& rel) {
  for (int i = 0; i < kExisting; ++i) {
    std::string cap = "cap" + std::to_string(i);
    t.write(rel + "/openspec/specs/" + cap + "/spec.md",
            "# " + cap + "\n\n## Requirements\n### Requirement: Base\nIt SHALL be " + std::to_string(i) + ".\n");
    t.write(rel + "/openspec/changes/big/specs/" + cap + "/spec.md",
            "## MODIFIED Requirements\n### Requirement: Base\nIt SHALL be more.\n\n#### Scenario: S\n- **WHEN** w\n- "
            "**THEN** t\n\n"
            "## ADDED Requirements\n### Requirement: Extra\nIt SHALL add.\n\n#### Scenario: S\n- **WHEN** w\n- "
            "**THEN** t\n");
  }
  for (int i = 0; i < kCreated; ++i)
    t.write(rel + "/openspec/changes/big/specs/new" + std::to_string(i) + "/spec.md",
            "## ADDED Requirements\n### Requirement: Fresh\nIt SHALL exist.\n\n#### Scenario: S\n- **WHEN** w\n- "
            "**THEN** t\n");
  t.write(rel + "/openspec/changes/big/proposal.md", "# big\n");
}

// Runs the archive in a child, killed after `delay` (or left to finish); answers whether the
// child ended on its own with success.
bool archive_in_child(const std::string& root, std::optional<std::chrono::microseconds> delay) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto r = archive_change_full(root, "big", false, false, kDate);
    ::_exit(r.ok() ? 0 : 1);
  }
  if (pid < 0) return false;
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ArchiveInterrupted, KilledAnywhereLeavesOldOrNewTextsAndTheOriginalsComeBack) {
  TempTree t;
  make_project(t, "template");
  auto before = specs_of(t.path("template"));

  // One archive left to finish gives the new texts and how long a run takes.
  stdfs::copy(t.path("template"), t.path("reference"), stdfs::copy_options::recursive);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(archive_in_child(t.path("reference"), std::nullopt));
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  auto after = specs_of(t.path("reference"));
  ASSERT_EQ(after.size(), static_cast<size_t>(kExisting + kCreated));

  std::mt19937 rng(17);
  std::uniform_int_distribution<long> pick(0, took.count());
  int stopped_active = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::string root = t.path("trial" + std::to_string(trial));
    stdfs::copy(t.path("template"), root, stdfs::copy_options::recursive);
    archive_in_child(root, std::chrono::microseconds(pick(rng)));

    for (const auto& [path, bytes] : specs_of(root)) {
      bool old_text = before.count(path) && before.at(path) == bytes;
      EXPECT_TRUE(old_text || after.at(path) == bytes) << "trial " << trial << ": " << path << " is half-written";
    }
    std::string archived = std::string(kDate) + "-big";
    if (stdfs::exists(root + "/openspec/changes/big")) {
      ++stopped_active;
      auto retry = archive_change_full(root, "big", false, false, kDate);
      ASSERT_TRUE(retry.ok()) << "trial " << trial << ": " << retry.error();
      EXPECT_EQ(specs_of(root), after) << "trial " << trial;
    }
    auto undone = unarchive_change(root, archived);
    ASSERT_TRUE(undone.ok()) << "trial " << trial << ": " << undone.error();
    EXPECT_EQ(specs_of(root), before) << "trial " << trial;
    EXPECT_FALSE(stdfs::exists(root + "/.veltrix/snapshots/" + archived)) << "trial " << trial;
    stdfs::remove_all(root);
  }
  // Kills that land before the move leave the change active; some always do.
  EXPECT_GT(stopped_active, 0);
}

}  // namespace
}  // namespace veltrix::commands::project
