// The shell-command installer with HOME in a temp folder, and the installed script run for real
// against a stand-in app and a socket server in that folder.
#include "commands/cli.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "app/command_table.h"
#include "app/fake_app.h"
#include "ipc/ipc_server.h"
#include "ipc/recording_app.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/process.h"

namespace veltrix::commands::cli {
namespace {

namespace stdfs = std::filesystem;

using veltrix::testing::read_file;
using veltrix::testing::TempTree;

// The shared writer, then a mode: the stand-in app and the stub tools must be executable.
void write_with_mode(const std::string& path, const std::string& text, stdfs::perms perms = stdfs::perms::owner_all) {
  // Writing first and setting the mode afterwards makes the final mode exactly `perms`, whatever
  // the umask gave the new file. The default, owner_all, lets the owner run the file as a script.
  veltrix::testing::write_file(path, text);
  stdfs::permissions(path, perms);
}

// Keeps an environment variable set for one scope.
class ScopedEnv {
 public:
  // The previous value is saved only when the variable was set. A null `value` unsets the variable
  // rather than setting it empty, which is how tests model a missing HOME or no socket override.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Puts back exactly what was there: the saved text, or no variable at all. `name_` keeps the
  // caller's pointer, so the name must outlive this object; string literals do.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.root();
    home_ = root_ + "/home";
    stdfs::create_directory(home_);
    bin_ = home_ + "/.local/bin";
    script_ = bin_ + "/veltrix";
    app_ = root_ + "/app/veltrix";
    stdfs::create_directory(root_ + "/app");
    // Held in an optional so TearDown can restore the real HOME at a fixed point at the end of
    // each test.
    home_env_.emplace("HOME", home_.c_str());
  }
  void TearDown() override { home_env_.reset(); }
  TempTree tmp_;
  std::string root_, home_, bin_, script_, app_;
  std::optional<ScopedEnv> home_env_;
};

TEST_F(Cli, PathsComeFromHome) {
  auto paths = unix_install_paths();
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(paths->local_bin, home_ + "/.local/bin");
  EXPECT_EQ(paths->install_path, home_ + "/.local/bin/veltrix");
  // A system without any home: no HOME and none in the password database.
  fs::set_password_home_lookup(+[] { return std::string(); });
  // Both an unset HOME and an empty one count as having no home. Combined with the stubbed
  // password lookup, every entry point below must fail with the same message.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv no_home("HOME", home);
    EXPECT_EQ(unix_install_paths().error(), "Unable to determine home directory.");
    EXPECT_EQ(platform_status(app_).error(), "Unable to determine home directory.");
    EXPECT_EQ(install_cli_command(app_).error(), "Unable to determine home directory.");
    EXPECT_EQ(uninstall_cli_command(app_).error(), "Unable to determine home directory.");
  }
  fs::set_password_home_lookup(nullptr);
}

TEST_F(Cli, NormalizeDirDropsEveryTrailingSlash) {
  EXPECT_EQ(normalize_dir("/a/b"), "/a/b");
  EXPECT_EQ(normalize_dir("/a/b///"), "/a/b");
  // Every trailing slash is dropped, even the only one, so the root folder normalizes to an empty
  // string.
  EXPECT_EQ(normalize_dir("/"), "");
  // A byte that is not valid UTF-8 comes back as the Unicode replacement character, while the
  // trailing slash is still removed.
  EXPECT_EQ(normalize_dir("/a\xff/"), "/a\xef\xbf\xbd");
}

