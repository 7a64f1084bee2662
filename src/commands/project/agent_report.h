// What an agent command left as it was, for the page to name: files this app did not write
// (another program's or the user's, never overwritten or removed), agents whose skills the
// outside openspec tool keeps, and after a removal the tool's files that stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.h"

namespace veltrix::commands::project {

// The answer's code when a removed agent still has the outside tool's files.
inline constexpr std::string_view kInstalledByOpenspec = "installed_by_openspec";

struct OutsideFilesLeft {
  std::string agent;
  std::vector<std::string> files;  // relative to the project
};

// Gathered while a command runs; each command answers the part it can fill.
struct AgentFilesReport {
  // Relative to the project; a file in the home folder begins with "~/". Each path once.
  std::vector<std::string> kept;
  // Agent ids whose skills were left to the outside tool: none of this app's were written.
  std::vector<std::string> openspec_skills;
  std::vector<OutsideFilesLeft> openspec_files;

  void keep(std::string path);
  void skills_left_to_openspec(const std::string& agent);
};

// add_agents: {"kept"}.
struct AgentsAdded {
  std::vector<std::string> kept;
  json::Json to_json() const;
};

// remove_agents: {"code": "installed_by_openspec" when the tool's files stay, else null,
// "kept", "openspec_files": [{"agent", "files"}]}.
struct AgentsRemoved {
  std::vector<std::string> kept;
  std::vector<OutsideFilesLeft> openspec_files;
  json::Json to_json() const;
};

// init_openspec, migrate_to_opsx, refresh_openspec_skills: {"kept", "openspec_skills"}.
struct SkillsSetUp {
  std::vector<std::string> kept;
  std::vector<std::string> openspec_skills;
  json::Json to_json() const;
};

}  // namespace veltrix::commands::project
