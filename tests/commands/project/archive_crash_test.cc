// An archive or unarchive stopped at every single point where it changes the disk. Each run is a
// child process that the disk door ends at its Nth change, as a crash would; the parent then
// recovers, checks that every main spec and every file of the change is byte for byte its old
// or its new text, and takes the user's natural next steps (a stopped archive: retry it if it was
// undone, then unarchive; a stopped unarchive: retry it if it was undone, then archive again the
// same day), which must give exactly the texts an uninterrupted run gives. Once on one file
// system, and once with the archive folder on another (a tmpfs in a private mount namespace,
// where the tests may mount). The same enumeration again with the Nth change failing (EIO,
// ENOSPC) while the process goes on: the operation must answer an error unless it is whole, and
// leave no temporary file beside the user's files, before the same checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/project/archive.h"
#include "commands/project/archive_journal.h"
#include "failing_call.h"
#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::Answer;
using veltrix::testing::answer_when_failing;
using veltrix::testing::ScopedPath;
using veltrix::testing::TempTree;
namespace stdfs = std::filesystem;

constexpr const char* kDate = "2025-10-01";
constexpr const char* kArchived = "2025-10-01-rework";

using State = std::map<std::string, std::string>;
State state_of(const std::string& root) { return veltrix::testing::entries_of(root); }

// Capabilities modified (auth, with a CRLF and a code fence), added to (notes), created
// (billing) and removed from (legacy); a change with sub-folders and a link.
void make_project(const TempTree& t, const std::string& rel) {
  t.write(rel + "/openspec/specs/auth/spec.md",
          "# auth\r\n\r\n## Purpose\r\nSign-in.\r\n\r\n## Requirements\r\n### Requirement: Password\r\nUsers SHALL "
          "sign in.\r\n\r\n#### Scenario: Ok\r\n- **WHEN** right\r\n- **THEN** in\r\n");
  t.write(rel + "/openspec/specs/notes/spec.md",
          "# notes\n\n## Requirements\n### Requirement: Keep\nNotes SHALL be kept.\n\n```sh\n### not a heading\n```\n");
  t.write(rel + "/openspec/specs/legacy/spec.md",
          "# legacy\n\n## Requirements\n### Requirement: Old\nIt SHALL be old.\n\n### Requirement: Stay\nIt SHALL "
          "stay.\n");
  std::string c = rel + "/openspec/changes/rework/";
  t.write(c + "proposal.md", "# Rework\n");
  t.write(c + "tasks.md", "- [ ] one\n- [x] two\n* [ ] three\n");
  t.write(c + "notes/design.md", "design\n");
  t.write(c + "notes/deep/more.md", "more\n");
  t.write(c + "specs/auth/spec.md",
          "## MODIFIED Requirements\n### Requirement: Password\nUsers SHALL sign in with a passkey.\n\n#### Scenario: "
          "Ok\n- **WHEN** right\n- **THEN** in\n");
  t.write(c + "specs/notes/spec.md",
          "## ADDED Requirements\n### Requirement: Tag\nNotes SHALL take tags.\n\n#### Scenario: T\n- **WHEN** "
          "tagged\n- **THEN** found\n");
  t.write(c + "specs/billing/spec.md",
          "## ADDED Requirements\n### Requirement: Invoice\nThe system SHALL send invoices.\n\n#### Scenario: M\n- "
          "**WHEN** month ends\n- **THEN** sent\n");
  t.write(c + "specs/legacy/spec.md", "## REMOVED Requirements\n### Requirement: Old\n");
  stdfs::create_symlink("proposal.md", t.path(c + "notes/proposal-link"));
  t.write(rel + "/.veltrix/changes/rework.started", "0123456789abcdef0123456789abcdef01234567\n");
  stdfs::create_directories(t.path(rel + "/openspec/changes/archive"));
}

std::string openspec(const std::string& root) { return root + "/openspec"; }

