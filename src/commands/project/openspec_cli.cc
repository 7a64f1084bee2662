#include "commands/project/openspec_cli.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "util/fs.h"
#include "util/json.h"
#include "util/log.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Entries of a folder in the order the listing gives; nothing when it cannot be listed.
std::vector<std::string> list_entries(const std::string& path) {
  auto names = fs::list_dir(path);
  return names.ok() ? std::move(*names) : std::vector<std::string>{};
}

// Node versions under a version manager's folder: run that version's node on its openspec.
bool probe_node_versions(const std::string& versions, std::string_view bin_inside,
                         const std::function<bool(const std::vector<std::string>&)>& try_probe) {
  if (!fs::exists(versions)) return false;
  for (const auto& entry : list_entries(versions)) {
    std::string bin = fs::join(fs::join(versions, entry), bin_inside);
    std::string tool = fs::join(bin, "openspec");
    std::string node = fs::join(bin, "node");
    if (fs::exists(tool) && fs::exists(node) && try_probe({node, tool, "--version"})) return true;
  }
  return false;
}

// Leading "+" allowed, nothing else but decimal digits, and it must fit 32 bits.
std::optional<uint32_t> version_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return n;
}

}  // namespace

json::Json CliStatus::to_json() const {
  json::Json j = json::Json::object();
  j["installed"] = installed;
  j["version"] = version ? json::Json(*version) : json::Json(nullptr);
  j["meets_minimum"] = meets_minimum;
  j["minimum_version"] = minimum_version;
  return j;
}

ProbeSettings probe_settings_from_environment() {
  ProbeSettings s;
  s.home = env_text("HOME").value_or("");
  s.shell = env_text("SHELL");
  return s;
}

void for_each_probe(const ProbeSettings& settings,
                    const std::function<bool(const std::vector<std::string>&)>& try_probe) {
  if (try_probe({"openspec", "--version"})) return;
  std::vector<std::string> fixed = settings.system_paths;
  // Without a home folder these would name paths relative to the current folder: skipped.
  if (!settings.home.empty())
    for (const char* rel :
         {".npm-global/bin/openspec", "Library/pnpm/openspec", ".local/share/pnpm/openspec", ".volta/bin/openspec"})
      fixed.push_back(fs::join(settings.home, rel));
  for (const auto& path : fixed)
    if (fs::exists(path) && try_probe({path, "--version"})) return;
  if (!settings.home.empty()) {
    if (probe_node_versions(fs::join(settings.home, ".nvm/versions/node"), "bin", try_probe)) return;
    if (probe_node_versions(fs::join(settings.home, ".fnm/node-versions"), "installation/bin", try_probe)) return;
  }
  std::vector<std::string> shells;
  if (settings.shell) shells.push_back(*settings.shell);
  shells.insert(shells.end(), settings.fallback_shells.begin(), settings.fallback_shells.end());
  // The shell gets one fixed command line; nothing of ours is ever put into it.
  for (const auto& shell : shells)
    if (try_probe({shell, "-lc", "openspec --version"})) return;
}

std::optional<std::string> parse_cli_version(std::string_view output) {
  std::string decoded = text::lossy_utf8(output);
  std::string_view s = text::trim(decoded);
  if (s.empty()) return std::nullopt;
  // The last word: back from the end to the first white space.
  size_t i = s.size();
  while (i > 0) {
    size_t start = i - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t at = start;
    if (text::is_white_space(text::decode_utf8(s, at))) break;
    i = start;
  }
  std::string_view word = s.substr(i);
  while (word.starts_with('v')) word.remove_prefix(1);
  return std::string(word);
}

CliStatus make_cli_status(std::optional<std::string> version) {
  CliStatus status;
  status.installed = true;
  if (version) {
    std::vector<uint32_t> parts;
    std::string_view rest = *version;
    for (;;) {
      size_t dot = rest.find('.');
      if (auto n = version_number(rest.substr(0, dot))) parts.push_back(*n);
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    constexpr std::array<uint32_t, 3> minimum = {1, 0, 0};
    bool meets = true;
    for (size_t k = 0; k < minimum.size(); ++k) {
      uint32_t have = k < parts.size() ? parts[k] : 0;
      if (have != minimum[k]) {
        meets = have > minimum[k];
        break;
      }
    }
    status.meets_minimum = meets;
  }
  status.version = std::move(version);
  return status;
}

CliStatus detect_openspec_cli(const ProbeSettings& settings) {
  std::optional<CliStatus> found;
  for_each_probe(settings, [&](const std::vector<std::string>& argv) {
    process::Options options;
    options.time_limit = settings.time_limit;
    // Not in our working folder, which may be a project: a login shell's PATH can hold relative
    // entries of the user's, and they must not lead into a project's node_modules/.bin.
    options.cwd = text::starts_with(settings.home, "/") ? settings.home : "/";
    auto run = process::run(argv, options);
    if (!run.ok() || run->timed_out || !run->success()) {
      if (run.ok() && run->timed_out) log::warn("[detect_openspec_cli] {} gave no answer in time", argv[0]);
      return false;
    }
    found = make_cli_status(parse_cli_version(run->out));
    return true;
  });
  return found.value_or(CliStatus{});
}

CliStatus detect_openspec_cli() { return detect_openspec_cli(probe_settings_from_environment()); }

}  // namespace veltrix::commands::project
