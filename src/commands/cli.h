// The `veltrix` shell command: a small bash script at ~/.local/bin/veltrix that opens a folder
// in the app, over the open-project socket when the app runs, otherwise by starting the app's
// executable with the folder. Owns where the script goes, its text, how its presence and the
// user's PATH are tested, and the records that report them. Never overwrites or follows
// anything already at the install path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::cli {

struct CliStatus {
  bool is_installed = false;
  std::string install_path;
  std::string target_path;  // the app's executable
  bool path_contains_local_bin = false;
  bool is_dev = false;
  std::string platform = "linux";
  // A `veltrix` the PATH already finds outside the local bin (the package's /usr/bin/veltrix):
  // a script installed in front of it would shadow it, so none is.
  std::optional<std::string> command_on_path;
  json::Json to_json() const;
};

struct CliCommandResult {
  CliStatus status;
  // "already_installed", "not_installed", "on_path" (install found `command_on_path`) or null
  std::optional<std::string> message_code;
  json::Json to_json() const;
};

struct InstallPaths {
  std::string local_bin;     // ~/.local/bin
  std::string install_path;  // ~/.local/bin/veltrix
};

// Fails with "Unable to determine home directory." when HOME is unset or empty.
Result<InstallPaths> unix_install_paths();

// Lossy UTF-8 with every trailing "/" removed.
std::string normalize_dir(std::string_view path);

// Whether the local bin is one of PATH's folders, literally (trailing slashes aside) or after
// resolving links on both sides. `path_var` is PATH's value, null when it is unset.
bool check_path_contains_local_bin(const std::string& local_bin, const char* path_var);
bool check_path_contains_local_bin(const std::string& local_bin);  // reads PATH

// The first executable `veltrix` in a folder of `path_var` that is not the local bin.
std::optional<std::string> find_command_on_path(const std::string& local_bin, const char* path_var);

// The script starts the program it was installed from, which must be the app itself: from
// veltrix-cmd it would run veltrix-cmd with a folder and fail. veltrix-cmd says so at its start.
inline constexpr const char* kNotTheApp =
    "The shell command can only be installed from the Veltrix app itself (its Settings page).";
void set_program_is_not_the_app();

// The real path of the running executable.
Result<std::string> executable_path();

// The script's whole text for an executable and a socket path; both are quoted so that no
// character of theirs changes what the script does.
std::string launcher_script(std::string_view app_path, std::string_view socket_path);

// The commands, for the running executable.
Result<CliStatus> platform_status();
Result<CliCommandResult> install_cli_command();
Result<CliCommandResult> uninstall_cli_command();

// The same for a given executable path.
Result<CliStatus> platform_status(const std::string& executable);
Result<CliCommandResult> install_cli_command(const std::string& executable);
Result<CliCommandResult> uninstall_cli_command(const std::string& executable);

}  // namespace veltrix::commands::cli