// What the operations change that the user may see: `openspec/`, and the start-commit records,
// which an archive removes and an unarchive puts back.
State tracked(const std::string& root) {
  State out = state_of(openspec(root));
  for (auto& [rel, v] : state_of(root + "/.veltrix/changes")) out[".veltrix/changes/" + rel] = std::move(v);
  return out;
}

// Runs `op` in a child that the disk door ends at its `n`th change; answers whether it ran to
// its end without reaching that point.
bool completes_before(uint64_t n, const std::function<void()>& op) {
  pid_t pid = ::fork();
  if (pid == 0) {
    fs::fault::crash_at(n);
    op();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == fs::fault::kCrashExitCode) return false;
  return true;
}

struct Enumeration {
  std::vector<std::string> failures;
  uint64_t archive_points = 0, unarchive_points = 0;
};

// A stop ends the process (a crash); a failing call answers `err` and the process goes on.
struct Mode {
  int err = 0;
  bool crash() const { return err == 0; }
};

// The whole enumeration below `base`, holding the template project at `base/template`.
class Crashes {
 public:
  Crashes(const TempTree& t, bool cross_fs) : t_(t), cross_fs_(cross_fs) {
    make_project(t, "template");
    before_ = tracked(t.path("template"));
    std::string ref = fresh("reference");
    fs::fault::crash_at(0);
    auto a = archive_change_full(ref, "rework", false, true, kDate);
    if (!a.ok()) fail("reference archive: " + a.error());
    archive_points_ = fs::fault::passed();
    archived_ = tracked(ref);
    fs::fault::crash_at(0);
    auto u = unarchive_change(ref, kArchived);
    if (!u.ok()) fail("reference unarchive: " + u.error());
    unarchive_points_ = fs::fault::passed();
    unarchived_ = tracked(ref);
    // An unarchive undoes the whole archive: specs, ticked tasks and the start-commit record.
    if (unarchived_ != before_) fail("the reference unarchive did not give back the project as it was");
    done(ref);
  }

  // The points `first`, `first + stride`, ... of each operation.
  Enumeration run(uint64_t first, uint64_t stride, Mode mode) {
    if (mode.crash()) return run_crashes(first, stride);
    for (uint64_t n = first; n <= archive_points_; n += stride) {
      std::string root = fresh("a" + std::to_string(n));
      std::string when = "archive failing at " + std::to_string(n) + " with " + fs::os_error_text(mode.err);
      Answer answer = answer_when_failing(n, mode.err,
                                          [&] { return archive_change_full(root, "rework", false, true, kDate).ok(); });
      after_archive_failure(root, when, answer);
      done(root);
    }
    for (uint64_t n = first; n <= unarchive_points_; n += stride) {
      std::string root = fresh("u" + std::to_string(n));
      std::string when = "unarchive failing at " + std::to_string(n) + " with " + fs::os_error_text(mode.err);
      if (auto a = archive_change_full(root, "rework", false, true, kDate); !a.ok()) fail(a.error());
      Answer answer = answer_when_failing(n, mode.err, [&] { return unarchive_change(root, kArchived).ok(); });
      after_unarchive_failure(root, when, answer);
      done(root);
    }
    out_.archive_points = archive_points_;
    out_.unarchive_points = unarchive_points_;
    return out_;
  }

 private:
  // The stops up to the first that does not come (the operation completes before it); the
  // points counted are that one's less one.
  Enumeration run_crashes(uint64_t first, uint64_t stride) {
    for (uint64_t n = first;; n += stride) {
      std::string root = fresh("a" + std::to_string(n));
      if (completes_before(n, [&] { (void)archive_change_full(root, "rework", false, true, kDate); })) {
        out_.archive_points = n - 1;
        done(root);
        break;
      }
      after_archive_crash(root, "archive stopped at " + std::to_string(n));
      done(root);
    }
    for (uint64_t n = first;; n += stride) {
      std::string root = fresh("u" + std::to_string(n));
      if (auto a = archive_change_full(root, "rework", false, true, kDate); !a.ok()) fail(a.error());
      if (completes_before(n, [&] { (void)unarchive_change(root, kArchived); })) {
        out_.unarchive_points = n - 1;
        done(root);
        break;
      }
      after_unarchive_crash(root, "unarchive stopped at " + std::to_string(n));
      done(root);
    }
    return out_;
  }

