// Export and import of a 10,000-file, 30 MB openspec/ folder (and of one 256 MB file), each run
// as its own veltrix-cmd process so that time and peak memory (the child's maximum resident set)
// are measured the same way as for `zip -r` and `unzip` on the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "word_text.h"

// The parent's environment, copied into each child's with its HOME entry swapped out.
extern char** environ;

namespace {

namespace sfs = std::filesystem;

// One child's outcome: wall seconds measured from just before fork until wait4 returns, peak
// resident memory in megabytes, and whether it exited normally with status 0. A child killed by a
// signal counts as not ok.
struct Run {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// Runs argv in `cwd` with HOME set to `home`; the child's wall time and peak resident memory.
Run run_child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& home) {
  // Every variable except HOME is carried over, then a single HOME= entry is appended, so the
  // child sees exactly one HOME whatever the parent had.
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "HOME=") env_store.emplace_back(*e);
  env_store.push_back("HOME=" + home);
  // envp and args hold pointers into env_store and argv_store, which must stay alive until the
  // exec. Both arrays end in nullptr, as execvpe requires.
  std::vector<char*> envp, args;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  // argv is copied because the pointers handed to exec need mutable char storage, and the
  // parameter is const.
  std::vector<std::string> argv_store = argv;
  for (auto& s : argv_store) args.push_back(s.data());
  args.push_back(nullptr);

