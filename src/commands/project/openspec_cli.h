// Finding the outside `openspec` tool and its version. A desktop app's environment often lacks
// the folders a user's shell adds to PATH, so a fixed series of probes is tried and the first
// that runs the tool successfully wins. Every probe has a time limit, so a login shell whose
// start-up files wait for something cannot freeze the window.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

inline constexpr std::string_view MINIMUM_CLI_VERSION = "1.0.0";

struct CliStatus {
  bool installed = false;
  std::optional<std::string> version;
  bool meets_minimum = false;
  std::string minimum_version{MINIMUM_CLI_VERSION};
  json::Json to_json() const;
};

// Where and how the probes look. The defaults are the fixed search list; tests narrow it.
struct ProbeSettings {
  std::string home;                  // empty: the home-folder probes are skipped
  std::optional<std::string> shell;  // $SHELL
  std::vector<std::string> system_paths = {"/opt/homebrew/bin/openspec", "/usr/local/bin/openspec"};
  std::vector<std::string> fallback_shells = {"/bin/zsh", "/bin/bash"};
  std::chrono::milliseconds time_limit{5000};
};

// HOME and SHELL from the environment (unset or not UTF-8: absent).
ProbeSettings probe_settings_from_environment();

// Calls `try_probe` with each probe's argument vector in order (`CLI_SEARCH_LOCATIONS`) until
// it answers true. Paths are tested for existence just before their probe.
void for_each_probe(const ProbeSettings& settings,
                    const std::function<bool(const std::vector<std::string>&)>& try_probe);

// The last word of the output, without leading "v"s; nothing for an empty output.
std::optional<std::string> parse_cli_version(std::string_view output);

// `installed` true, with the comparison against MINIMUM_CLI_VERSION.
CliStatus make_cli_status(std::optional<std::string> version);

CliStatus detect_openspec_cli(const ProbeSettings& settings);
CliStatus detect_openspec_cli();

}  // namespace veltrix::commands::project