  void fail(const std::string& what) { out_.failures.push_back(what); }

  std::string fresh(const std::string& name) {
    std::string root = t_.path(name);
    stdfs::copy(t_.path("template"), root, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    if (cross_fs_ && ::mount("tmpfs", (root + "/openspec/changes/archive").c_str(), "tmpfs", 0, "size=8m") != 0)
      fail("mounting a tmpfs failed");
    return root;
  }
  void done(const std::string& root) {
    if (cross_fs_) ::umount2((root + "/openspec/changes/archive").c_str(), MNT_DETACH);
    stdfs::remove_all(root);
  }

  // Where a file of the change stands (active, archived, or on its way) is one place here.
  static std::string canonical(const std::string& rel) {
    for (const std::string& from :
         {std::string("changes/archive/") + kArchived, std::string("changes/archive/.") + kArchived + ".moving",
          std::string("changes/.rework.moving")})
      if (rel.rfind(from + "/", 0) == 0) return "changes/rework/" + rel.substr(from.size() + 1);
    return rel;
  }

  // Right after the stop: each file is its old or its new text (temporary files aside).
  void old_or_new(const std::string& root, const std::string& when) {
    std::map<std::string, std::set<std::string>> allowed;
    for (const State* s : {&before_, &archived_, &unarchived_})
      for (const auto& [rel, bytes] : *s) allowed[canonical(rel)].insert(bytes);
    for (const auto& [rel, bytes] : tracked(root)) {
      if (bytes == "folder" || fs::file_name(rel).find(".tmp-") != std::string::npos) continue;
      if (!allowed[canonical(rel)].count(bytes)) fail(when + ": " + rel + " is neither its old nor its new text");
    }
  }

  bool expect_state(const std::string& root, const State& want, const std::string& when) {
    State now = tracked(root);
    // An archive ignores a failure to remove the start-commit record; the record left is the
    // one the change had, which its unarchive then finds in place.
    const std::string record = ".veltrix/changes/rework.started";
    if (&want == &archived_ && now.count(record) && before_.count(record) && now[record] == before_.at(record))
      now.erase(record);
    if (now == want) return true;
    std::string diff;
    for (const auto& [k, v] : now)
      if (!want.count(k) || want.at(k) != v) diff += " +" + k;
    for (const auto& [k, v] : want)
      if (!now.count(k)) diff += " -" + k;
    fail(when + ": the tree differs:" + diff);
    return false;
  }

  // After recovery nothing of the operation is left half done in the app's own folder.
  void no_journal_left(const std::string& root, const std::string& when) {
    for (const auto& [rel, v] : state_of(root + "/.veltrix"))
      if ((rel.rfind("journal/", 0) == 0 && v != "folder") || rel.rfind("set-aside", 0) == 0)
        fail(when + ": left " + rel);
  }

  void recover(const std::string& root, const std::string& when) {
    for (const auto& w : journal::recover(confine::Disk(root))) fail(when + ": recovery warned: " + w);
    no_journal_left(root, when);
  }

  void archive_again(const std::string& root, const std::string& when) {
    auto r = archive_change_full(root, "rework", false, true, kDate);
    if (!r.ok()) return fail(when + ": archiving again failed: " + r.error());
    expect_state(root, archived_, when + ", archived again");
  }
  void unarchive(const std::string& root, const std::string& when) {
    auto r = unarchive_change(root, kArchived);
    if (!r.ok()) return fail(when + ": unarchiving failed: " + r.error());
    expect_state(root, unarchived_, when + ", unarchived");
  }

  void after_archive_crash(const std::string& root, const std::string& when) {
    old_or_new(root, when);
    recover(root, when);
    State now = tracked(root);
    if (now == before_) {
      archive_again(root, when + ", retried");
    } else if (!expect_state(root, archived_, when + ", recovered")) {
      return;
    }
    unarchive(root, when);
  }

  // A failed call leaves no temporary file beside the user's files (the app's own folder is
  // recovery's to clean).
  void no_temporary_left(const std::string& root, const std::string& when) {
    for (const auto& [rel, v] : state_of(root))
      if (rel.rfind(".veltrix", 0) != 0 && fs::file_name(rel).find(".tmp-") != std::string::npos)
        fail(when + ": left " + rel);
  }

  // Success is answered only when the operation is whole: the failed call was a clean-up.
  bool answered_rightly(const std::string& root, Answer answer, const State& complete, const std::string& when) {
    no_temporary_left(root, when);
    if (answer == Answer::never_reached) fail(when + ": the point never came");
    if (answer == Answer::other) fail(when + ": the child did not end normally");
    if (answer != Answer::success) return answer == Answer::error;
    return expect_state(root, complete, when + ", answered success");
  }

  void after_archive_failure(const std::string& root, const std::string& when, Answer answer) {
    if (answered_rightly(root, answer, archived_, when)) after_archive_crash(root, when);
  }
  void after_unarchive_failure(const std::string& root, const std::string& when, Answer answer) {
    if (answered_rightly(root, answer, unarchived_, when)) after_unarchive_crash(root, when);
  }

  void after_unarchive_crash(const std::string& root, const std::string& when) {
    old_or_new(root, when);
    recover(root, when);
    State now = tracked(root);
    if (now == archived_) {
      unarchive(root, when + ", retried");
    } else if (!expect_state(root, unarchived_, when + ", recovered")) {
      return;
    }
    auto again = unarchive_change(root, kArchived);
    if (again.ok() || again.error() != std::string("Archived change '") + kArchived + "' does not exist")
      fail(when + ": a second unarchive answered " + (again.ok() ? *again : again.error()));
    archive_again(root, when);
  }

  const TempTree& t_;
  bool cross_fs_;
  State before_, archived_, unarchived_;
  uint64_t archive_points_ = 0, unarchive_points_ = 0;
  Enumeration out_;
};

void write_report(const std::string& path, const Enumeration& e) {
  std::ofstream out(path);
  out << e.archive_points << " " << e.unarchive_points << "\n";
  for (const auto& f : e.failures) out << f << "\n";
}

// The report a child left; `status` is how it ended.
Enumeration read_report(const std::string& path, int status) {
  Enumeration e;
  std::ifstream in(path);
  std::string first, line;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::getline(in, first))
    e.failures.push_back("an enumeration did not end normally");
  std::istringstream(first) >> e.archive_points >> e.unarchive_points;
  while (std::getline(in, line)) e.failures.push_back(line);
  stdfs::remove(path);
  return e;
}

