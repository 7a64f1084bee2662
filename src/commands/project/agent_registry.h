// The fixed registry of the 21 AI coding agents, the per-agent layout of their command files
// and root instruction files, and the test whether an agent is set up in a project.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/fs_path.h"
#include "util/json_fwd.h"

namespace veltrix::commands::project {

struct AgentRow {
  std::string_view id;
  std::string_view name;
  std::string_view description;
};

// `AGENT_REGISTRY`, in its fixed order; the first seven rows are the recommended agents.
std::span<const AgentRow> agent_registry();

struct AgentInfo {
  std::string id;
  std::string name;
  std::string description;
  bool installed = false;
  bool recommended = false;
  bool global = false;       // true for codex, whose files live in the home folder
  bool by_veltrix = false;   // this app's layout: the root instruction file or the proposal command file
  bool by_openspec = false;  // the outside tool's 1.x layout (outside_layout.h)
  json::Json to_json() const;
};

// How an agent's three command files are laid out.
enum class Layout { standard, arguments, markers_only, toml };

// How `remove_agents` takes an agent's command files away.
enum class Removal { none, folder, files };

using FrontMatter = std::string (*)(std::string_view cmd);

struct AgentFiles {
  std::string_view id;
  std::string_view root_file;  // empty when the agent has none
  const std::string_view* root_text = nullptr;
  std::string_view command_dir;  // relative to the project, or to the home folder when in_home
  bool in_home = false;
  std::string_view file_prefix;  // a command file is named prefix + command + suffix
  std::string_view file_suffix;
  FrontMatter front_matter = nullptr;  // null for markers_only and toml
  Layout layout = Layout::standard;
  Removal removal = Removal::files;

  std::string file_name(std::string_view cmd) const;
};

// A file this app writes, with the bytes it writes there.
struct OwnFile {
  std::string path;  // relative to the project, or to the home folder for an agent kept there
  std::string content;
};

// The row for an exact id (no case folding), or null.
const AgentFiles* find_agent_files(std::string_view id);

// Ids are lower-cased before files are generated. Only ASCII letters and U+212A KELVIN SIGN
// lower-case to ASCII, so mapping those is the whole of Unicode lower-casing as far as a match
// against the (ASCII) table goes; other characters are kept and can never match.
std::string lower_id(std::string_view id);

// Installed in this app's layout (the root instruction file, or failing that the proposal
// command file, exists) or in the outside tool's (any of its files for the agent).
bool is_agent_installed(const std::string& project_path, std::string_view id);
bool is_installed_by_veltrix(const std::string& project_path, std::string_view id);

std::vector<AgentInfo> list_installed_agents(const FsPath& project_path);

}  // namespace veltrix::commands::project