TEST_F(Cli, PathTestMatchesLiterallyOrThroughLinks) {
  stdfs::create_directories(bin_);
  std::string link = root_ + "/link-to-bin";
  stdfs::create_directory_symlink(bin_, link);
  struct Case {
    std::optional<std::string> path;
    bool contains;
  };
  // Each entry is compared after normalizing and resolving. So `bin_//` inside a list matches, but
  // a tilde, a different case, or an empty entry beside an unrelated folder does not. A null PATH
  // counts as not containing it.
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"/usr/bin:/bin", false},
      {bin_, true},
      {bin_ + "/", true},
      {"/usr/bin:" + bin_ + "//:/bin", true},
      {link, true},
      {home_ + "/./.local/bin", true},  // the same folder once resolved
      {"~/.local/bin", false},          // no tilde expansion
      {home_ + "/.local/BIN", false},   // case-sensitive
      {"/usr/bin::" + root_, false},
  };
  for (const auto& c : cases) {
    // A null pointer stands for an unset PATH, as the function receives it from getenv.
    EXPECT_EQ(check_path_contains_local_bin(bin_, c.path ? c.path->c_str() : nullptr), c.contains)
        << c.path.value_or("(unset)");
  }
  // A link counts only while the local bin exists to resolve to.
  stdfs::remove(bin_);
  // With the local bin removed, the link no longer resolves and stops matching. The literal path
  // with a trailing slash still matches, because that match needs no resolving.
  EXPECT_FALSE(check_path_contains_local_bin(bin_, link.c_str()));
  EXPECT_TRUE(check_path_contains_local_bin(bin_, (bin_ + "/").c_str()));
}

TEST_F(Cli, InstallReinstallAndUninstall) {
  // The trailing slash still names the local bin, before it even exists.
  ScopedEnv path("PATH", (root_ + "/usr/bin:" + bin_ + "/").c_str());
  ScopedEnv sock("VELTRIX_IPC_SOCKET", nullptr);
  write_with_mode(app_, "#!/bin/sh\n");
  auto status = platform_status(app_);
  ASSERT_TRUE(status.ok());
  // Before install, `is_installed` is false and `command_on_path` is null, because neither the
  // nonexistent usr/bin nor the local bin holds a veltrix. The JSON keys come out in a fixed
  // order.
  EXPECT_EQ(json::compact(status->to_json()),
            R"({"is_installed":false,"install_path":")" + script_ + R"(","target_path":")" + app_ +
                R"(","path_contains_local_bin":true,"is_dev":false,"platform":"linux","command_on_path":null})");

  // No ~/.local yet: install makes it, whatever the umask.
  mode_t old_mask = ::umask(077);
  // A restrictive umask must not change the outcome. The script's mode is checked as exactly 0755
  // below, so the installer sets it explicitly. The old umask is restored right after the call.
  auto installed = install_cli_command(app_);
  ::umask(old_mask);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed->message_code, std::nullopt);
  EXPECT_TRUE(installed->status.is_installed);
  EXPECT_EQ(
      json::compact(installed->to_json()),
      R"({"status":{"is_installed":true,"install_path":")" + script_ + R"(","target_path":")" + app_ +
          R"(","path_contains_local_bin":true,"is_dev":false,"platform":"linux","command_on_path":null},"message_code":null})");
  struct stat st {};
  ASSERT_EQ(::stat(script_.c_str(), &st), 0);
  // Masking with 07777 also catches setuid, setgid and sticky bits, not only the rwx bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(script_), launcher_script(app_, ipc_server::socket_path()));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(bin_), stdfs::directory_iterator{}), 1);  // no temp left

  // Installing again changes nothing.
  write_with_mode(script_, "mine\n", stdfs::perms::owner_read | stdfs::perms::owner_write);
  // The script now has different content and no execute bit. Install still answers
  // `already_installed` and leaves it untouched, so existence, not content, decides.
  auto again = install_cli_command(app_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->message_code, "already_installed");
  EXPECT_TRUE(again->status.is_installed);
  EXPECT_EQ(read_file(script_), "mine\n");

  // Uninstall removes whatever file is at the install path, even one with foreign content.
  auto removed = uninstall_cli_command(app_);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->message_code, std::nullopt);
  EXPECT_FALSE(removed->status.is_installed);
  EXPECT_FALSE(stdfs::exists(script_));
  // A second uninstall is not an error: it succeeds with `not_installed` and reports the full
  // status beside it.
  auto twice = uninstall_cli_command(app_);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->message_code, "not_installed");
  EXPECT_EQ(
      json::compact(twice->to_json()),
      R"({"status":{"is_installed":false,"install_path":")" + script_ + R"(","target_path":")" + app_ +
          R"(","path_contains_local_bin":true,"is_dev":false,"platform":"linux","command_on_path":null},"message_code":"not_installed"})");
}