// The stops are independent of each other: they are shared out among a few children, each
// taking every `workers`th one. The operations' points are the fewest any child counted (the
// child whose share holds the first stop that never comes).
Enumeration in_workers(Crashes& crashes, const std::string& report, Mode mode) {
  const uint64_t workers = std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<pid_t> pids;
  for (uint64_t k = 0; k < workers; ++k) {
    pid_t pid = ::fork();
    if (pid == 0) {
      write_report(report + "-" + std::to_string(k), crashes.run(k + 1, workers, mode));
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  Enumeration all;
  all.archive_points = all.unarchive_points = UINT64_MAX;
  for (uint64_t k = 0; k < workers; ++k) {
    int status = 0;
    ::waitpid(pids[k], &status, 0);
    Enumeration e = read_report(report + "-" + std::to_string(k), status);
    all.archive_points = std::min(all.archive_points, e.archive_points);
    all.unarchive_points = std::min(all.unarchive_points, e.unarchive_points);
    all.failures.insert(all.failures.end(), e.failures.begin(), e.failures.end());
  }
  return all;
}

// Runs the enumeration in a child with a private mount namespace, on a tmpfs laid over the
// temporary folder, so that a thousand synced writes do not wait for a disk. None when this
// machine allows no such namespace.
std::optional<Enumeration> in_private_namespace(const TempTree& t, bool cross_fs, Mode mode) {
  std::string report = "/tmp/veltrix-crash-report-" + std::to_string(::getpid());
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", t.root().c_str(), "tmpfs", 0, "size=64m") != 0) {
      std::ofstream(report) << "skip\n";
      ::_exit(0);
    }
    // The project is no git repository: git would have nothing to tell its archives.
    ScopedPath no_git("");
    Crashes crashes(t, cross_fs);
    write_report(report, in_workers(crashes, report, mode));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string first;
  std::getline(std::ifstream(report), first);
  if (first == "skip") {
    stdfs::remove(report);
    return std::nullopt;
  }
  return read_report(report, status);
}

std::string took_since(std::chrono::steady_clock::time_point start) {
  return std::to_string(
             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) +
         " ms";
}

// On one file system a machine without private mount namespaces runs the enumeration in place.
std::optional<Enumeration> enumerate(const TempTree& t, bool cross_fs, Mode mode) {
  auto result = in_private_namespace(t, cross_fs, mode);
  if (result || cross_fs) return result;
  ScopedPath no_git("");
  Crashes crashes(t, false);
  return in_workers(crashes, "/tmp/veltrix-crash-report-" + std::to_string(::getpid()), mode);
}

TEST(ArchiveCrash, EveryStopOfAnArchiveOrUnarchiveOnOneFileSystemLosesNothing) {
  TempTree t;
  auto start = std::chrono::steady_clock::now();
  auto result = enumerate(t, false, Mode{});
  for (const auto& f : result->failures) ADD_FAILURE() << f;
  // Every step that writes, moves or removes is one point at least.
  EXPECT_GE(result->archive_points, 12u);
  EXPECT_GE(result->unarchive_points, 6u);
  std::cout << "crash points: archive " << result->archive_points << ", unarchive " << result->unarchive_points
            << " in " << took_since(start) << "\n";
}

TEST(ArchiveCrash, EveryStopWithTheArchiveFolderOnAnotherFileSystemLosesNothing) {
  TempTree t;
  auto start = std::chrono::steady_clock::now();
  auto result = enumerate(t, true, Mode{});
  if (!result) GTEST_SKIP() << "no private mount namespace here";
  for (const auto& f : result->failures) ADD_FAILURE() << f;
  // The copy across file systems adds a point per file and folder of the change.
  EXPECT_GE(result->archive_points, 25u);
  EXPECT_GE(result->unarchive_points, 15u);
  std::cout << "crash points across file systems: archive " << result->archive_points << ", unarchive "
            << result->unarchive_points << " in " << took_since(start) << "\n";
}

// Each call that changes the disk failing in turn, the process going on: the operation answers
// an error unless it is whole, leaves no temporary file, and recovery and a retry finish it.
TEST(ArchiveCrash, EveryFailingCallOfAnArchiveOrUnarchiveIsAnsweredAndLosesNothing) {
  // A machine without private mount namespaces cannot run the enumeration across file systems:
  // that is a skip the run reports, never a pass.
  std::vector<std::string> skipped;
  for (bool cross_fs : {false, true}) {
    for (int err : {EIO, ENOSPC}) {
      // Across file systems the copy's calls are many and alike: one error suffices there.
      if (cross_fs && err == ENOSPC) continue;
      TempTree t;
      auto start = std::chrono::steady_clock::now();
      auto result = enumerate(t, cross_fs, Mode{err});
      if (!result) {
        skipped.push_back(std::string(cross_fs ? "across file systems" : "on one file system") + " (" +
                          fs::os_error_text(err) + ")");
        continue;
      }
      for (const auto& f : result->failures) ADD_FAILURE() << f;
      EXPECT_GE(result->archive_points, cross_fs ? 25u : 12u);
      EXPECT_GE(result->unarchive_points, cross_fs ? 15u : 6u);
      std::cout << "failing calls" << (cross_fs ? " across file systems" : "") << " (" << fs::os_error_text(err)
                << "): archive " << result->archive_points << ", unarchive " << result->unarchive_points << " in "
                << took_since(start) << "\n";
    }
  }
  if (!skipped.empty()) {
    std::string which;
    for (const auto& w : skipped) which += (which.empty() ? "" : ", ") + w;
    GTEST_SKIP() << "no private mount namespace here: not run " << which;
  }
}

// The folder whose sync fails, below the project.
std::string unsynced_folder;
int fail_one_folder(int fd, const std::string& path) {
  if (std::string_view(path).ends_with(unsynced_folder)) return EIO;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The move is the commit point: when the folder it landed in cannot be synced, the move may not
// outlive a power cut, so the operation answers the error even though it finished its steps.
TEST(ArchiveCrash, AMoveThatMayNotBeDurableIsAnsweredAsAnError) {
  ScopedPath no_git("");
  TempTree t;
  make_project(t, "p");
  make_project(t, "reference");
  struct Case {
    const char* folder;
    std::function<Status(const std::string& root)> op;
  };
  const std::vector<Case> cases = {
      {"/openspec/changes/archive",
       [](const std::string& root) {
         auto r = archive_change_full(root, "rework", false, true, kDate);
         return r.ok() ? ok_status() : Status(std::move(r).take_error());
       }},
      {"/openspec/changes",
       [](const std::string& root) {
         auto r = unarchive_change(root, kArchived);
         return r.ok() ? ok_status() : Status(std::move(r).take_error());
       }},
  };
  const std::string root = t.path("p"), ref = t.path("reference");
  for (const Case& c : cases) {
    ASSERT_TRUE(c.op(ref).ok()) << c.folder;
    unsynced_folder = c.folder;
    fs::set_folder_sync(fail_one_folder);
    Status st = c.op(root);
    fs::set_folder_sync(nullptr);
    ASSERT_FALSE(st.ok()) << c.folder;
    EXPECT_EQ(st.error(), "Input/output error (os error 5)") << c.folder;
    // Every step was taken all the same: nothing is left for recovery.
    EXPECT_TRUE(journal::recover(confine::Disk(root)).empty()) << c.folder;
    EXPECT_EQ(tracked(root), tracked(ref)) << c.folder;
    // The app's own folder holds the same names (a journal records its folder's inode).
    auto names = [](const State& s) {
      std::set<std::string> out;
      for (const auto& [rel, v] : s) out.insert(rel);
      return out;
    };
    EXPECT_EQ(names(state_of(root + "/.veltrix")), names(state_of(ref + "/.veltrix"))) << c.folder;
  }
}

// A move answered as an error because it may not be durable still finishes the archive; what the
// finishing steps could not do (the journal not put in place as the snapshot) is in that error.
TEST(ArchiveCrash, WhatTheFinishingStepsOfAnUndurableMoveLeftIsInItsError) {
  ScopedPath no_git("");
  TempTree t(TempTree::InMemory{});
  const std::string left_text = std::string("Input/output error (os error 5); The interrupted archive '") + kArchived +
                                "' is finished, but its snapshot could not be put in place: ";
  int left = 0;
  for (uint64_t n = 1;; ++n) {
    std::string name = "p" + std::to_string(n);
    make_project(t, name);
    const std::string root = t.path(name);
    unsynced_folder = "/openspec/changes/archive";
    fs::set_folder_sync(fail_one_folder);
    fs::fault::fail_at(n, EIO);
    auto r = archive_change_full(root, "rework", false, true, kDate);
    bool reached = fs::fault::passed() >= n;
    fs::fault::crash_at(0);
    fs::set_folder_sync(nullptr);
    if (!reached) break;
    bool journal_left = fs::lexists(journal::in_progress_dir(root, journal::Operation::archive, kArchived));
    if (journal_left && fs::lexists(root + "/openspec/changes/archive/" + kArchived)) {
      ++left;
      ASSERT_FALSE(r.ok()) << n;
      EXPECT_TRUE(r.error().starts_with(left_text)) << n << ": " << r.error();
    }
    stdfs::remove_all(root);
  }
  EXPECT_GT(left, 0);
}

}  // namespace
}  // namespace veltrix::commands::project
