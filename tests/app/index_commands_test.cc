// Index starts, the watcher's handler and the commands around them, in process and through the
// headless driver end to end.
#include "app/index_commands.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/project/search.h"
#include "db/connection.h"
#include "db/db_fixture.h"
#include "db/schema.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/process.h"

namespace veltrix::app {
namespace {

using testing::column;
using testing::TempTree;
namespace sfs = std::filesystem;

// Records events from any thread.
class RecordingApp final : public AppHandle {
 public:
  void emit(const std::string& event, const json::Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back(event + " " + payload.dump());
    cv_.notify_all();
  }
  WindowHandle* window(std::string_view) override { return nullptr; }
  bool wait_count(const std::string& line, size_t n, double seconds = 10) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                        [&] { return static_cast<size_t>(std::count(events_.begin(), events_.end(), line)) >= n; });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

std::vector<std::string> stored(const std::string& sql) {
  auto r = db::DB_MANAGER().with_connection(
      [&](db::Connection& c) -> Result<std::vector<std::string>> { return column(c, sql); });
  return r.ok() ? *r : std::vector<std::string>{"no index: " + r.error()};
}

class IndexCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project.write("openspec/specs/auth/spec.md", "# Auth\nlogin\n");
    project.write("openspec/changes/c1/proposal.md", "# C1\n");
  }
  void TearDown() override {
    stop_file_watcher();
    wait_for_index_starts();
    db::DB_MANAGER().close();
  }
  void start_and_wait(const std::string& root) {
    app.clear();
    start_index(root, app);
    wait_for_index_starts();
  }
  TempTree project;
  RecordingApp app;
};