TEST_F(Cli, AVeltrixThePathAlreadyFindsIsNamedAndNeverShadowed) {
  write_with_mode(app_, "#!/bin/sh\n");
  stdfs::create_directories(bin_);
  std::string system_bin = root_ + "/usr/bin", other_bin = root_ + "/other";
  stdfs::create_directories(system_bin);
  stdfs::create_directories(other_bin);
  write_with_mode(system_bin + "/veltrix", "#!/bin/sh\n");
  // Not a command: a folder and a file nobody may run.
  stdfs::create_directory(other_bin + "/veltrix");
  std::string plain_bin = root_ + "/plain";
  stdfs::create_directories(plain_bin);
  write_with_mode(plain_bin + "/veltrix", "text\n", stdfs::perms::owner_read | stdfs::perms::owner_write);
  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  // Trace for the second case: `other_bin` has a folder named veltrix, which is skipped.
  // `system_bin/` matches, and the result is given without the doubled slash. The `plain_bin` case
  // fails because its file lacks the execute bit.
  const Case cases[] = {
      {bin_ + ":" + system_bin, system_bin + "/veltrix"},
      {other_bin + ":" + system_bin + "/", system_bin + "/veltrix"},
      {bin_, std::nullopt},
      {other_bin + "::" + root_, std::nullopt},
      {plain_bin, std::nullopt},
  };
  // The local bin's own script is ours, not another command.
  write_with_mode(script_, "ours\n");
  // The local bin's own script (written just above) is excluded, so the first case still finds the
  // system copy behind it.
  for (const auto& c : cases) EXPECT_EQ(find_command_on_path(bin_, c.path.c_str()), c.found) << c.path;
  stdfs::remove(script_);
  EXPECT_EQ(find_command_on_path(bin_, nullptr), std::nullopt);

  ScopedEnv path("PATH", (bin_ + ":" + system_bin).c_str());
  auto status = platform_status(app_);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->command_on_path, system_bin + "/veltrix");
  EXPECT_TRUE(json::compact(status->to_json()).ends_with(R"(,"command_on_path":")" + system_bin + R"(/veltrix"})"));
  // Because another veltrix is already on the PATH, install writes nothing and answers `on_path`.
  // symlink_status also rules out a dangling link being left at the install path.
  auto install = install_cli_command(app_);
  ASSERT_TRUE(install.ok()) << install.error();
  EXPECT_EQ(install->message_code, "on_path");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(script_))) << "nothing is written in front of it";
}

// The refusal is a process-wide setting of the command driver, so it is run as a separate program
// with a controlled HOME and PATH. Install must exit 1, print kNotTheApp, and create no `.local`.
TEST_F(Cli, OnlyTheAppInstallsTheCommandThatStartsIt) {
  // The driver says so for its whole process, so it is asked as a program of its own.
  auto r = process::run(
      {"/usr/bin/env", "HOME=" + home_, "PATH=/usr/bin:/bin", VELTRIX_CMD_PATH, "install_cli_command", "{}"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 1);
  EXPECT_EQ(r->err, std::string(kNotTheApp) + "\n");
  EXPECT_FALSE(stdfs::exists(home_ + "/.local")) << "nothing is written";
  // Its status and removal still answer.
  auto status = process::run({"/usr/bin/env", "HOME=" + home_, VELTRIX_CMD_PATH, "get_cli_status", "{}"});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->exit_code, 0) << status->err;
}