  // The clock starts before fork, so the fork is counted in the child's time.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Exit status 127 after a failed chdir or exec makes the run report not ok.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // Only stdout is sent to /dev/null; stderr is still inherited from the parent.
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // wait4 fills ru with the child's own usage. ru_maxrss is in kilobytes on Linux, so dividing by
  // 1024 gives megabytes: 51200 becomes 50.0.
  wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The seed is multiplied and then incremented before word_text sees it, so seed 0 arrives as 1 and
// neighbouring seeds are spread apart.
std::string words(size_t bytes, uint32_t seed) { return veltrix::bench::word_text(bytes, seed * 2654435761u + 1); }

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Builds both trees once. many holds 100 folders of 100 files, each generated to 3000 bytes, for
// 10,000 files and about 30 MB. big holds 256 chunks of 1 MiB in one file.
struct Fixture {
  std::string root, home, many, big;  // many/openspec: 10,000 files; big/openspec: one 256 MB file
  Fixture() {
    // Under /var/tmp (disk, not a RAM-backed /tmp), or where VELTRIX_BENCH_DIR says.
    const char* base = std::getenv("VELTRIX_BENCH_DIR");
    // mkdtemp replaces the six X characters in place with a unique suffix. An unset or empty
    // VELTRIX_BENCH_DIR falls back to /var/tmp.
    std::string tmpl = std::string(base && *base ? base : "/var/tmp") + "/vx-backup-bench-XXXXXX";
    root = mkdtemp(tmpl.data());
    home = root + "/home";
    many = root + "/many";
    big = root + "/big";
    sfs::create_directories(home);
    for (int d = 0; d < 100; ++d) {
      std::string dir = many + "/openspec/specs/cap-" + std::to_string(d);
      sfs::create_directories(dir);
      // Seed d*100+f runs from 0 to 9999, so every file gets its own text.
      for (int f = 0; f < 100; ++f) write(dir + "/file-" + std::to_string(f) + ".md", words(3000, d * 100 + f));
    }
    sfs::create_directories(big + "/openspec");
    std::ofstream out(big + "/openspec/large.bin", std::ios::binary);
    for (int i = 0; i < 256; ++i) out << words(1 << 20, i);
  }
  // Removing root also removes home, both trees and every archive or dest folder the benchmarks
  // leave behind.
  ~Fixture() { sfs::remove_all(root); }
};

// The fixture is built by whichever benchmark calls fixture() first. Because every benchmark uses
// manual time, this build never enters a measurement.
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string json_args(const std::string& project, const char* key, const std::string& zip) {
  // For example, ("/r/many", "targetPath", "/r/many/v.zip") gives
  // {"projectPath":"/r/many","targetPath":"/r/many/v.zip"}.
  return R"({"projectPath":")" + project + R"(",")" + key + R"(":")" + zip + R"("})";
}

// The reported peak is the largest peak over all iterations. Any failed child marks the whole
// benchmark as skipped with an error.
void report(benchmark::State& state, const std::vector<Run>& runs) {
  double peak = 0;
  for (const auto& r : runs) {
    if (!r.ok) state.SkipWithError("child failed");
    peak = std::max(peak, r.peak_mb);
  }
  state.counters["peak_MB"] = peak;
}

// Argument 0 selects the 10,000-file tree; any other value selects the single large file.
const std::string& project_of(int which) { return which == 0 ? fixture().many : fixture().big; }

void BM_ExportVeltrix(benchmark::State& state) {
  const std::string& p = project_of(static_cast<int>(state.range(0)));
  std::vector<Run> runs;
  for (auto _ : state) {
    runs.push_back(
        run_child({VELTRIX_CMD_PATH, "export_openspec", json_args(p, "targetPath", p + "/v.zip")}, p, fixture().home));
    // Under UseManualTime only this child wall time counts, so the work done in the parent between
    // runs stays out of the result.
    state.SetIterationTime(runs.back().seconds);
  }
  report(state, runs);
}

void BM_ExportZipR(benchmark::State& state) {
  const std::string& p = project_of(static_cast<int>(state.range(0)));
  std::vector<Run> runs;
  for (auto _ : state) {
    // zip -r updates an archive that already exists, so the old z.zip is deleted first. This keeps
    // every iteration a fresh build, and the deletion happens outside the child's measured time.
    sfs::remove(p + "/z.zip");
    runs.push_back(run_child({"zip", "-r", "-q", "z.zip", "openspec"}, p, fixture().home));
    state.SetIterationTime(runs.back().seconds);
  }
  report(state, runs);
}

// Import into a project without openspec/: extraction alone, as unzip does.
void BM_ImportVeltrix(benchmark::State& state) {
  const std::string& p = project_of(static_cast<int>(state.range(0)));
  std::string dest = fixture().root + "/dest";
  // The archive is made once before the loop; the outcome of this export is not checked.
  run_child({VELTRIX_CMD_PATH, "export_openspec", json_args(p, "targetPath", p + "/v.zip")}, p, fixture().home);
  std::vector<Run> runs;
  for (auto _ : state) {
    // dest is emptied and recreated before each run, so every import lands in a project that has
    // no openspec/.
    sfs::remove_all(dest);
    sfs::create_directories(dest);
    runs.push_back(run_child({VELTRIX_CMD_PATH, "import_openspec", json_args(dest, "zipPath", p + "/v.zip")}, dest,
                             fixture().home));
    state.SetIterationTime(runs.back().seconds);
  }
  sfs::remove_all(dest);
  report(state, runs);
}

// Import over an existing openspec/: the automatic backup (a full export) comes first.
void BM_ImportVeltrixWithBackup(benchmark::State& state) {
  const std::string& p = project_of(static_cast<int>(state.range(0)));
  // The import below targets the same project p, which still has its openspec/, so each iteration
  // imports over existing content.
  run_child({VELTRIX_CMD_PATH, "export_openspec", json_args(p, "targetPath", p + "/v.zip")}, p, fixture().home);
  std::vector<Run> runs;
  for (auto _ : state) {
    runs.push_back(
        run_child({VELTRIX_CMD_PATH, "import_openspec", json_args(p, "zipPath", p + "/v.zip")}, p, fixture().home));
    state.SetIterationTime(runs.back().seconds);
    // The backups folder under the child's HOME is cleared after each run so backups do not pile
    // up from one iteration to the next.
    sfs::remove_all(fixture().home + "/.veltrix/backups");
  }
  report(state, runs);
}

void BM_Unzip(benchmark::State& state) {
  const std::string& p = project_of(static_cast<int>(state.range(0)));
  std::string dest = fixture().root + "/dest";
  run_child({"zip", "-r", "-q", "z.zip", "openspec"}, p, fixture().home);
  std::vector<Run> runs;
  for (auto _ : state) {
    sfs::remove_all(dest);
    sfs::create_directories(dest);
    // -o overwrites without prompting and -d names the folder to extract into.
    runs.push_back(run_child({"unzip", "-q", "-o", p + "/z.zip", "-d", dest}, dest, fixture().home));
    state.SetIterationTime(runs.back().seconds);
  }
  sfs::remove_all(dest);
  report(state, runs);
}

// Argument 0: 10,000 files of 3 KB; 1: one 256 MB file.
#define VELTRIX_BACKUP_BENCH(fn) \
  BENCHMARK(fn)->ArgName("one_big_file")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)

// Each benchmark is registered for argument 0 and argument 1, with three iterations reported in
// milliseconds.
VELTRIX_BACKUP_BENCH(BM_ExportVeltrix);
VELTRIX_BACKUP_BENCH(BM_ExportZipR);
VELTRIX_BACKUP_BENCH(BM_ImportVeltrix);
VELTRIX_BACKUP_BENCH(BM_ImportVeltrixWithBackup);
VELTRIX_BACKUP_BENCH(BM_Unzip);

}  // namespace