TEST_F(IndexCommandsTest, FirstStartBuildsAndLaterStartsCatchUpOnEditsMadeWhileClosed) {
  start_and_wait(project.root());
  EXPECT_EQ(app.events(), std::vector<std::string>{"search-db-ready \"ready\""});
  EXPECT_EQ(stored("SELECT path FROM documents ORDER BY path"),
            (std::vector<std::string>{"openspec/changes/c1/proposal.md", "openspec/specs/auth/spec.md"}));
  EXPECT_EQ(stored("PRAGMA user_version"), std::vector<std::string>{"1"});
  db::DB_MANAGER().close();

  // While the project was closed: one file edited, one deleted, one added, one left alone.
  project.write("openspec/changes/c1/proposal.md", "# Changed\nedited offline\n");
  project.touch("openspec/changes/c1/proposal.md", 1000);
  project.write("openspec/specs/gone/spec.md", "# Gone\n");
  start_and_wait(project.root());
  sfs::remove(project.path("openspec/specs/gone/spec.md"));
  project.write("openspec/specs/added/spec.md", "# Added\n");
  db::DB_MANAGER().close();

  start_and_wait(project.root());
  EXPECT_EQ(app.events(), std::vector<std::string>{"search-db-ready \"ready\""});
  EXPECT_EQ(stored("SELECT path || ' ' || title FROM documents ORDER BY path"),
            (std::vector<std::string>{"openspec/changes/c1/proposal.md Changed", "openspec/specs/added/spec.md Added",
                                      "openspec/specs/auth/spec.md Auth"}));
  auto hits = commands::project::search_content(project.root(), "offline", std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NE(hits[0].line_content.find("<mark>offline</mark>"), std::string::npos);  // from the index
}

TEST_F(IndexCommandsTest, ABuildThatNeverFinishedIsRebuilt) {
  // As if the app quit between creating the database and finishing its first synchronisation.
  ASSERT_TRUE(*db::DB_MANAGER().init(project.root()));
  db::DB_MANAGER().close();
  start_and_wait(project.root());
  EXPECT_EQ(app.events(), std::vector<std::string>{"search-db-ready \"ready\""});
  EXPECT_EQ(stored("SELECT count(*) FROM documents"), std::vector<std::string>{"2"});
}

// Holds the first start for one project in the index thread's hook until released, and records
// every start that got as far as the index.
class StartGate {
 public:
  explicit StartGate(std::string held) : held_(std::move(held)) {
    set_index_start_hook([this](const std::string& path) {
      std::unique_lock lock(mu_);
      began_.push_back(path);
      if (path != held_ || entered_) return;
      entered_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    });
  }
  ~StartGate() {
    release();
    wait_for_index_starts();
    set_index_start_hook(nullptr);
  }
  bool wait_entered() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> began() {
    std::lock_guard lock(mu_);
    return began_;
  }

 private:
  std::string held_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
  std::vector<std::string> began_;
};

TEST_F(IndexCommandsTest, StartsRunInCallOrderAndQueuedStartsMadePointlessAreDropped) {
  const std::string ready = "search-db-ready \"ready\"", error = "search-db-ready \"error\"";
  struct Case {
    std::string asked;  // while the project's start runs: a, b, c start those trees, x closes
    std::string began;  // the starts that reached the index, after the project's own
    std::vector<std::string> events;
    char installed;  // whose index is open at the end: p for the project
  };
  const std::vector<Case> cases{
      {"abc", "c", {ready, error, error, ready}, 'c'},
      {"aba", "a", {ready, error, error, ready}, 'a'},
      {"axb", "b", {ready, error, ready}, 'b'},
      {"ax", "", {ready, error}, 'p'},  // a close does not cut off the start already running
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    TempTree a, b, plain;  // plain has no openspec/ and still gets its database
    a.write("openspec/specs/a/spec.md", "# A\n");
    b.write("openspec/specs/b/spec.md", "# B\n");
    auto root = [&](char t) {
      return t == 'a' ? a.root() : t == 'b' ? b.root() : t == 'c' ? plain.root() : project.root();
    };
    app.clear();
    {
      StartGate gate(project.root());
      start_index(project.root(), app);
      ASSERT_TRUE(gate.wait_entered());
      for (char t : c.asked) {
        if (t == 'x') close_search_db();
        else start_index(root(t), app);
      }
      gate.release();
      wait_for_index_starts();
      std::vector<std::string> began{project.root()};
      for (char t : c.began) began.push_back(root(t));
      EXPECT_EQ(gate.began(), began);
    }
    EXPECT_EQ(app.events(), c.events);
    EXPECT_EQ(db::DB_MANAGER().project_root(), root(c.installed));
    for (char t : std::string("abc")) {
      bool asked = c.asked.find(t) != std::string::npos, began = c.began.find(t) != std::string::npos;
      if (asked) {
        EXPECT_EQ(sfs::exists(sfs::path(root(t)) / ".veltrix"), began) << t;
      }
    }
    db::DB_MANAGER().close();
  }
  // The project's own file was built whole and kept across the others' starts.
  start_and_wait(project.root());
  EXPECT_EQ(app.events(), std::vector<std::string>{ready});
  EXPECT_EQ(stored("SELECT count(*) FROM documents"), std::vector<std::string>{"2"});
}

TEST_F(IndexCommandsTest, AFailedStartSaysError) {
  project.write("blocker", "a file");
  start_and_wait(project.path("blocker/sub"));
  EXPECT_EQ(app.events(), std::vector<std::string>{"search-db-ready \"error\""});
}

TEST_F(IndexCommandsTest, WatchEventsUpdateOnlyTheirOwnProjectsIndex) {
  start_and_wait(project.root());
  auto deliver = [&](const std::string& root, watch::EventKind kind, std::vector<std::string> paths,
                     bool folder = false) {
    app.clear();
    handle_watch_event(app, root, Result<watch::Event>(watch::Event{kind, std::move(paths), folder, false}));
    return app.events();
  };
  const std::vector<std::string> changed{"openspec-changed null"};
  using K = watch::EventKind;

  project.write("openspec/specs/auth/new.md", "# New\n");
  project.write("openspec/changes/loose.md", "# Loose\n");
  project.write("openspec/AGENTS.md", "# Agents\n");
  project.write("openspec/notes.txt", "notes");
  EXPECT_EQ(deliver(project.root(), K::create,
                    {project.path("openspec/specs/auth/new.md"), project.path("openspec/changes/loose.md"),
                     project.path("openspec/AGENTS.md"), project.path("openspec/notes.txt")}),
            changed);
  EXPECT_EQ(stored("SELECT path || ' ' || doc_type FROM documents ORDER BY path"),
            (std::vector<std::string>{"openspec/changes/c1/proposal.md change", "openspec/changes/loose.md change",
                                      "openspec/specs/auth/new.md spec", "openspec/specs/auth/spec.md spec"}));

  EXPECT_TRUE(deliver(project.root(), K::access, {project.path("openspec/specs/auth/spec.md")}).empty());
  EXPECT_TRUE(deliver(project.root(), K::other, {project.path("openspec/specs/auth/spec.md")}).empty());
  EXPECT_TRUE(deliver(project.root(), K::any, {}).empty());

  // A modify for a file that has gone keeps its row; only removes delete.
  sfs::remove(project.path("openspec/specs/auth/new.md"));
  EXPECT_EQ(deliver(project.root(), K::modify, {project.path("openspec/specs/auth/new.md")}), changed);
  EXPECT_EQ(stored("SELECT count(*) FROM documents"), std::vector<std::string>{"4"});
  EXPECT_EQ(deliver(project.root(), K::remove, {project.path("openspec/specs/auth/new.md")}), changed);
  EXPECT_EQ(deliver(project.root(), K::remove, {project.path("openspec/changes/c1")}, true), changed);
  EXPECT_EQ(stored("SELECT path FROM documents ORDER BY path"),
            (std::vector<std::string>{"openspec/changes/loose.md", "openspec/specs/auth/spec.md"}));

  // Another project's watcher still tells the page but never writes into this index.
  TempTree other;
  other.write("openspec/specs/auth/spec.md", "# Other\n");
  EXPECT_EQ(deliver(other.root(), K::modify, {other.path("openspec/specs/auth/spec.md")}), changed);
  EXPECT_EQ(deliver(other.root(), K::remove, {other.path("openspec/specs/auth/spec.md")}), changed);
  EXPECT_EQ(deliver(other.root(), K::remove, {other.path("openspec")}, true), changed);
  EXPECT_EQ(stored("SELECT title FROM documents ORDER BY path"), (std::vector<std::string>{"Loose", "Auth"}));

  // Lost events: the whole tree is read again.
  app.clear();
  handle_watch_event(app, project.root(), Result<watch::Event>(watch::Event{K::other, {}, false, true}));
  EXPECT_EQ(app.events(), changed);
  EXPECT_EQ(stored("SELECT path FROM documents ORDER BY path"),
            (std::vector<std::string>{"openspec/changes/c1/proposal.md", "openspec/specs/auth/spec.md"}));

  // Errors are ignored; with no index open the page is still told.
  app.clear();
  handle_watch_event(app, project.root(), Result<watch::Event>(make_error("boom")));
  EXPECT_TRUE(app.events().empty());
  db::DB_MANAGER().close();
  EXPECT_EQ(deliver(project.root(), K::modify, {project.path("openspec/specs/auth/spec.md")}), changed);
}

TEST_F(IndexCommandsTest, StartingAWatcherForAProjectWithoutOpenspecLeavesTheOldOneRunning) {
  ASSERT_TRUE(start_file_watcher(app, project.root()).ok());
  TempTree plain;
  ASSERT_TRUE(start_file_watcher(app, plain.root()).ok());
  project.write("openspec/specs/auth/spec.md", "# Still watched\n");
  EXPECT_TRUE(app.wait_count("openspec-changed null", 1));
  stop_file_watcher();
  stop_file_watcher();
  app.clear();
  project.write("openspec/specs/auth/spec.md", "# Not watched\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(IndexCommandsTest, GitCheckoutsSeenByTheWatcherLeaveTheCheckedOutTextInTheIndex) {
  // Two checkouts within one second: the second leaves the file with the modification second the
  // index already holds for the first, so only a re-read on every event brings its text in.
  const std::string older = "# Wombat\nwombats dig burrows\n";
  const std::string newer = "# Wombat\nwombats dig deeper burrows at night\n";
  auto git = [&](std::vector<std::string> args) { testing::git(project.root(), std::move(args)); };
  project.write("openspec/changes/x/proposal.md", older);
  git({"init", "-q"});
  git({"add", "-A"});
  git({"commit", "-q", "-m", "older"});
  project.write("openspec/changes/x/proposal.md", newer);
  git({"commit", "-q", "-a", "-m", "newer"});
  start_and_wait(project.root());
  ASSERT_TRUE(start_file_watcher(app, project.root()).ok());

  const std::string sql = "SELECT content FROM documents WHERE path = 'openspec/changes/x/proposal.md'";
  auto wait_for = [&](const std::string& content) {
    for (int i = 0; i < 500 && stored(sql) != std::vector<std::string>{content}; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stored(sql) == std::vector<std::string>{content};
  };
  // The two checkouts must leave the file with one modification second, or the second one's new
  // second alone would bring its text in and the check below would prove nothing. Each try starts
  // just after a second begins; on a machine too loaded to fit both into one second in a few
  // tries the test says so at its end and is skipped, rather than passing without having tested.
  const std::string file = project.path("openspec/changes/x/proposal.md");
  bool within_one_second = false;
  std::optional<uint64_t> first_second, second_second;
  for (int attempt = 0; attempt < 5 && !within_one_second; ++attempt) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::this_thread::sleep_for(std::chrono::seconds(1) - (now % std::chrono::seconds(1)) +
                                std::chrono::milliseconds(5));
    git({"checkout", "HEAD~1", "--", "openspec/changes/x"});
    first_second = fs::modified_time(file);
    ASSERT_TRUE(wait_for(older));
    git({"checkout", "HEAD", "--", "openspec/changes/x"});
    second_second = fs::modified_time(file);
    within_one_second = first_second && first_second == second_second;
    EXPECT_TRUE(wait_for(newer));
  }

  // A plain `git checkout -- path` after an edit also lands.
  project.write("openspec/changes/x/proposal.md", "# Edited\n");
  ASSERT_TRUE(wait_for("# Edited\n"));
  git({"checkout", "--", "openspec/changes/x"});
  EXPECT_TRUE(wait_for(newer));
  auto hits = commands::project::search_content(project.root(), "deeper", std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NE(hits[0].line_content.find("<mark>deeper</mark>"), std::string::npos);  // answered by the index
  if (!within_one_second) {
    GTEST_SKIP() << "the two checkouts never fell within one second (last seconds: " << first_second.value_or(0)
                 << " and " << second_second.value_or(0) << "), so the same-second case went untested";
  }
}

// Counts the commits of the index's connection while it lives.
class CommitCounter {
 public:
  CommitCounter() {
    (void)db::DB_MANAGER().with_connection([&](db::Connection& c) -> Status {
      sqlite3_commit_hook(c.raw(), &CommitCounter::hook, this);
      return ok_status();
    });
  }
  ~CommitCounter() {
    (void)db::DB_MANAGER().with_connection([&](db::Connection& c) -> Status {
      sqlite3_commit_hook(c.raw(), nullptr, nullptr);
      return ok_status();
    });
  }
  int commits() const { return commits_.load(); }

 private:
  static int hook(void* self) {
    ++static_cast<CommitCounter*>(self)->commits_;
    return 0;
  }
  std::atomic<int> commits_{0};
};

TEST_F(IndexCommandsTest, TheWatcherWritesABurstOfChangesInOneTransaction) {
  start_and_wait(project.root());
  ASSERT_TRUE(start_file_watcher(app, project.root()).ok());
  const std::string count = "SELECT count(*) FROM documents";
  auto wait_for_rows = [&](const std::string& n) {
    for (int i = 0; i < 1000 && stored(count) != std::vector<std::string>{n}; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stored(count) == std::vector<std::string>{n};
  };
  CommitCounter counter;

  // A folder of 200 files moved in: one event naming all of them.
  TempTree outside;
  for (int i = 0; i < 200; ++i) outside.write("moved/s" + std::to_string(i) + ".md", "# S\nmoved in\n");
  sfs::rename(outside.path("moved"), project.path("openspec/specs/moved"));
  ASSERT_TRUE(wait_for_rows("202"));
  EXPECT_EQ(counter.commits(), 1);

  // 100 files saved while the watcher waits for the index: the events queued meanwhile arrive as
  // one burst once it is free.
  std::promise<void> hold, held;
  std::thread blocker([&] {
    (void)db::DB_MANAGER().with_connection([&](db::Connection&) -> Status {
      held.set_value();
      hold.get_future().wait();
      return ok_status();
    });
  });
  held.get_future().wait();
  project.write("openspec/specs/auth/first.md", "# First\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the watcher now waits on the lock
  for (int i = 0; i < 100; ++i) project.write("openspec/specs/auth/n" + std::to_string(i) + ".md", "# N\n");
  hold.set_value();
  blocker.join();
  ASSERT_TRUE(wait_for_rows("303"));
  EXPECT_LE(counter.commits(), 3);
  EXPECT_TRUE(app.wait_count("openspec-changed null", 102));
}

TEST_F(IndexCommandsTest, EditsInFoldersBeyondTheWatchLimitReachTheIndex) {
  project.write("openspec/specs/deep/er/spec.md", "# Deep\nbefore\n");
  start_and_wait(project.root());
  set_watcher_options(watch::Options{2, std::chrono::milliseconds(50)});
  Status started = start_file_watcher(app, project.root());
  set_watcher_options(watch::Options{});
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string sql = "SELECT content FROM documents WHERE path = 'openspec/specs/deep/er/spec.md'";
  project.write("openspec/specs/deep/er/spec.md", "# Deep\nafter the limit\n");
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    seen = stored(sql) == std::vector<std::string>{"# Deep\nafter the limit\n"};
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen) << ::testing::PrintToString(stored(sql));
  EXPECT_TRUE(app.wait_count("openspec-changed null", 1));
}

// ---- end to end through the headless driver ----

class BatchDriver {
 public:
  BatchDriver() {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(VELTRIX_CMD_PATH, VELTRIX_CMD_PATH, "--batch", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~BatchDriver() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }
  void send(const std::string& line) {
    std::string l = line + "\n";
    EXPECT_EQ(::write(to_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // The next output line that is not an event (events are kept), or "" after the time-out.
  std::string answer(double seconds = 15) {
    return next([](const std::string& l) { return l.rfind("event ", 0) != 0; }, seconds);
  }
  // Waits for an event line with that name; answers its payload, or "" after the time-out.
  std::string event(const std::string& name, double seconds = 15) {
    for (auto it = events_.begin(); it != events_.end(); ++it)
      if (it->rfind("event " + name + " ", 0) == 0) {
        std::string payload = it->substr(7 + name.size());
        events_.erase(it);
        return payload;
      }
    std::string l = next([&](const std::string& x) { return x.rfind("event " + name + " ", 0) == 0; }, seconds);
    return l.empty() ? l : l.substr(7 + name.size());
  }

 private:
  template <typename Pred>
  std::string next(Pred want, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      size_t nl;
      while ((nl = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (want(line)) return line;
        if (line.rfind("event ", 0) == 0) events_.push_back(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      struct pollfd p {
        from_, POLLIN, 0
      };
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
  std::vector<std::string> events_;
};

std::vector<std::string> hit_files(const std::string& answer) {
  std::vector<std::string> out;
  auto parsed = json::parse(answer);
  if (!parsed.ok() || !parsed->is_array()) return {"not a list: " + answer};
  for (const auto& h : *parsed)
    out.push_back(h["category"].get<std::string>() + " " + h["file_path"].get<std::string>());
  return out;
}

TEST(IndexEndToEnd, IndexWatcherAndSearchThroughTheDriver) {
  TempTree p;
  p.write("openspec/specs/auth/spec.md", "# Auth\nlogin flow\n");
  p.write("openspec/changes/add-zebra/proposal.md", "# Zebra\nstripes\n");
  std::string args = R"({"projectPath":")" + p.root() + R"("})";
  auto search = [&](const std::string& q, const std::string& scope) {
    return R"(search_content {"projectPath":")" + p.root() + R"(","query":")" + q + R"(","scope":)" + scope + "}";
  };
  BatchDriver cmd;

  cmd.send("init_search_db " + args);
  EXPECT_EQ(cmd.answer(), "null");
  EXPECT_EQ(cmd.event("search-db-ready"), "\"ready\"");
  cmd.send("start_file_watcher " + args);
  EXPECT_EQ(cmd.answer(), "null");

  p.write("openspec/specs/auth/billing.md", "# Billing\ninvoices are quokka-stamped\n");
  EXPECT_EQ(cmd.event("openspec-changed"), "null");
  cmd.send(search("quokka", "null"));
  std::string found = cmd.answer();
  EXPECT_EQ(hit_files(found), std::vector<std::string>{"spec " + p.root() + "/openspec/specs/auth/billing.md"});
  EXPECT_NE(found.find("<mark>quokka</mark>"), std::string::npos) << found;  // answered by the index

  // Archiving moves the whole change folder; the index follows it.
  sfs::create_directories(p.path("openspec/changes/archive"));
  EXPECT_EQ(cmd.event("openspec-changed"), "null");
  sfs::rename(p.path("openspec/changes/add-zebra"), p.path("openspec/changes/archive/2024-01-01-add-zebra"));
  EXPECT_EQ(cmd.event("openspec-changed"), "null");
  EXPECT_EQ(cmd.event("openspec-changed"), "null");
  cmd.send(search("stripes", "\"change\""));
  EXPECT_EQ(cmd.answer(), "[]");
  cmd.send(search("stripes", "\"archive\""));
  EXPECT_EQ(
      hit_files(cmd.answer()),
      std::vector<std::string>{"archived " + p.root() + "/openspec/changes/archive/2024-01-01-add-zebra/proposal.md"});

  // Removing and re-creating openspec/, as an import does: watched again.
  sfs::remove_all(p.path("openspec"));
  sfs::create_directories(p.path("openspec/specs/fresh"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  p.write("openspec/specs/fresh/spec.md", "# Fresh\nplatypus\n");
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    cmd.send(search("platypus", "null"));
    seen = cmd.answer().find("<mark>platypus</mark>") != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seen);
  cmd.send(search("login", "null"));
  EXPECT_EQ(cmd.answer(), "[]");  // the removed tree's rows went with it

  cmd.send("stop_file_watcher");
  EXPECT_EQ(cmd.answer(), "null");
  cmd.send("close_search_db");
  EXPECT_EQ(cmd.answer(), "null");
  cmd.send(search("platypus", "null"));
  std::string scanned = cmd.answer();  // no index: the scan answers, without markup
  EXPECT_EQ(hit_files(scanned), std::vector<std::string>{"spec " + p.root() + "/openspec/specs/fresh/spec.md"});
  EXPECT_EQ(scanned.find("<mark>"), std::string::npos);
}

}  // namespace
}  // namespace veltrix::app
