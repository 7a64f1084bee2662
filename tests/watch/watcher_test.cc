// The inotify watcher, driven by real file operations and read within a bounded wait.
#include "watch/watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "test_tree.h"

namespace veltrix::watch {
namespace {

using testing::TempTree;
namespace sfs = std::filesystem;

// Events as lines "kind[ folder] path,path", paths relative to the project root.
class Recorder {
 public:
  // root_ is the prefix removed from every reported path.
  explicit Recorder(std::string root) : root_(std::move(root)) {}

  // Runs on the watcher's thread, and while the gate is closed it waits here, so events are
  // recorded only after set_open(true).
  void operator()(const Result<Event>& e) {
    std::unique_lock lock(mu_);
    gate_.wait(lock, [&] { return open_; });
    if (!e.ok()) {
      lines_.push_back("error " + e.error());
    } else {
      // Indexed by the kind's integer value, so this table must list names in the order of the
      // kind's enumerators.
      static const char* names[] = {"any", "access", "create", "modify", "remove", "other"};
      std::string line = names[static_cast<int>(e->kind)];
      if (e->folder) line += " folder";
      if (e->rescan) line += " rescan";
      // A walked folder lists its files in the file system's order; sorted here to compare.
      std::vector<std::string> paths = e->paths;
      std::sort(paths.begin(), paths.end());
      for (size_t i = 0; i < paths.size(); ++i) {
        line += i ? "," : " ";
        // Removes the root and the separator after it when a path starts with the root, so
        // "<root>/openspec/x" becomes "openspec/x"; any other path stays whole.
        line += paths[i].substr(paths[i].compare(0, root_.size(), root_) == 0 ? root_.size() + 1 : 0);
      }
      lines_.push_back(line);
    }
    // Wakes wait_for and wait_mentioning so they check the new line.
    cv_.notify_all();
  }

  // Waits until `line` was recorded (after `from`); true when it was.
  bool wait_for(const std::string& line, double seconds = 5) {
    std::unique_lock lock(mu_);
    // The predicate is checked again on each notify; the result is false only if the line is still
    // missing when the time runs out.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  // Waits until some event names `path`.
  bool wait_mentioning(const std::string& path, double seconds = 5) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      for (const auto& l : lines_) {
        size_t at = l.find(path);
        // The path must end the line or be followed by a comma, so "a/new.md" does not count as a
        // mention inside "a/new.md.tmp".
        if (at != std::string::npos && (at + path.size() == l.size() || l[at + path.size()] == ',')) return true;
      }
      return false;
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    // Returns a copy, so callers can read it without holding the lock.
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  // While closed, the handler blocks, so the watcher stops reading its queue.
  void set_open(bool open) {
    {
      std::lock_guard lock(mu_);
      open_ = open;
    }
    // The handler waiting on the gate wakes and checks open_ again.
    gate_.notify_all();
  }

 private:
  std::string root_;
  std::mutex mu_;
  std::condition_variable cv_, gate_;
  // Open from the start, so the handler records events as soon as they arrive.
  bool open_ = true;
  std::vector<std::string> lines_;
};

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project.write("openspec/specs/a/spec.md", "# A\n");
    project.write("openspec/changes/c1/proposal.md", "# C1\n");
    project.write("openspec/changes/c1/specs/x/spec.md", "# X\n");
    // The handler forwards to the member recorder, so the watcher must be dropped before the
    // recorder, as TearDown does.
    auto w = Watcher::create([this](const Result<Event>& e) { recorder(e); });
    ASSERT_TRUE(w.ok()) << w.error();
    watcher = std::move(*w);
    ASSERT_TRUE(watcher->watch_recursive(project.path("openspec")).ok());
  }
  void TearDown() override {
    // The gate opens first so that a handler waiting on it can return; dropping the watcher waits
    // for a running handler, so a closed gate would hang here.
    recorder.set_open(true);
    watcher.reset();
  }
  // A file write after the step, so that "nothing else came" can be checked against it.
  // Lets every event of the steps so far arrive, then forgets them.
  void settle() {
    // The sentinel's modify ends the wait, so this relies on a step's events being reported before
    // it.
    project.write("openspec/sentinel", "x");
    ASSERT_TRUE(recorder.wait_for("modify openspec/sentinel")) << ::testing::PrintToString(recorder.lines());
    recorder.clear();
  }
  void expect_only(std::vector<std::string> expected, bool any_order = false) {
    project.write("openspec/sentinel", "x");
    ASSERT_TRUE(recorder.wait_for("modify openspec/sentinel")) << ::testing::PrintToString(recorder.lines());
    auto got = recorder.lines();
    // Drops the sentinel's own line, expected last.
    got.pop_back();
    if (any_order) {
      std::sort(got.begin(), got.end());
      // Both lists are sorted when the order of events is not fixed.
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected);
    recorder.clear();
  }

