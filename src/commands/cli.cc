/*
 * Installs, removes and reports the `veltrix` launcher script in ~/.local/bin. Each command first
 * derives the install paths from HOME, then acts on the disk only through existence checks, file
 * creation or removal. It then builds a fresh CliStatus through with_status, so the reply
 * describes the disk after the change. The script text comes from launcher_script, which fills in
 * the executable's real path and the IPC socket path, escaping both for double quotes. Both PATH
 * scans split on ':' and compare folders after stripping trailing slashes and, where possible,
 * resolving links.
 */
#include "commands/cli.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ipc/ipc_server.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::cli {

namespace {

// The script keeps the shape of the macOS one (resolve the argument, hand it to a running app
// over the socket), but there is no bundle to `open -a`: it starts the executable itself,
// detached so the terminal is not held while the app runs. Where `nc` lacks -U (Debian's
// default netcat) or fails, starting the executable still reaches a running app through its
// own second-launch hand-over.
constexpr std::string_view kScriptBody = R"("

# Resolve path argument to absolute path
resolve_path() {
    local path="$1"
    if [ -z "$path" ]; then
        return
    fi
    if [ "$path" = "." ]; then
        pwd
    elif [ "${path:0:1}" = "/" ]; then
        echo "$path"
    else
        echo "$(pwd)/$path"
    fi
}

# Get the resolved path
TARGET_PATH=$(resolve_path "$1")

# Try to send via IPC socket first (if app is already running; never to another user's socket)
if [ -S "$SOCKET_PATH" ] && [ -O "$SOCKET_PATH" ] && [ -n "$TARGET_PATH" ]; then
    echo "$TARGET_PATH" | nc -U "$SOCKET_PATH" 2>/dev/null && exit 0
fi

# Fall back to starting the app (a running one takes the folder over)
if [ -f "$APP_PATH" ] && [ -x "$APP_PATH" ]; then
    if [ -n "$TARGET_PATH" ]; then
        setsid -f "$APP_PATH" "$TARGET_PATH" </dev/null >/dev/null 2>&1
    else
        setsid -f "$APP_PATH" </dev/null >/dev/null 2>&1
    fi
else
    echo "Veltrix not found at $APP_PATH" >&2
    exit 1
fi
)";

// Inside bash double quotes only these four keep a meaning; a backslash takes it away.
std::string double_quoted_body(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // For `/opt/a$b` the output is `/opt/a\$b`, so bash takes the dollar sign literally instead of
    // expanding `$b`.
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

// Empty when fs::real_path resolves nothing; callers then fall back to the literal text or skip
// the resolved comparison.
std::optional<std::string> canonical(const std::string& path) { return fs::real_path(path); }

// Starts true so the app may install; set_program_is_not_the_app clears it and only
// install_cli_command reads it, so status and uninstall still work from another program.
std::atomic<bool> program_is_the_app{true};

// The status is recomputed after the step and paired with the message code; if building it fails,
// that error is returned even though the step itself succeeded.
Result<CliCommandResult> with_status(const std::string& executable, std::optional<std::string> code) {
  auto status = platform_status(executable);
  if (!status.ok()) return std::move(status).take_error();
  return CliCommandResult{std::move(*status), std::move(code)};
}

}  // namespace

json::Json CliStatus::to_json() const {
  json::Json j = json::Json::object();
  j["is_installed"] = is_installed;
  j["install_path"] = install_path;
  j["target_path"] = target_path;
  j["path_contains_local_bin"] = path_contains_local_bin;
  j["is_dev"] = is_dev;
  j["platform"] = platform;
  j["command_on_path"] = command_on_path ? json::Json(*command_on_path) : json::Json(nullptr);
  return j;
}

json::Json CliCommandResult::to_json() const {
  json::Json j = json::Json::object();
  j["status"] = status.to_json();
  j["message_code"] = message_code ? json::Json(*message_code) : json::Json(nullptr);
  return j;
}

void set_program_is_not_the_app() { program_is_the_app = false; }

Result<InstallPaths> unix_install_paths() {
  std::string home = fs::home_dir();
  if (home.empty()) return make_error("Unable to determine home directory.");
  std::string local_bin = fs::join(fs::join(home, ".local"), "bin");
  return InstallPaths{local_bin, fs::join(local_bin, "veltrix")};
}

