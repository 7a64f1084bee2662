/*
 * Tests run and find_program: a child's stdout, stderr and exit status are captured with and
 * without a time limit, an expired limit kills the child's whole process group, and a limited run
 * returns once the direct child exits even while a background process keeps its pipe open. Program
 * lookup and the search path handed to the child keep only absolute entries. The helpers read
 * /proc to confirm that a background process no longer runs, and the fixture gives each test its
 * own temporary tree.
 */
#include "util/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "test_tree.h"

namespace veltrix::process {
namespace {

using namespace std::chrono_literals;
using veltrix::testing::read_file;

// Gone or a zombie waiting for its reaper: either way it runs no more.
bool process_gone(pid_t pid) {
  // A missing /proc/<pid>/stat means the pid is already reaped.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The command name sits in parentheses and may itself hold ')', so the last one is used; the
  // state letter comes after one space, as in "42 (sleep) Z ...", where the letter is two
  // characters past the ')'.
  auto paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// Polls 200 times at 10 ms, about two seconds, before reporting that the process is still running.
bool gone_soon(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ProcessLimitTest : public ::testing::Test {
 protected:
  veltrix::testing::TempTree tmp_;
  // Built from tmp_, so tmp_ must stay declared first: members initialise in declaration order.
  const std::string dir_ = tmp_.root();
};

TEST_F(ProcessLimitTest, CapturesBothStreamsAndExitStatus) {
  // The same command runs without a limit and with one, so both ways of running must give the same
  // captures.
  for (bool limited : {false, true}) {
    Options o;
    if (limited) o.time_limit = 5s;
    auto r = run({"sh", "-c", "printf out; printf err >&2; exit 3"}, o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "out");
    EXPECT_EQ(r->err, "err");
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_FALSE(r->timed_out);
  }
}

TEST_F(ProcessLimitTest, LargeOutputUnderALimitIsReadWhileTheChildRuns) {
  Options o;
  o.time_limit = 10s;
  // Both amounts are larger than a default Linux pipe buffer of 64 KiB, so the child blocks unless
  // both pipes are read while it runs; the limit stops a deadlock from hanging the test.
  auto r = run({"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"}, o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 200000u);
  EXPECT_EQ(r->exit_code, 0);
}

TEST_F(ProcessLimitTest, ExpiredLimitKillsTheWholeProcessGroup) {
  std::string pidfile = dir_ + "/bg.pid";
  Options o;
  o.time_limit = 300ms;
  auto started = std::chrono::steady_clock::now();
  // The shell backgrounds one sleep, records its pid, prints, then sleeps in the foreground, so
  // both sleeps still run when the 300 ms limit expires.
  auto r = run({"sh", "-c", "sleep 60 & echo $! > " + pidfile + "; echo partial; sleep 60"}, o);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_LT(took, 10s);  // a guard against hanging, not a speed measure
  pid_t bg = std::stoi(read_file(pidfile));
  // The background sleep is in the same process group, so the kill must have reached it too.
  EXPECT_TRUE(gone_soon(bg)) << "background child " << bg << " survived";
}

TEST_F(ProcessLimitTest, LimitedRunEndsAtTheChildsExitEvenIfABackgroundProcessHoldsThePipe) {
  std::string pidfile = dir_ + "/bg.pid";
  Options o;
  o.time_limit = 3s;
  // The background sleep inherits the stdout pipe and holds it open for 60 s, so end of file would
  // arrive only after the 3 s limit.
  auto r = run({"sh", "-c", "sleep 60 & echo $! > " + pidfile + "; echo 1.2.3"}, o);
  ASSERT_TRUE(r.ok());
  // Waiting for the pipe's end would have run into the limit.
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "1.2.3\n");
  // No timeout fired here, so the test kills the leftover sleep itself.
  pid_t bg = std::stoi(read_file(pidfile));
  ::kill(bg, SIGKILL);
}

using veltrix::testing::ScopedPath;

// Each copy of the probe appends its own $0 to the marker file, which records which copies ran.
TEST(ProcessSearchPath, OnlyAbsoluteEntriesNameAProgram) {
  veltrix::testing::TempTree t;
  std::string marker = t.path("ran");
  for (const char* rel : {"p/veltrix-probe", "p/bin/veltrix-probe", "abs/veltrix-probe"}) {
    t.write(rel, "#!/bin/sh\necho \"$0\" >> '" + marker + "'\n");
    ::chmod(t.path(rel).c_str(), 0755);
  }
  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  // The working-folder entry ".", empty entries at the start, in the middle and at the end, and
  // the relative "bin" must all be skipped; only the absolute entry finds the probe.
  const Case cases[] = {
      {".:/usr/bin:/bin", std::nullopt},
      {":/usr/bin:/bin", std::nullopt},
      {"/usr/bin::/bin:", std::nullopt},
      {"bin:/usr/bin", std::nullopt},
      {"./bin:.:" + t.path("abs"), t.path("abs/veltrix-probe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedPath path(c.path);
    EXPECT_EQ(find_program("veltrix-probe"), c.found);
    // The working folder p holds veltrix-probe and bin/veltrix-probe, so honouring a relative
    // entry would run one of them.
    auto r = run({"veltrix-probe"}, {.cwd = t.path("p")});
    EXPECT_EQ(r.ok(), c.found.has_value());
  }
  // Only the absolute one ran, never one of the working folder's.
  EXPECT_EQ(read_file(marker), t.path("abs/veltrix-probe") + "\n");

  // The child's own search path keeps the absolute entries alone.
  ScopedPath path(".:/usr/bin::node_modules/.bin:/bin:");
  auto r = run({"/bin/sh", "-c", "printf %s \"$PATH\""});
  ASSERT_TRUE(r.ok());
  // ".", the empty entries and node_modules/.bin are dropped, and the absolute entries keep their
  // order.
  EXPECT_EQ(r->out, "/usr/bin:/bin");
}

}  // namespace
}  // namespace veltrix::process