TEST_F(Cli, WhatIsAlreadyAtTheInstallPathIsNeverFollowedOrReplaced) {
  write_with_mode(app_, "#!/bin/sh\n");
  stdfs::create_directories(bin_);

  // A folder: taken, not a script; removing it fails with the system's words.
  stdfs::create_directory(script_);
  // A folder at the install path blocks install (`already_installed`), yet `is_installed` stays
  // false, because only a file counts as installed.
  auto over_dir = install_cli_command(app_);
  ASSERT_TRUE(over_dir.ok());
  EXPECT_EQ(over_dir->message_code, "already_installed");
  EXPECT_FALSE(over_dir->status.is_installed);
  // Uninstall does not remove a folder. The error text carries the system's message followed by
  // the errno number.
  EXPECT_EQ(uninstall_cli_command(app_).error(), "Is a directory (os error 21)");
  stdfs::remove(script_);

  // A dangling link: nothing is written where it points, and uninstall removes the link only.
  std::string elsewhere = root_ + "/elsewhere";
  // A dangling link also blocks install, and nothing is created at its target. Uninstall removes
  // the link itself, checked with symlink_status since exists() would follow it.
  stdfs::create_symlink(elsewhere, script_);
  auto over_link = install_cli_command(app_);
  ASSERT_TRUE(over_link.ok());
  EXPECT_EQ(over_link->message_code, "already_installed");
  EXPECT_FALSE(over_link->status.is_installed);
  EXPECT_FALSE(stdfs::exists(elsewhere));
  auto unlinked = uninstall_cli_command(app_);
  ASSERT_TRUE(unlinked.ok());
  EXPECT_EQ(unlinked->message_code, std::nullopt);
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(script_)));

  // A link to a file of the user's counts as installed and keeps its content.
  write_with_mode(elsewhere, "theirs\n");
  // A link to an existing file counts as installed, so status follows the link. Install still
  // answers `already_installed` and never writes through it.
  stdfs::create_symlink(elsewhere, script_);
  auto over_file_link = install_cli_command(app_);
  ASSERT_TRUE(over_file_link.ok());
  EXPECT_EQ(over_file_link->message_code, "already_installed");
  EXPECT_TRUE(over_file_link->status.is_installed);
  EXPECT_EQ(read_file(elsewhere), "theirs\n");
}

TEST_F(Cli, ALinkedLocalBinIsInstalledThrough) {
  write_with_mode(app_, "#!/bin/sh\n");
  std::string real_bin = root_ + "/real-bin";
  stdfs::create_directories(real_bin);
  stdfs::create_directories(home_ + "/.local");
  // The local bin itself is a symlink to `real_bin`. Install writes through it, and the PATH
  // naming `real_bin` matches once the local bin is resolved.
  stdfs::create_directory_symlink(real_bin, bin_);
  ScopedEnv path("PATH", real_bin.c_str());
  auto installed = install_cli_command(app_);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(installed->status.is_installed);
  EXPECT_TRUE(installed->status.path_contains_local_bin);
  // symlink_status shows that a regular file, not another link, was created in the real folder.
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(real_bin + "/veltrix")));
}

TEST_F(Cli, InstallFailsWhenTheLocalBinCannotBeMade) {
  write_with_mode(app_, "#!/bin/sh\n");
  // `.local` is a plain file, so creating `.local/bin` fails. The error must carry the `(os error
  // N)` suffix.
  write_with_mode(home_ + "/.local", "not a folder\n");
  auto r = install_cli_command(app_);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

TEST(CliScript, HasTheFixedShapeWithTheAppAndSocketPathsFilledIn) {
  std::string s = launcher_script("/opt/veltrix/bin/veltrix", "/tmp/veltrix-ipc.sock");
  // The header runs up to the first blank line: the shebang, then APP_PATH and SOCKET_PATH, each
  // double-quoted.
  EXPECT_EQ(s.substr(0, s.find("\n\n") + 2),
            "#!/bin/bash\nAPP_PATH=\"/opt/veltrix/bin/veltrix\"\nSOCKET_PATH=\"/tmp/veltrix-ipc.sock\"\n\n");
  EXPECT_NE(s.find("\nTARGET_PATH=$(resolve_path \"$1\")\n"), std::string::npos);
  EXPECT_NE(s.find("    echo \"$TARGET_PATH\" | nc -U \"$SOCKET_PATH\" 2>/dev/null && exit 0\n"), std::string::npos);
  EXPECT_NE(s.find("    echo \"Veltrix not found at $APP_PATH\" >&2\n    exit 1\nfi\n"), std::string::npos);
  EXPECT_EQ(s.back(), '\n');
  EXPECT_EQ(s.substr(s.size() - 4), "\nfi\n");
}

// Each path is checked by running the two assignments in bash and printing APP_PATH. An exact byte
// match shows that quotes, `$`, backticks, backslashes, `$()` and a newline all survive quoting.
TEST(CliScript, AnyExecutablePathIsQuotedSafely) {
  for (std::string path : {"/opt/plain/veltrix", "/opt/we\"ird $HOME `id` \\n/veltrix", "/opt/a'b/$(touch x)/veltrix",
                           "/opt/new\nline/veltrix"}) {
    std::string s = launcher_script(path, "/tmp/s.sock");
    // The head split relies on no test path containing two newlines in a row; the newline case has
    // only one.
    std::string head = s.substr(0, s.find("\n\n"));  // the two assignments
    auto r = process::run({"bash", "-c", head + "\nprintf '%s' \"$APP_PATH\""});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, path);
  }
}

