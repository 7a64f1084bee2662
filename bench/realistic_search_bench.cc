// The search command on a project of realistic size (2,000 Markdown files, about 6 MB) against
// the fixed FTS5 statement alone, over the same 200 queries, run side by side query by query:
// p50 and p99 of each and their ratios as counters. Then one 5 MB file searched end to end, the
// case where FTS5's snippet cost grows with the square of the hits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/project/search.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/search.h"
#include "db/sync.h"
#include "search_statement.h"

namespace {

namespace sfs = std::filesystem;
using namespace veltrix;
using Clock = std::chrono::steady_clock;

// The same 48 words in a different order. Because the squared index favours the front of the list,
// this order decides which words dominate.
const char* const kCommon[] = {"the",         "system",   "shall",  "when",   "user",    "then",   "change", "spec",
                               "requirement", "scenario", "and",    "with",   "search",  "index",  "file",   "task",
                               "should",      "must",     "given",  "data",   "project", "value",  "error",  "list",
                               "page",        "command",  "result", "open",   "save",    "text",   "line",   "folder",
                               "name",        "path",     "time",   "update", "delete",  "create", "read",   "write",
                               "show",        "test",     "case",   "state",  "event",   "window", "button", "field"};

// Elapsed time in milliseconds since t0, on the steady clock.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// 800 specs + 200×3 change files + 300×2 archived files = 2000 files, each just over 3000 bytes,
// for about 6 MB. Seed 2024 makes every run build the same tree.
struct Realistic {
  std::string root;
  std::vector<std::string> rare;

  Realistic() {
    char tmpl[] = "/tmp/veltrix-bench-real-XXXXXX";
    root = ::mkdtemp(tmpl);
    std::mt19937 rng(2024);
    const char* syl[] = {"ka", "lo", "mi", "ren", "to", "sa", "vel", "tri", "on", "da", "qu", "zen", "po", "xe"};
    // The rare words take the first draws of rng, so file contents depend on this order of
    // generation.
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      for (int k = 0, n = 2 + static_cast<int>(rng() % 3); k < n; ++k) w += syl[rng() % std::size(syl)];
      rare.push_back(w);
    }
    auto word = [&]() -> std::string {
      // Four words in five are common, the rest spread over a long tail.
      if (rng() % 5) return kCommon[static_cast<size_t>(std::pow(rng() % 10000 / 1e4, 2) * std::size(kCommon))];
      return rare[rng() % rare.size()];
    };
    auto body = [&](const std::string& title) {
      std::string s = "# " + title + "\n\n## Purpose\n";
      // Lines are appended until the body reaches 3000 bytes. One line in six is a task box; of
      // the rest, one in nine is a Scenario heading.
      while (s.size() < 3000) {
        std::string line = rng() % 6 == 0 ? "- [ ] " : rng() % 9 == 0 ? "#### Scenario: " : "";
        for (int k = 0, n = 6 + static_cast<int>(rng() % 10); k < n; ++k) line += (k ? " " : "") + word();
        s += line + "\n";
      }
      return s;
    };
    std::vector<std::string> rel;
    for (int i = 0; i < 800; ++i) rel.push_back("openspec/specs/cap-" + std::to_string(i) + "/spec.md");
    for (int i = 0; i < 200; ++i)
      for (const char* f : {"proposal.md", "tasks.md", "design.md"})
        rel.push_back("openspec/changes/change-" + std::to_string(i) + "/" + f);
    for (int i = 0; i < 300; ++i)
      for (const char* f : {"proposal.md", "tasks.md"})
        rel.push_back("openspec/changes/archive/2024-01-01-old-" + std::to_string(i) + "/" + f);
    for (const std::string& r : rel) {
      std::string path = root + "/" + r;
      sfs::create_directories(sfs::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << body(word() + " " + word());
    }
  }
  ~Realistic() { sfs::remove_all(root); }

