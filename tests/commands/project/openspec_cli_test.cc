/*
 * These tests cover finding the external openspec tool and judging its version. parse_cli_version
 * picks a version out of the tool's output, and make_cli_status compares it with the minimum,
 * 1.0.0. for_each_probe yields candidate command lines in a fixed order and stops at the first one
 * its callback accepts; detect_openspec_cli runs the candidates under a time limit. CliProbeTest
 * gives PATH only a private bin folder and builds fake tools as shell scripts. The last tests run
 * the built command in an empty environment.
 */
#include "commands/project/openspec_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "project_fixture.h"
#include "util/json.h"
#include "util/process.h"

namespace veltrix::commands::project {
namespace {

using namespace std::chrono_literals;

TEST(CliVersion, ParsingAndComparison) {
  struct Case {
    std::string output;
    std::optional<std::string> version;
    bool meets;
  } cases[] = {
      {"1.2.3\n", "1.2.3", true},
      {"openspec version v0.16.0", "0.16.0", false},
      {"vv2", "2", true},
      {"1.0.0-beta.1", "1.0.0-beta.1", true},
      {"1..5", "1..5", true},
      {"unknown", "unknown", false},
      {"", std::nullopt, false},
      {" \n\t ", std::nullopt, false},
      {"v", "", false},
      {"V1.0.0", "V1.0.0", false},  // only a lower-case v is removed; "V1" is no number
      {"0.9.9", "0.9.9", false},
      {"+1.0", "+1.0", true},
      {"4294967296.1", "4294967296.1", true},  // too big for 32 bits: dropped, leaving 1 first
      {"-1.2", "-1.2", true},                  // "-1" dropped, 2 first
      {"1.0.0\u3000\n", "1.0.0", true},        // Unicode white space is trimmed
      {"tool\u2003 3.0", "3.0", true},
      {"bad \xFF 1.0", "1.0", true},
      {"ends \xFF", "\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    auto v = parse_cli_version(c.output);
    EXPECT_EQ(v, c.version) << c.output;
    auto status = make_cli_status(v);
    // make_cli_status marks the tool installed even when no version could be parsed.
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.meets_minimum, c.meets) << c.output;
    EXPECT_EQ(status.minimum_version, "1.0.0");
  }
  // A default status means not installed, with a null version.
  EXPECT_EQ(json::compact(CliStatus{}.to_json()),
            R"({"installed":false,"version":null,"meets_minimum":false,"minimum_version":"1.0.0"})");
  EXPECT_EQ(json::compact(make_cli_status("2.1").to_json()),
            R"({"installed":true,"version":"2.1","meets_minimum":true,"minimum_version":"1.0.0"})");
}

class CliProbeTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    bin_ = root_ + "/bin";
    // PATH holds only bin_, so only the fakes a test puts there are found; TearDown puts back the
    // saved value.
    ASSERT_TRUE(fs::create_dir_all(bin_).ok());
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ProjectTest::TearDown();
  }

