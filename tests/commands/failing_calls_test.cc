// Backup import, memo save, context save, agent and skill install, each with every call that
// changes the disk failing in turn (EIO, then ENOSPC) while the process goes on. For every point
// a clean run passes, a child runs the operation with that point failing; then the operation must
// have answered an error, unless it is whole (the call was a clean-up), every file must hold its
// old or its new text with no temporary file beside it, and a retry without faults must give
// exactly what an uninterrupted run gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "commands/backup.h"
#include "commands/project/agent_management.h"
#include "commands/project/config_context.h"
#include "commands/project/memos.h"
#include "commands/project/skill_files.h"
#include "failing_call.h"
#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::commands {
namespace {

using veltrix::testing::Answer;
using veltrix::testing::answer_when_failing;
using veltrix::testing::ScopedHome;
using veltrix::testing::TempTree;
namespace stdfs = std::filesystem;

// Below a case's folder (`project/`, `home/`): files by content, links by target, folders as
// such. The automatic backups before an import are named by the second they were made in, so
// they count as one entry.
using State = std::map<std::string, std::string>;
State state_of(const std::string& root) {
  State out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = stdfs::relative(it->path(), root).string();
    if (rel.rfind("home/.veltrix/backups/", 0) == 0) {
      out["home/.veltrix/backups/*"] = "backups";
      continue;
    }
    if (it->is_symlink()) out[rel] = "link -> " + stdfs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "folder";
    else out[rel] = veltrix::testing::read_file(it->path().string());
  }
  return out;
}

std::string differences(const State& now, const State& want) {
  std::string diff;
  for (const auto& [k, v] : now)
    if (!want.count(k) || want.at(k) != v) diff += " +" + k;
  for (const auto& [k, v] : want)
    if (!now.count(k)) diff += " -" + k;
  return diff;
}

// The entries at and below `prefix`.
State below(const State& s, const std::string& prefix) {
  State out;
  for (const auto& [rel, v] : s)
    if (rel == prefix || rel.rfind(prefix + "/", 0) == 0) out[rel] = v;
  return out;
}

// What a failed clean-up may leave beside the new state, for the next run to take away: a folder
// renamed for removal (and all in it), or a folder holding nothing else.
bool litter(const State& s, const std::string& rel) {
  if (rel.find("/.trash-") != std::string::npos) return true;
  if (s.at(rel) != "folder") return false;
  for (auto it = s.lower_bound(rel + "/"); it != s.end() && it->first.rfind(rel + "/", 0) == 0; ++it)
    if (!litter(s, it->first)) return false;
  return true;
}

struct Operation {
  const char* name;
  // Lays down the project as it is before the operation.
  std::function<void(const std::string& project)> prepare;
  std::function<Status(const std::string& project)> run;
  // A folder of the project that a failed operation leaves exactly as it was (none: each file
  // is its old or its new text on its own).
  std::string kept_whole;
  // What finishes or undoes the operation after its process ended part-way (none: nothing is
  // left to).
  std::function<Status(const std::string& project)> recover = {};
};

struct Outcome {
  uint64_t points = 0;
  uint64_t runs = 0;
  std::vector<std::string> failures;
};

// A stop ends the process at the point (a crash); a failing call answers the error and the
// process goes on.
enum class Mode { failing, stopping };

class Enumeration {
 public:
  Enumeration(const TempTree& t, const Operation& op) : t_(t), op_(op) {}

  Outcome run(Mode mode = Mode::failing) {
    std::string ref = fresh("reference");
    before_ = state_of(ref);
    {
      ScopedHome home(ref + "/home");
      fs::fault::crash_at(0);
      if (auto st = op_.run(ref + "/project"); !st.ok()) fail("the uninterrupted run failed: " + st.error());
      out_.points = fs::fault::passed();
    }
    after_ = state_of(ref);
    stdfs::remove_all(ref);
    if (mode == Mode::stopping) {
      for (uint64_t n = 1; n <= out_.points; ++n) stopped_at(n);
      return out_;
    }
    for (int err : {EIO, ENOSPC})
      for (uint64_t n = 1; n <= out_.points; ++n) failing_at(n, err);
    return out_;
  }

 private:
  void fail(const std::string& what) { out_.failures.push_back(std::string(op_.name) + ": " + what); }