// The installed script itself, with a stand-in app that records how it was started and a
// socket server at a path of the test's own.
class CliScriptRun : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    sock_ = root_ + "/s.sock";
    // The socket override is set before install runs, so the script is generated with `sock_`, as
    // the next test checks.
    sock_env_.emplace("VELTRIX_IPC_SOCKET", sock_.c_str());
    record_ = root_ + "/launched";
    write_with_mode(app_, "#!/bin/bash\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                              record_ + ".tmp' && mv '" + record_ + ".tmp' '" + record_ + "'\n");
    project_ = root_ + "/proj";
    stdfs::create_directory(project_);
    auto installed = install_cli_command(app_);
    ASSERT_TRUE(installed.ok()) << installed.error();
  }
  void TearDown() override {
    // The server is stopped before the socket override and HOME are restored, since they are
    // undone in the reverse order of SetUp.
    ipc_server::stop();
    sock_env_.reset();
    Cli::TearDown();
  }
  process::Output run(std::vector<std::string> args, const std::string& cwd) {
    // The script is run directly as argv[0], so its shebang and execute bit are exercised too.
    args.insert(args.begin(), script_);
    process::Options options;
    options.cwd = cwd;
    auto r = process::run(args, options);
    EXPECT_TRUE(r.ok());
    // If the process could not be run, the failure is recorded and an empty Output is returned, so
    // callers fail on its fields instead of crashing.
    return r.ok() ? *r : process::Output{};
  }
  // How the stand-in app was started, once it has been (the script starts it detached).
  std::optional<std::string> launched(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    // Polls every 20 ms until the deadline, checking at least once. The record is removed after
    // reading, so the next call waits for a new launch.
    auto deadline = std::chrono::steady_clock::now() + wait;
    do {
      if (stdfs::exists(record_)) {
        std::string r = read_file(record_);
        stdfs::remove(record_);
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  std::string sock_, record_, project_;
  std::optional<ScopedEnv> sock_env_;
};

TEST_F(CliScriptRun, TheScriptCarriesTheServersSocketPath) {
  EXPECT_EQ(read_file(script_), launcher_script(app_, sock_));
}

TEST_F(CliScriptRun, WithTheAppRunningTheFolderGoesOverTheSocket) {
  ipc_server::testing::RecordingApp app;
  ipc_server::start(app);
  ASSERT_TRUE(ipc_server::running());
  struct Case {
    std::vector<std::string> args;
    std::string cwd, sent;
  };
  // `.` is sent as the absolute current folder. A relative name is joined to the cwd, a trailing
  // slash is kept, and an absolute path is sent unchecked.
  const Case cases[] = {
      {{"."}, project_, project_},
      {{"proj"}, root_, root_ + "/proj"},
      {{"proj/"}, root_, root_ + "/proj/"},
      {{"/not/checked"}, root_, "/not/checked"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, c.cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // A running app gets two socket messages per folder: open-project with the JSON-quoted path,
    // then focus.
    EXPECT_EQ(app.take(), (std::vector<std::string>{"open-project " + json::compact(json::Json(c.sent)), "focus"}));
  }
  // A short wait is enough to show the app was never started while the socket answered.
  EXPECT_EQ(launched(std::chrono::milliseconds(300)), std::nullopt);

  // Without a folder there is nothing to send: the app is started (a running one comes forward).
  auto bare = run({}, project_);
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  // With no arguments the script starts the app with zero arguments and sends nothing over the
  // socket.
  EXPECT_EQ(launched(), "0\n");
  EXPECT_TRUE(app.take().empty());
}

TEST_F(CliScriptRun, WhenNcCannotReachTheSocketTheAppIsStartedWithTheFolder) {
  // nc without -U, as Debian's default netcat: the app's own second-launch hand-over takes over.
  ipc_server::testing::RecordingApp app;
  ipc_server::start(app);
  std::string stubs = root_ + "/stubs";
  stdfs::create_directory(stubs);
  // The stub nc rejects `-U`. Putting the stubs first on the PATH makes the script fall back to
  // starting the app with the folder as its one argument.
  write_with_mode(stubs + "/nc", "#!/bin/sh\necho 'nc: invalid option -- U' >&2\nexit 1\n");
  {
    ScopedEnv path("PATH", (stubs + ":/usr/bin:/bin").c_str());
    auto r = run({"."}, project_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The stub's complaint must not reach the user; the script silences nc's stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(launched(), "1\n" + project_ + "\n");
  }
  EXPECT_TRUE(app.take().empty());
  ipc_server::stop();

  // A socket file nobody listens on: nc fails, the app is started.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path is copied without its terminator. The zeroed `addr` supplies it, provided `sock_` is
  // shorter than sun_path.
  std::memcpy(addr.sun_path, sock_.data(), sock_.size());
  // bind creates the socket file, and close without unlink leaves it with no listener. nc's
  // connection then fails and the app is started.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto stale = run({"proj"}, root_);
  EXPECT_EQ(stale.exit_code, 0) << stale.err;
  EXPECT_EQ(launched(), "1\n" + project_ + "\n");
}

// Another user's socket at the path (bound there first) never hears the folder.
TEST_F(CliScriptRun, ASocketOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the socket to another user";
  ipc_server::testing::RecordingApp app;
  ipc_server::start(app);
  ASSERT_TRUE(ipc_server::running());
  // The server's socket file is handed to another user ID, so the script must not send the folder
  // to it and starts the app instead.
  ASSERT_EQ(::chown(sock_.c_str(), 65534, 65534), 0);
  auto r = run({"."}, project_);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(launched(), "1\n" + project_ + "\n");
  EXPECT_TRUE(app.take().empty());
}

TEST_F(CliScriptRun, WithTheAppGoneTheScriptSaysSoAndFails) {
  // With the app gone, the script fails with exit 1 and a message on stderr only, and stdout stays
  // empty.
  stdfs::remove(app_);
  auto r = run({"."}, project_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Veltrix not found at " + app_ + "\n");
}

TEST(CliCommands, AreInTheTable) {
  TempTree tmp;
  const std::string home = tmp.root();
  ScopedEnv h("HOME", home.c_str());
  // No other `veltrix` on the PATH (a machine with the package has one), so the install is made.
  ScopedEnv path("PATH", (home + "/bin").c_str());
  app::testing::FakeApp app;
  auto status = app::dispatch_command("get_cli_status", json::Json::object(), app);
  ASSERT_EQ(status.kind, app::Outcome::Kind::ok) << status.error;
  // Through the command table, the target is the running executable itself, resolved via
  // /proc/self/exe.
  EXPECT_EQ(status.value["target_path"], stdfs::canonical("/proc/self/exe").string());
  EXPECT_EQ(status.value["install_path"], home + "/.local/bin/veltrix");
  auto install = app::dispatch_command("install_cli_command", json::Json::object(), app);
  ASSERT_EQ(install.kind, app::Outcome::Kind::ok) << install.error;
  EXPECT_EQ(install.value["status"]["is_installed"], true);
  EXPECT_EQ(install.value["message_code"], nullptr);
  auto uninstall = app::dispatch_command("uninstall_cli_command", json::Json::object(), app);
  ASSERT_EQ(uninstall.kind, app::Outcome::Kind::ok) << uninstall.error;
  EXPECT_EQ(uninstall.value["status"]["is_installed"], false);
}

}  // namespace
}  // namespace veltrix::commands::cli