  // An executable shell script at an absolute path.
  void script(const std::string& path, const std::string& body) {
    ASSERT_TRUE(fs::create_dir_all(fs::parent(path)).ok());
    // Scripts are written with write_atomic and then made executable, so a probe never runs one
    // half written.
    ASSERT_TRUE(fs::write_atomic(path, "#!/bin/sh\n" + body + "\n").ok());
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  // Nothing but what a test adds.
  ProbeSettings isolated() const {
    ProbeSettings s;
    s.home = home_;
    s.system_paths.clear();
    s.fallback_shells.clear();
    s.time_limit = 5s;
    return s;
  }

  std::string saved_path_, bin_;
};

TEST_F(CliProbeTest, ProbeOrder) {
  auto s = isolated();
  s.system_paths = {root_ + "/sys/absent/openspec", root_ + "/sys/openspec"};
  s.shell = "/my/shell";
  s.fallback_shells = {"/bin/zsh", "/bin/bash", "/my/shell"};
  script(root_ + "/sys/openspec", "");
  script(home_ + "/.npm-global/bin/openspec", "");
  script(home_ + "/.volta/bin/openspec", "");
  script(home_ + "/.nvm/versions/node/v20/bin/openspec", "");
  script(home_ + "/.nvm/versions/node/v20/bin/node", "");
  script(home_ + "/.nvm/versions/node/v18/bin/openspec", "");  // no node beside it: skipped
  script(home_ + "/.fnm/node-versions/v22/installation/bin/openspec", "");
  script(home_ + "/.fnm/node-versions/v22/installation/bin/node", "");

  std::vector<std::vector<std::string>> seen;
  for_each_probe(s, [&](const std::vector<std::string>& argv) {
    seen.push_back(argv);
    return false;
  });
  std::string nvm = home_ + "/.nvm/versions/node/v20/bin/";
  std::string fnm = home_ + "/.fnm/node-versions/v22/installation/bin/";
  // The order is: the bare name on PATH, then existing system paths (the absent one is skipped),
  // npm-global, volta, then nvm and fnm tools run through the node beside them (v18 has none).
  // After these come the user's shell and the fallback shells with -lc, even though /my/shell does
  // not exist. The shell list is not deduplicated, so /my/shell is tried twice.
  std::vector<std::vector<std::string>> want = {
      {"openspec", "--version"},
      {root_ + "/sys/openspec", "--version"},
      {home_ + "/.npm-global/bin/openspec", "--version"},
      {home_ + "/.volta/bin/openspec", "--version"},
      {nvm + "node", nvm + "openspec", "--version"},
      {fnm + "node", fnm + "openspec", "--version"},
      {"/my/shell", "-lc", "openspec --version"},
      {"/bin/zsh", "-lc", "openspec --version"},
      {"/bin/bash", "-lc", "openspec --version"},
      {"/my/shell", "-lc", "openspec --version"},
  };
  EXPECT_EQ(seen, want);

  // The search ends at the first success.
  seen.clear();
  for_each_probe(s, [&](const std::vector<std::string>& argv) {
    seen.push_back(argv);
    // Returning true on the third candidate ends the search there.
    return seen.size() == 3;
  });
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(CliProbeTest, EmptyHomeSkipsTheHomeProbes) {
  auto s = isolated();
  s.home = "";
  // With an empty home, the paths under home are not probed at all.
  s.fallback_shells = {"/bin/bash"};
  // These would be found relative to the current folder if HOME were taken as "".
  std::vector<std::vector<std::string>> seen;
  for_each_probe(s, [&](const std::vector<std::string>& argv) {
    seen.push_back(argv);
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"openspec", "--version"},
                                                         {"/bin/bash", "-lc", "openspec --version"}}));
  ::unsetenv("HOME");
  // An unset HOME and an empty HOME both give "".
  EXPECT_EQ(probe_settings_from_environment().home, "");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(probe_settings_from_environment().home, "");
  ::setenv("SHELL", "/bin/fish", 1);
  EXPECT_EQ(probe_settings_from_environment().shell, "/bin/fish");
}

TEST_F(CliProbeTest, FakeToolOnPath) {
  script(bin_ + "/openspec", "echo 'openspec version v0.16.0'");
  auto st = detect_openspec_cli(isolated());
  EXPECT_TRUE(st.installed);
  EXPECT_EQ(st.version, "0.16.0");
  // "v0.16.0" parses to 0.16.0, below 1.0.0: installed, but not meeting the minimum.
  EXPECT_FALSE(st.meets_minimum);
}

TEST_F(CliProbeTest, FailingStatusIsAMissAndTheNextProbeIsTried) {
  script(bin_ + "/openspec", "echo 9.9.9; exit 1");
  auto s = isolated();
  s.system_paths = {root_ + "/sys/openspec"};
  // The PATH tool prints 9.9.9 but exits 1, so it counts as a miss; this system tool answers only
  // when given --version.
  script(root_ + "/sys/openspec", "[ \"$1\" = --version ] && echo 1.2.3");
  auto st = detect_openspec_cli(s);
  EXPECT_TRUE(st.installed);
  EXPECT_EQ(st.version, "1.2.3");
  EXPECT_TRUE(st.meets_minimum);

  // Empty output with status 0: installed, no version.
  script(bin_ + "/openspec", "exit 0");
  auto empty = detect_openspec_cli(s);
  EXPECT_TRUE(empty.installed);
  EXPECT_EQ(empty.version, std::nullopt);
  // Exit status 0 alone counts as found, even with empty output.
  EXPECT_FALSE(empty.meets_minimum);
}

TEST_F(CliProbeTest, NodeVersionManagers) {
  // node runs the tool's script; the tool answers only to --version.
  for (const char* bin : {"/.nvm/versions/node/v20.1.0/bin", "/.fnm/node-versions/v22.0.0/installation/bin"}) {
    // .nvm is removed before each round, so the fnm round cannot be answered by the nvm tool left
    // from the first round.
    std::filesystem::remove_all(home_ + "/.nvm");
    std::string dir = home_ + bin;
    // This fake node runs its first argument as a shell script, so the probe [node, tool,
    // --version] reaches the tool script.
    script(dir + "/node", "exec /bin/sh \"$@\"");
    script(dir + "/openspec", "[ \"$1\" = --version ] && echo 1.4.0");
    auto st = detect_openspec_cli(isolated());
    EXPECT_TRUE(st.installed) << bin;
    EXPECT_EQ(st.version, "1.4.0") << bin;
  }
}