  std::string fresh(const std::string& name) {
    std::string root = t_.path(std::string(op_.name) + "-" + name);
    stdfs::create_directories(root + "/project");
    stdfs::create_directories(root + "/home");
    op_.prepare(root + "/project");
    return root;
  }

  void failing_at(uint64_t n, int err) {
    std::string root = fresh(std::to_string(n));
    std::string when = "failing at " + std::to_string(n) + " with " + fs::os_error_text(err);
    ScopedHome home(root + "/home");
    ++out_.runs;
    Answer answer = answer_when_failing(n, err, [&] { return op_.run(root + "/project").ok(); });
    if (answer == Answer::never_reached) fail(when + ": the point never came");
    if (answer == Answer::other) fail(when + ": the child did not end normally");
    State now = state_of(root), standing;
    for (const auto& [rel, bytes] : now) {
      if (fs::file_name(rel).find(".tmp-") != std::string::npos) fail(when + ": left " + rel);
      else if (!litter(now, rel)) standing[rel] = bytes;
    }
    for (const auto& [rel, bytes] : standing)
      if ((!before_.count(rel) || before_.at(rel) != bytes) && (!after_.count(rel) || after_.at(rel) != bytes))
        fail(when + ": " + rel + " is neither its old nor its new text");
    for (const auto& [rel, bytes] : before_)
      if (after_.count(rel) && !now.count(rel)) fail(when + ": " + rel + " is gone");
    if (answer == Answer::success && standing != after_)
      fail(when + ": answered success, but the tree differs:" + differences(standing, after_));
    if (answer == Answer::error && !op_.kept_whole.empty()) {
      const std::string whole = "project/" + op_.kept_whole;
      if (State was = below(before_, whole), is = below(now, whole); is != was)
        fail(when + ": answered an error, but " + whole + " changed:" + differences(is, was));
    }
    if (auto st = op_.run(root + "/project"); !st.ok()) fail(when + ": the retry failed: " + st.error());
    else if (State retried = state_of(root); retried != after_)
      fail(when + ": after the retry the tree differs:" + differences(retried, after_));
    stdfs::remove_all(root);
  }

  // The process ended at the `n`th point. Once what recovers the operation has run, every file is
  // its old or its new text (a temporary file the stop left beside one aside, which is never
  // read), the folder kept whole is its old or its new self, and running the operation again
  // gives what an uninterrupted run gives.
  void stopped_at(uint64_t n) {
    std::string root = fresh(std::to_string(n));
    std::string when = "stopped at " + std::to_string(n);
    ScopedHome home(root + "/home");
    ++out_.runs;
    pid_t pid = ::fork();
    if (pid == 0) {
      fs::fault::crash_at(n);
      (void)op_.run(root + "/project");
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != fs::fault::kCrashExitCode) fail(when + ": the point never came");
    if (op_.recover)
      if (auto st = op_.recover(root + "/project"); !st.ok()) fail(when + ": recovery failed: " + st.error());
    State now = state_of(root);
    State standing = without_litter(now);
    for (const auto& [rel, bytes] : standing)
      if ((!before_.count(rel) || before_.at(rel) != bytes) && (!after_.count(rel) || after_.at(rel) != bytes))
        fail(when + ": " + rel + " is neither its old nor its new text");
    for (const auto& [rel, bytes] : before_)
      if (after_.count(rel) && !now.count(rel)) fail(when + ": " + rel + " is gone");
    if (!op_.kept_whole.empty()) {
      const std::string whole = "project/" + op_.kept_whole;
      if (State is = below(now, whole); is != below(before_, whole) && is != below(after_, whole))
        fail(when + ": " + whole +
             " is neither as it was nor as the operation leaves it:" + differences(is, below(after_, whole)));
    }
    if (auto st = op_.run(root + "/project"); !st.ok()) fail(when + ": the retry failed: " + st.error());
    else if (State retried = without_litter(state_of(root), false); retried != after_)
      fail(when + ": after the retry the tree differs:" + differences(retried, after_));
    stdfs::remove_all(root);
  }

  // The state less what a stop may leave for nobody to read: temporary files beside the files
  // written, folders renamed for removal, and (`empty_folders`) folders holding nothing else.
  static State without_litter(const State& s, bool empty_folders = true) {
    State out;
    for (const auto& [rel, bytes] : s) {
      if (fs::file_name(rel).find(".tmp-") != std::string::npos) continue;
      if (empty_folders ? litter(s, rel) : rel.find("/.trash-") != std::string::npos) continue;
      out[rel] = bytes;
    }
    return out;
  }

