// A local process that swaps a project's folder for a link to a folder elsewhere while a
// command runs: each folder a command writes into is exchanged (renameat2 with RENAME_EXCHANGE)
// with a link to its copy outside the project, over and over, during many runs of the command.
// Whatever each run answers, nothing outside the project may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/backup.h"
#include "commands/project/agent_management.h"
#include "commands/project/archive.h"
#include "commands/project/config_context.h"
#include "commands/project/confine.h"
#include "commands/project/memos.h"
#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::commands::project {
namespace {

namespace stdfs = std::filesystem;
using veltrix::testing::ScopedHome;
using veltrix::testing::TempTree;

constexpr unsigned kExchange = 1u << 1;  // RENAME_EXCHANGE, not in every libc's headers

int swap_places(const std::string& a, const std::string& b) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kExchange));
}

// Every entry below `dir`, links not followed: its kind and mode, and its bytes or link target.
std::map<std::string, std::string> tree_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : stdfs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string v = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) v += stdfs::read_symlink(e.path()).string();
    else if (S_ISREG(st.st_mode)) v += veltrix::testing::read_file(e.path());
    out[e.path().string()] = v;
  }
  return out;
}

// Exchanges each victim folder with a link to its twin outside, round after round, until
// stopped; then puts every victim back in its place.
class Swapper {
 public:
  struct Pair {
    std::string victim, decoy;
    int swapped = 0;
  };
  explicit Swapper(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {
    thread_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed))
        for (auto& p : pairs_)
          if (swap_places(p.victim, p.decoy) == 0) {
            ++p.swapped;
            ++exchanges;
          }
    });
  }
  ~Swapper() {
    stop_ = true;
    thread_.join();
    for (auto& p : pairs_)
      if (p.swapped % 2 != 0) (void)swap_places(p.victim, p.decoy);
  }
  static inline std::atomic<long> exchanges{0};

 private:
  std::vector<Pair> pairs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Operation {
  const char* name;
  std::function<void(const TempTree&)> setup;           // the project is "p"
  std::vector<std::string> victims;                     // folders below the project, none inside another
  std::function<void(const std::string& project)> run;  // the project's parent holds in.zip
};

const char* kSpec =
    "# auth\n\n## Purpose\nSign-in.\n\n## Requirements\n### Requirement: A\nThe system SHALL a.\n\n"
    "#### Scenario: A\n- **WHEN** a\n- **THEN** b\n";
const char* kDelta =
    "## ADDED Requirements\n### Requirement: B\nThe system SHALL b.\n\n#### Scenario: B\n- **WHEN** "
    "b\n- **THEN** c\n";

void base_project(const TempTree& t) {
  t.write("p/openspec/config.yaml", "schema: spec-driven\n");
  t.write("p/openspec/specs/auth/spec.md", kSpec);
  t.write("p/openspec/changes/c/proposal.md", "# C\n");
  t.write("p/openspec/changes/c/tasks.md", "- [ ] one\n");
  t.write("p/openspec/changes/c/specs/auth/spec.md", kDelta);
  t.write("p/openspec/changes/archive/2024-01-01-d/proposal.md", "# D\n");
  t.write("p/.veltrix/todos.json", "{\"todos\":[]}");
  t.mkdir("p/.veltrix/journal/archive");
  t.mkdir("p/.veltrix/journal/unarchive");
  t.mkdir("p/.windsurf/workflows");
}

TEST(DiskSwap, AFolderSwappedForALinkWhileACommandRunsNeverLetsItChangeAnythingOutside) {
  const Operation ops[] = {
      {"write_config_context",
       base_project,
       {"openspec"},
       [](const std::string& p) { (void)write_config_context(p, "context"); }},
      {"save_todos", base_project, {".veltrix"}, [](const std::string& p) { (void)save_todos(p, {}); }},
      {"archive_change_full",
       base_project,
       {"openspec/specs/auth", "openspec/changes/archive", "openspec/changes/c", ".veltrix/journal"},
       [](const std::string& p) { (void)archive_change_full(p, "c", false, true, "2024-02-02"); }},
      {"unarchive_change",
       base_project,
       {"openspec/changes", ".veltrix/journal"},
       [](const std::string& p) { (void)unarchive_change(p, "2024-01-01-d"); }},
      {"delete_change", base_project, {"openspec/changes"}, [](const std::string& p) { (void)delete_change(p, "c"); }},
      {"delete_archived",
       base_project,
       {"openspec/changes/archive"},
       [](const std::string& p) { (void)delete_archived(p, "2024-01-01-d"); }},
      {"add_agents",
       base_project,
       {".windsurf/workflows"},
       [](const std::string& p) { (void)add_agents(p, {"windsurf"}); }},
      {"import_openspec",
       [](const TempTree& t) {
         base_project(t);
         ASSERT_TRUE(backup::export_openspec(t.path("p"), t.path("in.zip")).ok());
       },
       {".veltrix", "openspec"},
       [](const std::string& p) { (void)backup::import_openspec(p, fs::parent(p) + "/in.zip"); }},
  };
  constexpr int kRuns = 200;
  const auto budget = std::chrono::milliseconds(1250);  // per operation, so the whole stays near 10 s
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    auto until = std::chrono::steady_clock::now() + budget;
    Swapper::exchanges = 0;
    int runs = 0, runs_swapped = 0;
    for (; runs < kRuns && (runs < 20 || std::chrono::steady_clock::now() < until); ++runs) {
      TempTree t;
      ScopedHome home{t.mkdir("home")};
      op.setup(t);
      std::vector<Swapper::Pair> pairs;
      for (size_t i = 0; i < op.victims.size(); ++i) {
        // The twin outside holds what the victim holds, so a command that followed the link would
        // find every name it looks for there.
        std::string twin = t.path("outside/" + std::to_string(i));
        stdfs::create_directories(stdfs::path(twin).parent_path());
        stdfs::copy(t.path("p/" + op.victims[i]), twin, stdfs::copy_options::recursive);
        std::string decoy = t.path("decoy-" + std::to_string(i));
        ASSERT_EQ(::symlink(twin.c_str(), decoy.c_str()), 0);
        pairs.push_back({t.path("p/" + op.victims[i]), decoy});
      }
      auto before = tree_of(t.path("outside"));
      // Every other run opens folders one component at a time, as without openat2.
      confine::testing::walk_without_openat2(runs % 2 == 1);
      long exchanged_before = Swapper::exchanges.load();
      {
        Swapper swapper(std::move(pairs));
        op.run(t.path("p"));
      }
      if (Swapper::exchanges.load() > exchanged_before) ++runs_swapped;
      confine::testing::walk_without_openat2(false);
      auto after = tree_of(t.path("outside"));
      if (after != before) {
        ADD_FAILURE() << "run " << runs << " changed the outside folder";
        break;
      }
    }
    EXPECT_GE(runs, 20);
    // The harness really swapped under this operation, in most of its runs: a race it never ran
    // proves nothing.
    EXPECT_GT(Swapper::exchanges.load(), 1000);
    EXPECT_GE(runs_swapped * 2, runs);
    std::cout << op.name << ": " << runs << " runs, " << runs_swapped << " with exchanges, "
              << Swapper::exchanges.load() << " exchanges\n";
  }
}

}  // namespace
}  // namespace veltrix::commands::project