TEST_F(CliProbeTest, LoginShellFindsWhatItsProfileAdds) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash";
  script(home_ + "/tools/openspec", "echo 1.0.0");
  // Only a login shell reads .bash_profile, which is what puts $HOME/tools on PATH here.
  ASSERT_TRUE(fs::write_atomic(home_ + "/.bash_profile", "PATH=\"$HOME/tools:$PATH\"\n").ok());
  auto s = isolated();
  s.shell = "/bin/bash";
  auto st = detect_openspec_cli(s);
  EXPECT_TRUE(st.installed);
  EXPECT_EQ(st.version, "1.0.0");
  EXPECT_TRUE(st.meets_minimum);
}

TEST_F(CliProbeTest, HangingProbeIsCutOffAndLeavesNoProcess) {
  std::string pidfile = root_ + "/bg.pid";
  // PATH holds only the test's own folder, so the script names sleep by its full path.
  script(root_ + "/hanging-shell", "/bin/sleep 60 & echo $! > " + pidfile + "; /bin/sleep 60");
  script(root_ + "/good-shell", "echo 1.1.0");
  auto s = isolated();
  s.shell = root_ + "/hanging-shell";
  s.fallback_shells = {root_ + "/good-shell"};
  s.time_limit = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto st = detect_openspec_cli(s);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 300ms) << "the hanging probe did not hang: the fixture is broken";
  EXPECT_LT(took, 10s);  // a guard against hanging, not a speed measure
  EXPECT_EQ(st.version, "1.1.0");

  std::ifstream in(pidfile);
  pid_t bg = 0;
  in >> bg;
  ASSERT_GT(bg, 0);
  bool gone = false;
  // /proc is polled up to 200 times, 10 ms apart, which is about two seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) gone = true;
    else gone = line.substr(line.rfind(')') + 2, 1) == "Z";  // only its exit status is left
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "background process " << bg << " still runs";
}

TEST_F(CliProbeTest, NothingAnywhere) {
  auto st = detect_openspec_cli(isolated());
  EXPECT_EQ(json::compact(st.to_json()), json::compact(CliStatus{}.to_json()));
}

// The command as the page runs it, in a clean environment.
process::Output run_command(const std::string& path, const std::string& home) {
  // env -i clears the environment, so only the given PATH and HOME reach the driver at
  // VELTRIX_CMD_PATH.
  auto r =
      process::run({"/usr/bin/env", "-i", "PATH=" + path, "HOME=" + home, VELTRIX_CMD_PATH, "detect_openspec_cli"});
  EXPECT_TRUE(r.ok());
  // A failed run returns an empty Output, so the caller's checks fail instead of reading a missing
  // value.
  return r.ok() ? *r : process::Output{};
}

TEST_F(CliProbeTest, CommandThroughTheDriver) {
  script(bin_ + "/openspec", "echo 'openspec 1.3.0'");
  auto out = run_command(bin_, home_);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The command prints compact JSON followed by one newline.
  EXPECT_EQ(out.out,
            "{\"installed\":true,\"version\":\"1.3.0\",\"meets_minimum\":true,\"minimum_version\":\"1.0.0\"}\n");
}

TEST_F(CliProbeTest, RealOutsideToolFromNpm) {
  const std::string dir = VELTRIX_OUTSIDE_OPENSPEC_DIR;
  const std::string tool_bin = dir + "/node_modules/.bin";
  if (!fs::exists(tool_bin + "/openspec"))
    GTEST_SKIP() << "the outside openspec tool is not installed in " << dir << " (scripts/setup installs it from npm)";
  auto package = json::parse(*fs::read_text(dir + "/node_modules/@fission-ai/openspec/package.json"));
  ASSERT_TRUE(package.ok());
  std::string version = (*package)["version"].get<std::string>();
  // The usual system folders are added to PATH so the npm tool can find node.
  auto out = run_command(tool_bin + ":/usr/local/bin:/usr/bin:/bin", home_);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  auto status = json::parse(out.out);
  ASSERT_TRUE(status.ok()) << out.out;
  EXPECT_EQ((*status)["installed"], true);
  EXPECT_EQ((*status)["version"], version);
  // meets_minimum is compared with make_cli_status's own verdict, so the test holds for whatever
  // version is installed.
  EXPECT_EQ((*status)["meets_minimum"], make_cli_status(version).meets_minimum);
}

}  // namespace
}  // namespace veltrix::commands::project