  const TempTree& t_;
  const Operation& op_;
  State before_, after_;
  Outcome out_;
};

// The writers, each with the project it starts from. The archive an import restores (made at
// `zip`): a spec changed, one added, one gone, a folder of its own.
std::vector<Operation> writers(const TempTree& t, const std::string& zip) {
  std::string source = t.path("source");
  veltrix::testing::write_file(source + "/openspec/specs/auth/spec.md", "# Auth, as saved\n");
  veltrix::testing::write_file(source + "/openspec/specs/billing/spec.md", "# Billing\n");
  veltrix::testing::write_file(source + "/openspec/changes/rework/proposal.md", "# Rework\n");
  EXPECT_TRUE(backup::export_openspec(source, zip).ok());

  return {
      {"backup-import",
       [](const std::string& p) {
         veltrix::testing::write_file(p + "/openspec/specs/auth/spec.md", "# Auth, edited since\n");
         veltrix::testing::write_file(p + "/openspec/specs/legacy/spec.md", "# Legacy\n");
         veltrix::testing::write_file(p + "/openspec/project.md", "context\n");
       },
       [zip](const std::string& p) { return backup::import_openspec(p, zip); }, "openspec",
       [](const std::string& p) { return backup::finish_interrupted_import(p); }},
      {"memo-save",
       [](const std::string& p) {
         stdfs::create_directories(p + "/openspec");
         veltrix::testing::write_file(p + "/.gitignore", "node_modules/\n");
       },
       [](const std::string& p) {
         return project::save_todos(p, {project::TodoItem{"a1", "Write the proposal", false, 1700000000, 1},
                                        project::TodoItem{"b2", "Review", true, 1700000100, 2}});
       },
       ""},
      {"context-save",
       [](const std::string& p) {
         veltrix::testing::write_file(p + "/openspec/config.yaml",
                                      "schema: spec-driven\ncontext: |\n  old context\nrules: {}\n");
       },
       [](const std::string& p) { return project::write_config_context(p, "A new context\nover two lines"); }, ""},
      {"agent-install",
       [](const std::string& p) {
         stdfs::create_directories(p + "/openspec");
         veltrix::testing::write_file(p + "/CLAUDE.md", "# Mine\n\nMy own notes.\n");
       },
       [](const std::string& p) {
         auto added = project::add_agents(p, {"claude", "gemini"});
         return added.ok() ? ok_status() : Status(std::move(added).take_error());
       },
       ""},
      {"skill-install", [](const std::string& p) { stdfs::create_directories(p + "/.claude/skills"); },
       [](const std::string& p) { return project::generate_skill_files(p, "claude"); }, ""},
  };
}

TEST(FailingCalls, EveryFailingCallIsAnsweredAndLeavesTheOldOrTheNewText) {
  TempTree t(TempTree::InMemory{});
  std::string zip = t.path("saved.zip");
  const std::vector<Operation> operations = writers(t, zip);
  for (const Operation& op : operations) {
    auto start = std::chrono::steady_clock::now();
    Outcome out = Enumeration(t, op).run();
    for (const auto& f : out.failures) ADD_FAILURE() << f;
    // Each operation writes at least one file atomically: the temporary file, its rename, the sync.
    EXPECT_GE(out.points, 3u) << op.name;
    std::cout << op.name << ": " << out.points << " points, " << out.runs << " failing runs in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
  }
}

// The same writers ended at each point in turn, as a crash there would, one child per point.
TEST(FailingCalls, EveryStopOfAWriterLeavesTheOldOrTheNewTextAndARetryFinishesIt) {
  TempTree t(TempTree::InMemory{});
  std::string zip = t.path("saved.zip");
  for (const Operation& op : writers(t, zip)) {
    auto start = std::chrono::steady_clock::now();
    Outcome out = Enumeration(t, op).run(Mode::stopping);
    for (const auto& f : out.failures) ADD_FAILURE() << f;
    EXPECT_GE(out.points, 3u) << op.name;
    std::cout << op.name << ": " << out.points << " stops in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
  }
}

}  // namespace
}  // namespace veltrix::commands