std::string normalize_dir(std::string_view path) {
  std::string s = text::lossy_utf8(path);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool check_path_contains_local_bin(const std::string& local_bin, const char* path_var) {
  const std::string target = normalize_dir(local_bin);
  std::optional<std::string> resolved;
  // Resolved once, before the scan, so a local bin reached through a link still matches; when it
  // cannot be resolved only literal comparison is done.
  if (auto c = canonical(local_bin)) resolved = normalize_dir(*c);
  if (!path_var) return false;
  std::string_view rest(path_var);
  for (;;) {
    // Each pass takes the text up to the next ':'; with none left, npos makes substr take the
    // rest. "/usr/bin:/home/u/.local/bin/" yields "/usr/bin", then "/home/u/.local/bin/", which
    // normalizes to a literal match.
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    std::string norm = normalize_dir(dir);
    if (norm == target || (resolved && norm == *resolved)) return true;
    // Empty entries are not resolved, since they would resolve against the working folder.
    if (resolved && !dir.empty()) {
      if (auto c = canonical(dir); c && normalize_dir(*c) == *resolved) return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

bool check_path_contains_local_bin(const std::string& local_bin) {
  return check_path_contains_local_bin(local_bin, std::getenv("PATH"));
}

std::optional<std::string> find_command_on_path(const std::string& local_bin, const char* path_var) {
  if (!path_var) return std::nullopt;
  // The local bin in resolved form, or literal when unresolvable. Folders leading to it are
  // skipped, so the script installed there does not count as another command.
  const std::string ours = normalize_dir(canonical(local_bin).value_or(local_bin));
  std::string_view rest(path_var);
  for (;;) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty entry is the working folder, which says nothing about what is installed.
    if (!dir.empty() && normalize_dir(canonical(dir).value_or(dir)) != ours) {
      std::string candidate = fs::join(dir, "veltrix");
      // The first executable regular file in PATH order wins; access with X_OK tests that the
      // current user may run it.
      if (fs::is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return text::lossy_utf8(candidate);
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Result<std::string> executable_path() {
  char buf[PATH_MAX];
  // realpath follows the /proc/self/exe link to the running binary; on failure its errno becomes
  // the error.
  if (!::realpath("/proc/self/exe", buf)) return fs::os_error(errno);
  return std::string(buf);
}

std::string launcher_script(std::string_view app_path, std::string_view socket_path) {
  std::string s = "#!/bin/bash\nAPP_PATH=\"";
  s += double_quoted_body(app_path);
  s += "\"\nSOCKET_PATH=\"";
  s += double_quoted_body(socket_path);
  // kScriptBody begins with a double quote that closes the SOCKET_PATH value opened above, and
  // both variable lines precede the body that reads them.
  s += kScriptBody;
  return s;
}

Result<CliStatus> platform_status(const std::string& executable) {
  auto paths = unix_install_paths();
  if (!paths.ok()) return std::move(paths).take_error();
  CliStatus status;
  status.is_installed = fs::is_file(paths->install_path);
  status.install_path = text::lossy_utf8(paths->install_path);
  status.target_path = text::lossy_utf8(executable);
  status.path_contains_local_bin = check_path_contains_local_bin(paths->local_bin);
  status.command_on_path = find_command_on_path(paths->local_bin, std::getenv("PATH"));
  return status;
}

Result<CliCommandResult> install_cli_command(const std::string& executable) {
  auto paths = unix_install_paths();
  if (!paths.ok()) return std::move(paths).take_error();
  // Checked after the paths, so a missing home is reported first, and before anything is written.
  if (!program_is_the_app) return make_error(kNotTheApp);
  // Anything at the path, a dangling link included, is the user's: leave it as it is.
  if (fs::lexists(paths->install_path)) return with_status(executable, "already_installed");
  // A `veltrix` found elsewhere on PATH stops the install with "on_path"; the status built next
  // carries its path in command_on_path.
  if (find_command_on_path(paths->local_bin, std::getenv("PATH"))) return with_status(executable, "on_path");
  VELTRIX_TRY(fs::create_dir_all(paths->local_bin));
  // Mode 0755 lets the script run directly; the socket path is fixed into it at install time.
  VELTRIX_TRY(fs::create_new_file(paths->install_path, launcher_script(executable, ipc_server::socket_path()), 0755));
  return with_status(executable, std::nullopt);
}

Result<CliCommandResult> uninstall_cli_command(const std::string& executable) {
  auto paths = unix_install_paths();
  if (!paths.ok()) return std::move(paths).take_error();
  // Looked at without following links, like install, so a dangling link can be removed too.
  if (!fs::lexists(paths->install_path)) return with_status(executable, "not_installed");
  VELTRIX_TRY(fs::remove_file(paths->install_path));
  return with_status(executable, std::nullopt);
}

Result<CliStatus> platform_status() {
  auto exe = executable_path();
  if (!exe.ok()) return std::move(exe).take_error();
  return platform_status(*exe);
}

Result<CliCommandResult> install_cli_command() {
  auto exe = executable_path();
  if (!exe.ok()) return std::move(exe).take_error();
  return install_cli_command(*exe);
}

Result<CliCommandResult> uninstall_cli_command() {
  // Uninstalling does not need the executable until it reports the status.
  auto paths = unix_install_paths();
  if (!paths.ok()) return std::move(paths).take_error();
  auto exe = executable_path();
  if (!exe.ok()) return std::move(exe).take_error();
  return uninstall_cli_command(*exe);
}

}  // namespace veltrix::commands::cli
