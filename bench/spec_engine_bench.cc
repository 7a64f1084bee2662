// The spec engine's archive path on one main spec: parse and validate a delta, merge it, stamp
// trace blocks on every touched requirement. Main specs of 200, 2,000 and 20,000 requirements;
// the delta touches 10% of them (a quarter each added, modified, removed, renamed).
// time_per_MB should stay flat across sizes (linear cost); the 2,000 case should stay under 5 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "spec/delta_parser.h"
#include "spec/specs_apply.h"
#include "spec/trace_parser.h"
#include "spec/validator.h"

namespace veltrix::spec {
namespace {

// Builds one requirement block, a heading plus one scenario, with `i` in every body line so that
// no two blocks share their text.
std::string requirement(std::string_view name, int i) {
  return fmt::format(
      "### Requirement: {}\nThe system SHALL handle case {} and keep its records.\n\n"
      "#### Scenario: case {} works\n- **WHEN** the user asks for {}\n- **THEN** the system answers\n",
      name, i, i, i);
}

// Holds a main spec of `n` requirements named "Req 00000" upward, separated by "---" lines, and a
// delta spec that changes a tenth of them.
struct Fixture {
  std::string main, delta;
  explicit Fixture(int n) {
    main = "# bench Specification\n\n## Purpose\nA generated spec.\n\n## Requirements\n\n";
    for (int i = 0; i < n; ++i) {
      main += requirement(fmt::format("Req {:05}", i), i);
      if (i + 1 < n) main += "\n---\n";
    }
    main += "\n## Notes\nGenerated.\n";
    // For n = 200, q = 5, so 20 requirements (10%) are touched; for n = 2,000, q = 50. Modified,
    // removed and renamed targets are i*40, i*40+1 and i*40+2, so no requirement gets two
    // operations, and the highest target, (q-1)*40+2, stays below n.
    const int q = n / 40;  // 10% of the requirements, split over the four operations
    delta = "## ADDED Requirements\n\n";
    for (int i = 0; i < q; ++i) delta += requirement(fmt::format("New {:05}", i), i) + "\n";
    delta += "## MODIFIED Requirements\n\n";
    // The body is built with -i, so each modified block differs from the main spec's text for that
    // requirement, except at i = 0.
    for (int i = 0; i < q; ++i) delta += requirement(fmt::format("Req {:05}", i * 40), -i) + "\n";
    delta += "## REMOVED Requirements\n\n";
    for (int i = 0; i < q; ++i) delta += fmt::format("- `### Requirement: Req {:05}`\n**Reason**: gone\n", i * 40 + 1);
    delta += "## RENAMED Requirements\n\n";
    for (int i = 0; i < q; ++i)
      delta +=
          fmt::format("- FROM: `### Requirement: Req {:05}`\nTO: `### Requirement: Renamed {:05}`\n\n", i * 40 + 2, i);
  }
};

// Counts main plus delta bytes as the input per iteration. The rate flag turns `MB` into megabytes
// per second, and kInvert turns that into seconds per megabyte.
void report(benchmark::State& state, const Fixture& f) {
  const double bytes = static_cast<double>(f.main.size() + f.delta.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["MB"] = bytes / 1e6;
  // Printed in seconds with an SI prefix ("4.5ms" is 4.5 milliseconds per megabyte).
  state.counters["time_per_MB"] =
      benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ArchivePath(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  // The trace block is built once, outside the timed loop, so only the stamping itself is
  // measured.
  const std::string block =
      generate_trace_block("bench-change", {"src/a.ts", "src/b.ts"}, {"src/a.test.ts"}, "2025-01-01");
  for (auto _ : state) {
    auto plan = parse_delta_spec(f.delta);
    auto verdict = validate_delta_spec(*plan);
    auto merged = apply_delta_to_content(f.main, *plan, "bench", "bench-change");
    // The stamped names are the added and modified requirements plus the new names of renamed
    // ones. Removed requirements no longer exist in the merged text.
    std::vector<std::string> names;
    for (const auto& b : plan->added) names.push_back(b.name);
    for (const auto& b : plan->modified) names.push_back(b.name);
    for (const auto& r : plan->renamed) names.push_back(r.to);
    auto stamped = inject_trace_blocks(merged.content, names, block);
    benchmark::DoNotOptimize(verdict);
    benchmark::DoNotOptimize(stamped);
  }
  report(state, f);
}
BENCHMARK(BM_ArchivePath)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Parsing happens before the loop, so only the merge is timed.
void BM_Merge(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  auto plan = parse_delta_spec(f.delta);
  for (auto _ : state) benchmark::DoNotOptimize(apply_delta_to_content(f.main, *plan, "bench", "bench-change"));
  report(state, f);
}
BENCHMARK(BM_Merge)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Only parsing and validation are timed; the merge is left out.
void BM_ParseAndValidate(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto plan = parse_delta_spec(f.delta);
    benchmark::DoNotOptimize(validate_delta_spec(*plan));
  }
  report(state, f);
}
BENCHMARK(BM_ParseAndValidate)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The plan, the merged text and the names are all prepared before the loop, so only
// `inject_trace_blocks` is timed.
void BM_Inject(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  auto plan = parse_delta_spec(f.delta);
  auto merged = apply_delta_to_content(f.main, *plan, "bench", "bench-change").content;
  std::vector<std::string> names;
  for (const auto& b : plan->added) names.push_back(b.name);
  for (const auto& b : plan->modified) names.push_back(b.name);
  for (const auto& r : plan->renamed) names.push_back(r.to);
  const std::string block = generate_trace_block("bench-change", {"src/a.ts"}, {}, "2025-01-01");
  for (auto _ : state) benchmark::DoNotOptimize(inject_trace_blocks(merged, names, block));
  report(state, f);
}
BENCHMARK(BM_Inject)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same stamping on a spec whose lines end in two carriage returns and a line feed (a
// file converted twice), which the line rule changes at every cut: time_per_MB should stay
// flat across sizes, like BM_Inject's.
void BM_InjectOddLineEnds(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  auto plan = parse_delta_spec(f.delta);
  std::string merged;
  // Each line feed of the merged text becomes "\r\r\n". `report` still counts the fixture's own
  // sizes, so the MB figures match the other benchmarks.
  for (char c : apply_delta_to_content(f.main, *plan, "bench", "bench-change").content) {
    if (c == '\n') merged += "\r\r";
    merged += c;
  }
  std::vector<std::string> names;
  for (const auto& b : plan->added) names.push_back(b.name);
  for (const auto& b : plan->modified) names.push_back(b.name);
  for (const auto& r : plan->renamed) names.push_back(r.to);
  // One source path holds a carriage return, so the block itself also carries an odd line end.
  const std::string block = generate_trace_block("bench-change", {"src/a.ts", "src/b\r.ts"}, {}, "2025-01-01");
  for (auto _ : state) benchmark::DoNotOptimize(inject_trace_blocks(merged, names, block));
  report(state, f);
}
BENCHMARK(BM_InjectOddLineEnds)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Only the added requirements are stamped before the loop; the loop times `parse_trace_blocks` on
// the stamped text.
void BM_ParseTraces(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  auto plan = parse_delta_spec(f.delta);
  std::vector<std::string> names;
  for (const auto& b : plan->added) names.push_back(b.name);
  auto stamped = inject_trace_blocks(apply_delta_to_content(f.main, *plan, "b", "c").content, names,
                                     generate_trace_block("c", {"src/a.ts"}, {}, "2025-01-01"));
  for (auto _ : state) benchmark::DoNotOptimize(parse_trace_blocks(stamped));
  report(state, f);
}
BENCHMARK(BM_ParseTraces)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrix::spec
