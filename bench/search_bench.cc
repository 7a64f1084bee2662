// The search index on a generated project of 10,000 Markdown files (about 30 MB), side by side
// with the tools it is measured against:
//   - full first build vs the sqlite3 shell inserting the same rows into the same schema in one
//     transaction;
//   - search latency over 200 queries through the search command (p50 and p99 as counters);
//   - the fallback scan vs `rg -i -n` over the same folders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "util/dir_scan.h"
#include "util/fuzzy.h"
#include "util/process.h"

namespace {

namespace sfs = std::filesystem;
using namespace veltrix;

// 4000 specs + 1000×3 change files + 1000×3 archived files. build_index aborts unless full_sync
// counts exactly this many.
constexpr int kFiles = 10000;

// Wraps s in single quotes and doubles each quote inside it, so it's becomes 'it''s'.
std::string sql_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The tree and the matching SQL script are built once and shared by every benchmark in this file
// through project().
struct Project {
  std::string root;
  std::vector<std::string> words;
  std::string sql_file;  // the same rows as one sqlite3 shell script

  Project() {
    char tmpl[] = "/tmp/veltrix-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    std::mt19937 rng(42);
    const char* syllables[] = {"ka",   "lo",  "mi", "ren", "to",  "sa", "vel", "tri", "on", "da", "spec", "auth",
                               "flow", "del", "ta", "ar",  "chi", "ve", "qu",  "zen", "po", "li", "nu",   "xe"};
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      int n = 2 + static_cast<int>(rng() % 3);
      for (int k = 0; k < n; ++k) w += syllables[rng() % std::size(syllables)];
      words.push_back(w);
    }
    // Zipf-like: low indexes are common words.
    auto word = [&] {
      return words[std::min<size_t>(words.size() - 1,
                                    static_cast<size_t>(std::pow(rng() % 1000000 / 1e6, 3) * words.size()))];
    };
    auto body = [&](const std::string& title) {
      std::string s = "# " + title + "\n\n";
      while (s.size() < 3000) {
        // One line in seven is a task box, and every line holds exactly 10 words.
        std::string line = rng() % 7 == 0 ? "- [ ] " : "";
        for (int k = 0; k < 10; ++k) line += (k ? " " : "") + word();
        s += line + "\n";
      }
      return s;
    };
    std::vector<std::string> rel;
    for (int i = 0; i < 4000; ++i) rel.push_back("openspec/specs/cap-" + std::to_string(i) + "/spec.md");
    for (int i = 0; i < 1000; ++i)
      for (const char* f : {"proposal.md", "tasks.md", "specs/cap/spec.md"})
        rel.push_back("openspec/changes/change-" + std::to_string(i) + "/" + f);
    for (int i = 0; i < 1000; ++i)
      for (const char* f : {"proposal.md", "tasks.md", "design.md"})
        rel.push_back("openspec/changes/archive/2024-01-01-old-" + std::to_string(i) + "/" + f);

    sql_file = root + "/rows.sql";
    std::ofstream sql(sql_file, std::ios::binary);
    // The script creates the schema from S1 to S4, records version 1, then wraps every insert in
    // one transaction.
    sql << db::schema::S1 << ";\n"
        << db::schema::S2 << ";\n"
        << db::schema::S3 << ";\n"
        << db::schema::S4 << "\nINSERT OR REPLACE INTO schema_version (version) VALUES (1);\nBEGIN;\n";
    for (const std::string& r : rel) {
      std::string path = root + "/" + r;
      sfs::create_directories(sfs::path(path).parent_path());
      std::string title = word() + " " + word();
      std::string content = body(title);
      std::ofstream(path, std::ios::binary) << content;
      // The doc type comes from the same call the indexer uses, so the shell rows carry the same
      // doc_type values as full_sync writes.
      auto type = db::SyncManager::get_doc_type(root, path);
      sql << "INSERT INTO documents (path, doc_type, title, content, updated_at) VALUES (" << sql_quote(r) << ", '"
          << db::doc_type_name(*type) << "', " << sql_quote(title) << ", " << sql_quote(content) << ", "
          << fs::read_regular_text(path)->modified << ");\n";
    }
    sql << "COMMIT;\n";
  }
  ~Project() { sfs::remove_all(root); }

