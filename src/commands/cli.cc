#include "commands/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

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
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// Writes a new file at `path` whole, or fails: a temp file beside it gets the bytes and the
// mode, then takes the name with link(), which neither follows nor replaces anything that
// appeared at the path meanwhile. No partly written script is ever left at the path.
Status create_new_file(const std::string& path, std::string_view bytes, mode_t mode) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp = fs::join(fs::parent(path), "." + fs::file_name(path) + ".tmp-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(rng() % 1000000000));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fs::os_error(errno);
  int err = 0;
  while (!bytes.empty() && err == 0) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // fchmod, not the creation mode: the umask must not take the execute bits away.
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) err = errno;
  ::unlink(tmp.c_str());
  return err == 0 ? ok_status() : Status(fs::os_error(err));
}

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
  return j;
}

json::Json CliCommandResult::to_json() const {
  json::Json j = json::Json::object();
  j["status"] = status.to_json();
  j["message_code"] = message_code ? json::Json(*message_code) : json::Json(nullptr);
  return j;
}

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
  if (auto c = canonical(local_bin)) resolved = normalize_dir(*c);
  if (!path_var) return false;
  std::string_view rest(path_var);
  for (;;) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    std::string norm = normalize_dir(dir);
    if (norm == target || (resolved && norm == *resolved)) return true;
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

Result<std::string> executable_path() {
  char buf[PATH_MAX];
  if (!::realpath("/proc/self/exe", buf)) return fs::os_error(errno);
  return std::string(buf);
}

std::string launcher_script(std::string_view app_path, std::string_view socket_path) {
  std::string s = "#!/bin/bash\nAPP_PATH=\"";
  s += double_quoted_body(app_path);
  s += "\"\nSOCKET_PATH=\"";
  s += double_quoted_body(socket_path);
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
  return status;
}

Result<CliCommandResult> install_cli_command(const std::string& executable) {
  auto paths = unix_install_paths();
  if (!paths.ok()) return std::move(paths).take_error();
  // Anything at the path, a dangling link included, is the user's: leave it as it is.
  struct stat st {};
  if (::lstat(paths->install_path.c_str(), &st) == 0) return with_status(executable, "already_installed");
  VELTRIX_TRY(fs::create_dir_all(paths->local_bin));
  VELTRIX_TRY(create_new_file(paths->install_path, launcher_script(executable, ipc_server::socket_path()), 0755));
  return with_status(executable, std::nullopt);
}

Result<CliCommandResult> uninstall_cli_command(const std::string& executable) {
  auto paths = unix_install_paths();
  if (!paths.ok()) return std::move(paths).take_error();
  // Looked at without following links, like install, so a dangling link can be removed too.
  struct stat st {};
  if (::lstat(paths->install_path.c_str(), &st) != 0) return with_status(executable, "not_installed");
  if (::unlink(paths->install_path.c_str()) != 0) return fs::os_error(errno);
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