  // 200 queries: one- and two-letter prefixes, common words, rare words, two-word queries.
  std::vector<std::string> queries() const {
    // Query generation uses its own seed, so the queries do not depend on how the files were
    // generated. Both words are drawn on every pass, even when only one is used, which keeps the
    // sequence fixed.
    std::mt19937 rng(7);
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) {
      const std::string common = kCommon[rng() % std::size(kCommon)];
      const std::string& r = rare[rng() % rare.size()];
      switch (i % 5) {
        // By i%5: 0 gives the first 1 + i%2 letters of a common word (i=0 one letter, i=5 two); 1
        // a common word; 2 a rare word; 3 two common words; 4 the first four letters of a rare
        // word. Rare words always have at least four letters.
        case 0: out.push_back(common.substr(0, 1 + i % 2)); break;
        case 1: out.push_back(common); break;
        case 2: out.push_back(r); break;
        case 3: out.push_back(common + " " + kCommon[rng() % std::size(kCommon)]); break;
        default: out.push_back(r.substr(0, 4)); break;
      }
    }
    return out;
  }
};

// Rebuilds the index from scratch and aborts if init is not fresh or the sync fails.
void build_index(const std::string& root) {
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

// Returns the element at index floor(size·p/100) of the sorted copy. v must not be empty. With 600
// samples, p99 is element 594.
double percentile(std::vector<double> v, int p) {
  std::sort(v.begin(), v.end());
  return v[v.size() * static_cast<size_t>(p) / 100];
}

void BM_RealisticCommandVsStatement(benchmark::State& state) {
  // The project is built inside the benchmark, so each registration creates and later removes its
  // own tree.
  Realistic p;
  build_index(p.root);
  std::vector<std::string> queries = p.queries();
  std::vector<double> command, statement;
  for (auto _ : state) {
    for (const std::string& q : queries) {
      auto t0 = Clock::now();
      // Statement and command are timed back to back for each query, so both see the same state of
      // caches and disk. Three iterations give 600 samples each.
      bench::search_statement_alone(q);
      statement.push_back(ms_since(t0));
      t0 = Clock::now();
      auto hits = commands::project::search_content(p.root, q, std::nullopt);
      command.push_back(ms_since(t0));
      benchmark::DoNotOptimize(hits);
    }
  }
  db::DB_MANAGER().close();
  double c50 = percentile(command, 50), c99 = percentile(command, 99);
  double s50 = percentile(statement, 50), s99 = percentile(statement, 99);
  state.counters["cmd_p50_ms"] = c50;
  state.counters["cmd_p99_ms"] = c99;
  state.counters["stmt_p50_ms"] = s50;
  state.counters["stmt_p99_ms"] = s99;
  state.counters["ratio_p50"] = c50 / s50;
  state.counters["ratio_p99"] = c99 / s99;
  // Matches the file count built by Realistic: 800 + 600 + 600.
  state.counters["files"] = 2000;
}
BENCHMARK(BM_RealisticCommandVsStatement)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 5 MB spec in which every line holds alpha and beta: the whole command, end to end.
void BM_FiveMegabyteFileSearch(benchmark::State& state) {
  char tmpl[] = "/tmp/veltrix-bench-5mb-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  std::string big = "# Big\n";
  // Lines are added until the text reaches 5 MiB (5,242,880 bytes), giving tens of thousands of
  // lines, each containing alpha and beta.
  for (int i = 0; big.size() < 5 * 1024 * 1024; ++i)
    big += "alpha beta gamma delta line " + std::to_string(i) + " of the large generated file\n";
  sfs::create_directories(root + "/openspec/specs/big");
  std::ofstream(root + "/openspec/specs/big/spec.md", std::ios::binary) << big;
  build_index(root);
  // Argument 0 searches "alpha" and argument 1 searches "alpha beta"; both match every line after
  // the heading.
  const std::string query = state.range(0) ? "alpha beta" : "alpha";
  size_t hits = 0;
  // Only the hit count from the last iteration is reported.
  for (auto _ : state) hits = commands::project::search_content(root, query, std::nullopt).size();
  state.counters["hits"] = static_cast<double>(hits);
  db::DB_MANAGER().close();
  sfs::remove_all(root);
}
BENCHMARK(BM_FiveMegabyteFileSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