  // Each call deletes the old index and rebuilds it, aborting unless exactly kFiles rows were
  // synced.
  void build_index() {
    sfs::remove_all(root + "/.veltrix");
    auto fresh = db::DB_MANAGER().init(root);
    if (!fresh.ok() || !*fresh) std::abort();
    auto n = db::DB_MANAGER().with_connection([&](db::Connection& c) -> Result<int64_t> {
      auto count = db::SyncManager::full_sync(c, root);
      if (count.ok()) VELTRIX_TRY(db::schema::mark_complete(c));
      return count;
    });
    if (!n.ok() || *n != kFiles) std::abort();
  }
};

// Allocated on the heap and deleted by an atexit handler, which removes the generated tree at
// exit.
Project& project() {
  static Project* p = new Project();
  static bool cleanup = (std::atexit([] { delete p; }), true);
  (void)cleanup;
  return *p;
}

void BM_FullFirstBuild(benchmark::State& state) {
  Project& p = project();
  // Each iteration is a full first build, because build_index deletes .veltrix before syncing.
  for (auto _ : state) p.build_index();
  db::DB_MANAGER().close();
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_FullFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sqlite3ShellSameRows(benchmark::State& state) {
  Project& p = project();
  std::string db_path = p.root + "/shell.db";
  for (auto _ : state) {
    // Deleting the old database is excluded from the timing, so only the sqlite3 process is
    // measured.
    state.PauseTiming();
    sfs::remove(db_path);
    state.ResumeTiming();
    auto r = process::run({"sqlite3", db_path, ".read " + p.sql_file});
    if (!r.ok() || !r->success()) state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_Sqlite3ShellSameRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// Half the queries are among the 60 commonest words, which occur in every document: the worst
// case for FTS5's ranking, which scores every match before the limit applies.
std::vector<std::string> latency_queries(const Project& p) {
  std::mt19937 rng(7);
  std::vector<std::string> queries;
  for (int i = 0; i < 200; ++i) {
    // Odd i draw from the 60 commonest words, even i from all 3000. Cases 1 and 3 are always odd,
    // so prefixes come only from common words. A prefix is half the word but at least 3 letters: 8
    // letters give 4, 5 letters give 3.
    const std::string& w = p.words[rng() % (i % 2 ? 60 : p.words.size())];
    switch (i % 4) {
      case 0: queries.push_back(w); break;
      case 1: queries.push_back(w.substr(0, std::max<size_t>(3, w.size() / 2))); break;  // a prefix
      case 2: queries.push_back(w + " " + p.words[rng() % 100]); break;
      default: queries.push_back(w); break;
    }
  }
  return queries;
}

// p50 and p99 of `run` over the queries, as counters.
template <typename Run>
void latency(benchmark::State& state, Run run) {
  Project& p = project();
  // A fresh index is built before timing starts. Samples from all iterations are pooled: with 2 ×
  // 200 = 400, p50 is element 200 and p99 element 396.
  p.build_index();
  std::vector<std::string> queries = latency_queries(p);
  std::vector<double> ms;
  for (auto _ : state) {
    for (const std::string& q : queries) {
      auto t0 = std::chrono::steady_clock::now();
      run(p, q);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["queries"] = static_cast<double>(queries.size());
  db::DB_MANAGER().close();
}

void BM_SearchLatency(benchmark::State& state) {
  latency(state, [](Project& p, const std::string& q) {
    auto hits = commands::project::search_content(p.root, q, std::nullopt);
    benchmark::DoNotOptimize(hits);
  });
}
BENCHMARK(BM_SearchLatency)->Unit(benchmark::kMillisecond)->Iterations(2);

// The fixed query statement alone, every row read: the floor under the search command.
void BM_SearchStatementOnly(benchmark::State& state) {
  latency(state, [](Project&, const std::string& q) { bench::search_statement_alone(q); });
}
BENCHMARK(BM_SearchStatementOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// The fallback scan and both rg runs search for this same literal, so all three do the same
// search.
const char* scan_word() { return "velspec"; }

void BM_FallbackScan(benchmark::State& state) {
  Project& p = project();
  // The index connection is closed, so the fallback scan runs with no database open.
  db::DB_MANAGER().close();
  size_t hits = 0;
  for (auto _ : state) hits = commands::project::fallback_search(p.root, scan_word(), std::nullopt).size();
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_FallbackScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Extra flags are placed before the pattern, and both folders of the project are searched. Only a
// failure to start rg is an error, since rg exits with 1 when nothing matches.
void ripgrep(benchmark::State& state, std::vector<std::string> extra) {
  Project& p = project();
  std::vector<std::string> argv = {"rg", "-i", "-n"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {scan_word(), p.root + "/openspec/specs", p.root + "/openspec/changes"});
  for (auto _ : state) {
    auto r = process::run(argv);
    if (!r.ok()) state.SkipWithError("rg could not be started");
  }
}
void BM_RipgrepScan(benchmark::State& state) { ripgrep(state, {}); }
// -j1 limits rg to a single thread.
void BM_RipgrepScanOneThread(benchmark::State& state) { ripgrep(state, {"-j1"}); }
BENCHMARK(BM_RipgrepScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RipgrepScanOneThread)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// The scorer alone on one generated file, for the share of a search it costs.
void BM_FuzzyScoreOneFile(benchmark::State& state) {
  // Scores one spec file against p.words[3], one of the commonest words. Bytes processed are
  // iterations × file size, which yields a throughput figure.
  Project& p = project();
  auto file = veltrix::fs::read_regular_text(p.root + "/openspec/specs/cap-1/spec.md");
  const std::string pattern = p.words[3];
  for (auto _ : state) benchmark::DoNotOptimize(veltrix::fuzzy::score(file->text, pattern));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->text.size()));
}
BENCHMARK(BM_FuzzyScoreOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The FTS5 statement alone (match, rank, snippet, limit 100) for the latency queries: the floor
// under the search command.
void BM_IndexStatementOnly(benchmark::State& state) {
  Project& p = project();
  p.build_index();
  std::mt19937 rng(7);
  std::vector<std::string> queries;
  // Only whole words are used, with the same odd/even split as latency_queries. This loop makes
  // one draw per query, while case 2 there makes two, so the two word lists part ways from i = 3.
  for (int i = 0; i < 200; ++i) queries.push_back(p.words[rng() % (i % 2 ? 60 : p.words.size())]);
  std::vector<double> ms;
  for (auto _ : state) {
    for (const std::string& q : queries) {
      auto t0 = std::chrono::steady_clock::now();
      auto rows = veltrix::db::DB_MANAGER().with_connection([&](veltrix::db::Connection& c) -> veltrix::Result<int> {
        // SQ2 is bound to the match expression for q and a limit of 100. Every row is stepped
        // through and counted; the bind results are ignored.
        auto st = veltrix::db::Statement::prepare(c, veltrix::db::search::SQ2);
        if (!st.ok()) return std::move(st).take_error();
        (void)st->bind(1, veltrix::db::search::match_expression(q));
        (void)st->bind(2, int64_t{100});
        int n = 0;
        while (*st->step()) ++n;
        return n;
      });
      benchmark::DoNotOptimize(rows);
      // Each sample includes taking the connection and preparing the statement, not just stepping
      // the rows.
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  veltrix::db::DB_MANAGER().close();
}
BENCHMARK(BM_IndexStatementOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
