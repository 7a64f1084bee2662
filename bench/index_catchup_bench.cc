// How the index keeps up with a real repository, side by side in one run:
//   - the watcher catching up on 1,000 and 10,000 files copied into openspec/ (cp -r, from the
//     copy's start until every file is in the index) against a full rebuild of the same files:
//     the ratio watcher / rebuild as a counter;
//   - one-letter and two-letter queries through the search command on a generated 20,000-file
//     project against the search deadline: each query's time / deadline, and the hits answered
//     against those of the same index search with no deadline at all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/index_commands.h"
#include "commands/project/search.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/search.h"
#include "db/sync.h"
#include "util/process.h"

namespace {

namespace sfs = std::filesystem;
using namespace veltrix;
using Clock = std::chrono::steady_clock;

// Elapsed time in seconds since t0, on the steady clock.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// 48 words. Generator::word picks from the front of this list more often, so the order decides
// which words are commonest.
const char* const kCommon[] = {"the",      "system", "shall",  "when",    "user",   "then",   "change", "spec",
                               "scenario", "and",    "with",   "search",  "index",  "file",   "task",   "should",
                               "must",     "given",  "data",   "project", "value",  "error",  "list",   "page",
                               "command",  "result", "open",   "save",    "text",   "line",   "folder", "name",
                               "path",     "time",   "update", "delete",  "create", "read",   "write",  "show",
                               "test",     "case",   "state",  "event",   "window", "button", "field",  "requirement"};

// Spec-shaped Markdown of about 3 kB: headings, requirements, scenarios, task boxes.
class Generator {
 public:
  // The 4000 rare words are drawn first from rng_, each made of 2 to 4 of the 14 syllables. A
  // given seed therefore always yields the same vocabulary and the same files.
  explicit Generator(unsigned seed) : rng_(seed) {
    const char* syl[] = {"ka", "lo", "mi", "ren", "to", "sa", "vel", "tri", "on", "da", "qu", "zen", "po", "xe"};
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      for (int k = 0, n = 2 + static_cast<int>(rng_() % 3); k < n; ++k) w += syl[rng_() % std::size(syl)];
      rare_.push_back(w);
    }
  }
  std::string word() {
    // Four draws in five take common word floor(u²·48), with u in [0, 1). For example, u = 0.5
    // gives index 12. The fifth draw takes a rare word.
    if (rng_() % 5) return kCommon[static_cast<size_t>(std::pow(rng_() % 10000 / 1e4, 2) * std::size(kCommon))];
    return rare_[rng_() % rare_.size()];
  }
  std::string body() {
    std::string s = "# " + word() + " " + word() + "\n\n## Purpose\n";
    // Lines are appended until the body reaches 3000 bytes, so each file ends a little past 3 kB.
    // One line in six is a task box; of the rest, one in nine is a Scenario heading.
    while (s.size() < 3000) {
      std::string line = rng_() % 6 == 0 ? "- [ ] " : rng_() % 9 == 0 ? "#### Scenario: " : "";
      for (int k = 0, n = 6 + static_cast<int>(rng_() % 10); k < n; ++k) line += (k ? " " : "") + word();
      s += line + "\n";
    }
    return s;
  }
  void write(const std::string& path) {
    // Parent folders are created first, so any depth of path can be written.
    sfs::create_directories(sfs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << body();
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> rare_;
};

// Creates a uniquely named folder under /tmp; the name argument only labels it.
std::string temp_dir(const char* name) {
  std::string tmpl = std::string("/tmp/veltrix-bench-") + name + "-XXXXXX";
  return ::mkdtemp(tmpl.data());
}

// Counts the rows of documents through the manager's current connection. Any error yields -1,
// which the catch-up loop treats as not finished yet.
int64_t indexed_rows() {
  auto n = db::DB_MANAGER().with_connection([](db::Connection& c) -> Result<int64_t> {
    auto st = db::Statement::prepare(c, "SELECT count(*) FROM documents");
    if (!st.ok()) return std::move(st).take_error();
    auto row = st->step();
    if (!row.ok()) return std::move(row).take_error();
    return st->integer(0);
  });
  return n.ok() ? *n : -1;
}

// Deletes the index folder, requires init to report a fresh database, then runs full_sync.
// mark_complete runs only if the sync succeeded. Any failure aborts the whole benchmark program.
void rebuild(const std::string& root) {
  sfs::remove_all(root + "/.veltrix");
  auto fresh = db::DB_MANAGER().init(root);
  if (!fresh.ok() || !*fresh) std::abort();
  auto n = db::DB_MANAGER().with_connection([&](db::Connection& c) -> Result<int64_t> {
    auto count = db::SyncManager::full_sync(c, root);
    if (count.ok()) VELTRIX_TRY(db::schema::mark_complete(c));
    return count;
  });
  if (!n.ok()) std::abort();
}

// An AppHandle that counts every emit call and returns no window for any name.
class CountingApp final : public AppHandle {
 public:
  void emit(const std::string&, const json::Json&) override { ++events; }
  WindowHandle* window(std::string_view) override { return nullptr; }
  std::atomic<int64_t> events{0};
};

// The source tree is generated once, outside the loop. Each iteration indexes an empty project,
// starts the watcher, copies the tree in with cp -r, and waits until the row count reaches files.
// It then rebuilds the same tree from scratch for comparison.
void BM_WatcherCatchUpVsFullRebuild(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string source = temp_dir("copy-source");
  Generator gen(11);
  for (int i = 0; i < files; ++i) gen.write(source + "/cap-" + std::to_string(i) + "/spec.md");
  double watcher_s = 0, rebuild_s = 0;
  for (auto _ : state) {
    std::string root = temp_dir("catchup");
    sfs::create_directories(root + "/openspec/specs");
    // The empty specs folder is indexed first, so the watcher starts from a complete, empty index
    // and every counted row comes from the copy.
    rebuild(root);
    CountingApp app;
    if (!app::start_file_watcher(app, root).ok()) std::abort();
    // t0 is taken before cp starts, so the measured time covers both the copy and the catch-up.
    auto t0 = Clock::now();
    auto copied = process::run({"cp", "-r", source, root + "/openspec/specs/copied"});
    if (!copied.ok() || !copied->success()) std::abort();
    // The loop polls every 2 ms, so the result may run up to one poll late. After 600 seconds it
    // aborts.
    while (indexed_rows() < files) {
      if (seconds_since(t0) > 600) std::abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    watcher_s += seconds_since(t0);
    // The watcher is stopped and the connection closed, so nothing is watching while rebuild
    // deletes and recreates the index.
    app::stop_file_watcher();
    db::DB_MANAGER().close();

    auto t1 = Clock::now();
    rebuild(root);
    rebuild_s += seconds_since(t1);
    // The rebuild of the copied tree must find exactly files rows, or the run aborts.
    if (indexed_rows() != files) std::abort();
    db::DB_MANAGER().close();
    sfs::remove_all(root);
  }
  sfs::remove_all(source);
  // With Iterations(1), n is 1. Taking the ratio of the sums gives the same value as the ratio of
  // the averages: 12 s of watcher time against 4 s of rebuild gives 3.0.
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = files;
  state.counters["watcher_s"] = watcher_s / n;
  state.counters["rebuild_s"] = rebuild_s / n;
  state.counters["watcher_per_rebuild"] = watcher_s / rebuild_s;
}
BENCHMARK(BM_WatcherCatchUpVsFullRebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

// 8000 specs, 2000 changes with three files each and 3000 archived changes with two files each:
// 8000 + 6000 + 6000 = 20,000 files, indexed in the constructor.
struct Large {
  std::string root = temp_dir("20k");
  Large() {
    Generator gen(2024);
    for (int i = 0; i < 8000; ++i) gen.write(root + "/openspec/specs/cap-" + std::to_string(i) + "/spec.md");
    for (int i = 0; i < 2000; ++i)
      for (const char* f : {"proposal.md", "tasks.md", "design.md"})
        gen.write(root + "/openspec/changes/change-" + std::to_string(i) + "/" + f);
    for (int i = 0; i < 3000; ++i)
      for (const char* f : {"proposal.md", "tasks.md"})
        gen.write(root + "/openspec/changes/archive/2024-01-01-old-" + std::to_string(i) + "/" + f);
    rebuild(root);
  }
  ~Large() {
    db::DB_MANAGER().close();
    sfs::remove_all(root);
  }
};

Large& large() {
  // Allocated on the heap and deleted from an atexit handler. The destructor closes the connection
  // before removing the tree.
  static Large* l = new Large();
  static bool cleanup = (std::atexit([] { delete l; }), true);
  (void)cleanup;
  return *l;
}

// Arg: the query's index among one- and two-letter prefixes, then queries the scan answers.
const char* const kShort[] = {"s", "t", "a", "c", "e", "se", "th", "re", "ch", "us", "1.6.0", "config.yaml", "C++"};

void BM_ShortQueryAgainstDeadline(benchmark::State& state) {
  Large& l = large();
  // A benchmark run earlier may have left the manager on another root, so the large project is
  // re-indexed whenever it is not the current one.
  if (db::DB_MANAGER().project_root() != l.root) rebuild(l.root);
  const std::string q = kShort[state.range(0)];
  // A default-constructed Bound, the same deadline the search command applies by default.
  const db::search::Bound bound;  // the command's own
  double worst = 0;
  size_t hits = 0, files = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // worst keeps the slowest iteration, while hits and files come from the last iteration only.
    // files counts distinct paths after sort and unique: paths a, a, b give 2.
    auto answer = commands::project::search_content(l.root, q, std::nullopt, bound);
    worst = std::max(worst, seconds_since(t0));
    hits = answer.size();
    std::vector<std::string> paths;
    for (const auto& h : answer) paths.push_back(h.file_path);
    std::sort(paths.begin(), paths.end());
    files = static_cast<size_t>(std::unique(paths.begin(), paths.end()) - paths.begin());
  }
  // The same index search with all the time it wants.
  auto full = db::DB_MANAGER().with_connection_for(l.root, [&](db::Connection& c) {
    return db::search::search_documents(c, q, std::nullopt, commands::project::kIndexLimit,
                                        db::search::Bound{std::chrono::minutes(10)});
  });
  const double deadline_s = std::chrono::duration<double>(bound.time).count();
  state.SetLabel("query '" + q + "'");
  state.counters["worst_s"] = worst;
  // A ratio above 1 means the query ran past the deadline: 0.3 s against 0.2 s gives 1.5.
  state.counters["worst_per_deadline"] = worst / deadline_s;
  state.counters["files_answered"] = static_cast<double>(files);
  state.counters["hits_answered"] = static_cast<double>(hits);
  state.counters["index_unbounded_hits"] = full.ok() ? static_cast<double>(full->size()) : -1;
}
// One run per kShort entry, indexes 0 to 12, three iterations each.
BENCHMARK(BM_ShortQueryAgainstDeadline)
    ->DenseRange(0, std::size(kShort) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