  TempTree project;
  Recorder recorder{project.root()};
  std::unique_ptr<Watcher> watcher;
};

TEST_F(WatcherTest, FileOperations) {
  struct Case {
    const char* name;
    std::function<void(const TempTree&)> act;
    std::vector<std::string> events;
    bool any_order = false;  // a recursive delete goes in the file system's listing order
  };
  // Cases run in order on one tree, each building on the last: new.md is created, renamed and
  // deleted; c1 is archived, moved out as gone and moved back as back. A read gives no event, and
  // neither does a write under a folder moved out of the tree.
  const Case cases[] = {
      {"write a new file",
       [](const TempTree& p) { p.write("openspec/specs/a/new.md", "n"); },
       {"modify openspec/specs/a/new.md"}},
      {"overwrite a file",
       [](const TempTree& p) { p.write("openspec/specs/a/spec.md", "# A2\n"); },
       {"modify openspec/specs/a/spec.md"}},
      {"read a file", [](const TempTree& p) { p.read("openspec/specs/a/spec.md"); }, {}},
      {"save through a temporary file",
       [](const TempTree& p) {
         // A save through a temporary file shows as a modify of the temporary, then the rename as
         // its remove and a create of spec.md, with no modify of spec.md.
         p.write("openspec/specs/a/.spec.md.tmp", "# A3\n");
         sfs::rename(p.path("openspec/specs/a/.spec.md.tmp"), p.path("openspec/specs/a/spec.md"));
       },
       {"modify openspec/specs/a/.spec.md.tmp", "remove openspec/specs/a/.spec.md.tmp",
        "create openspec/specs/a/spec.md"}},
      {"rename a file",
       [](const TempTree& p) { sfs::rename(p.path("openspec/specs/a/new.md"), p.path("openspec/specs/a/renamed.md")); },
       {"remove openspec/specs/a/new.md", "create openspec/specs/a/renamed.md"}},
      {"delete a file",
       [](const TempTree& p) { sfs::remove(p.path("openspec/specs/a/renamed.md")); },
       {"remove openspec/specs/a/renamed.md"}},
      {"make the archive folder",
       [](const TempTree& p) { sfs::create_directories(p.path("openspec/changes/archive")); },
       {"create openspec/changes/archive"}},
      {"archive a change folder",
       [](const TempTree& p) {
         // A folder moved within the tree shows as one removed folder at the old path and one
         // create listing the new folder and every file found by walking it.
         sfs::rename(p.path("openspec/changes/c1"), p.path("openspec/changes/archive/2024-01-01-c1"));
       },
       {"remove folder openspec/changes/c1",
        "create openspec/changes/archive/2024-01-01-c1,openspec/changes/archive/2024-01-01-c1/proposal.md,"
        "openspec/changes/archive/2024-01-01-c1/specs/x/spec.md"}},
      {"write inside the moved folder",
       [](const TempTree& p) { p.write("openspec/changes/archive/2024-01-01-c1/specs/x/spec.md", "y"); },
       {"modify openspec/changes/archive/2024-01-01-c1/specs/x/spec.md"}},
      {"move a folder out of the tree",
       [](const TempTree& p) { sfs::rename(p.path("openspec/changes/archive/2024-01-01-c1"), p.path("gone")); },
       {"remove folder openspec/changes/archive/2024-01-01-c1"}},
      {"write in the folder that left", [](const TempTree& p) { p.write("gone/proposal.md", "z"); }, {}},
      {"move a folder in",
       [](const TempTree& p) { sfs::rename(p.path("gone"), p.path("openspec/changes/back")); },
       {"create openspec/changes/back,openspec/changes/back/proposal.md,openspec/changes/back/specs/x/spec.md"}},
      {"delete a folder",
       [](const TempTree& p) { sfs::remove_all(p.path("openspec/changes/back")); },
       {"remove openspec/changes/back/proposal.md", "remove openspec/changes/back/specs/x/spec.md",
        "remove folder openspec/changes/back/specs/x", "remove folder openspec/changes/back/specs",
        "remove folder openspec/changes/back"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each step is checked up to its sentinel before the next step runs, so one step's events
    // cannot spill into the next one's list.
    c.act(project);
    expect_only(c.events, c.any_order);
  }
}

TEST_F(WatcherTest, NewFolderIsWalkedAndWatched) {
  // The file may be written before its new folder is watched, so the wait accepts either the
  // write's modify or the create from the folder's walk.
  sfs::create_directories(project.path("openspec/changes/new/specs/y"));
  project.write("openspec/changes/new/specs/y/spec.md", "early");
  ASSERT_TRUE(recorder.wait_mentioning("openspec/changes/new/specs/y/spec.md"))
      << ::testing::PrintToString(recorder.lines());
  settle();
  project.write("openspec/changes/new/specs/y/later.md", "later");
  // A later write showing only as a modify proves that the deepest new folder got its own watch.
  expect_only({"modify openspec/changes/new/specs/y/later.md"});
}

TEST_F(WatcherTest, ARecreatedOpenspecIsWatchedAgain) {
  // Removing the watched root itself is reported as a removed folder.
  sfs::remove_all(project.path("openspec"));
  ASSERT_TRUE(recorder.wait_for("remove folder openspec")) << ::testing::PrintToString(recorder.lines());
  recorder.clear();
  sfs::create_directories(project.path("openspec/specs/z"));
  project.write("openspec/specs/z/spec.md", "again");
  // Seen by its write or, if that came before the folder was watched, by the folder's walk.
  ASSERT_TRUE(recorder.wait_mentioning("openspec/specs/z/spec.md")) << ::testing::PrintToString(recorder.lines());
  settle();
  project.write("openspec/specs/z/spec.md", "once more");
  expect_only({"modify openspec/specs/z/spec.md"});

  // Moved away and back, as a rename of the whole folder.
  recorder.clear();
  sfs::rename(project.path("openspec"), project.path("openspec.bak"));
  ASSERT_TRUE(recorder.wait_for("remove folder openspec"));
  // This write happens while the folder is outside the tree and gives no event of its own; after
  // the move back, the file shows up through the folder's walk.
  project.write("openspec.bak/specs/z/spec.md", "not watched");
  sfs::rename(project.path("openspec.bak"), project.path("openspec"));
  ASSERT_TRUE(recorder.wait_mentioning("openspec/specs/z/spec.md")) << ::testing::PrintToString(recorder.lines());
  settle();
  project.write("openspec/specs/z/spec.md", "watched");
  expect_only({"modify openspec/specs/z/spec.md"});
}

TEST_F(WatcherTest, QueueOverflowAsksForARescan) {
  // With the gate closed, the handler blocks on the first event and the watcher stops reading, so
  // the kernel queue fills and overflows.
  recorder.set_open(false);
  project.write("openspec/specs/a/first.md", "1");  // the handler now blocks on this one
  // Alternating names, so the kernel cannot merge neighbouring events.
  for (int i = 0; i < 20000; ++i) project.write(i % 2 ? "openspec/specs/a/p.md" : "openspec/specs/a/q.md", "x");
  recorder.set_open(true);
  // The overflow arrives as an "other" event with the rescan flag once the handler drains; 10 s
  // allows for the backlog.
  EXPECT_TRUE(recorder.wait_for("other rescan", 10));
}

TEST(Watcher, FoldersBeyondTheWatchLimitAreReadOnATimer) {
  TempTree p;
  p.write("openspec/specs/a/spec.md", "# A\n");
  p.write("openspec/changes/c1/proposal.md", "# C1\n");
  Recorder recorder{p.root()};
  // Two watches: the top and one of its two folders; everything below is left to the timer.
  auto w = Watcher::create([&](const Result<Event>& e) { recorder(e); }, Options{2, std::chrono::milliseconds(50)});
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->watch_recursive(p.path("openspec")).ok());

  struct Step {
    std::function<void()> act;
    const char* expected;
  };
  const Step steps[] = {
      {[&] { p.write("openspec/specs/a/spec.md", "# A, longer now\n"); }, "modify openspec/specs/a/spec.md"},
      {[&] { p.write("openspec/changes/c1/proposal.md", "# C1 again\n"); }, "modify openspec/changes/c1/proposal.md"},
      {[&] { p.write("openspec/changes/c1/tasks.md", "- [ ] t\n"); }, "create openspec/changes/c1/tasks.md"},
      {[&] { sfs::remove(p.path("openspec/specs/a/spec.md")); }, "remove openspec/specs/a/spec.md"},
      // A folder made later, when no watch is left: its files count as created, then it is read too.
      {[&] { p.write("openspec/late/new.md", "x"); }, "create openspec/late/new.md"},
      {[&] { p.write("openspec/late/new.md", "xy"); }, "modify openspec/late/new.md"},
  };
  for (const Step& step : steps) {
    // 120 ms is longer than the 50 ms passed in Options, so any timer read left from the previous
    // step is over before the clear.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the last step's rescans are over
    recorder.clear();
    step.act();
    const std::string expected = step.expected;
    // The new folder's file may come with the folder's own create.
    bool seen = expected == "create openspec/late/new.md" ? recorder.wait_mentioning("openspec/late/new.md")
                                                          : recorder.wait_for(expected);
    EXPECT_TRUE(seen) << expected << ::testing::PrintToString(recorder.lines());
  }
}

TEST(Watcher, WatchingAMissingFolderFails) {
  TempTree p;
  auto w = Watcher::create([](const Result<Event>&) {});
  ASSERT_TRUE(w.ok());
  auto st = (*w)->watch_recursive(p.path("nope"));
  ASSERT_FALSE(st.ok());
  // The error carries the system's message and errno 2 in this format.
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST(Watcher, DroppingItWhileTheHandlerRunsWaitsForTheHandler) {
  TempTree p;
  p.write("openspec/a.md", "x");
  std::atomic<int> running{0}, finished{0};
  auto w = Watcher::create([&](const Result<Event>&) {
    running = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = 1;
  });
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->watch_recursive(p.path("openspec")).ok());
  p.write("openspec/a.md", "y");
  // Polls for up to five seconds until the handler has started on the write's event.
  for (int i = 0; i < 500 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(running);
  // The reset comes during the handler's 200 ms sleep, so finished being set proves that the reset
  // waited for the handler.
  w->reset();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace veltrix::watch
