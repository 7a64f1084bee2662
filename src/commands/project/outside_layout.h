// Where the outside openspec tool (1.x) writes each agent's files, so that this app can tell an
// agent set up by that tool and leave its files to it. Taken from running `openspec init
// --tools <id>` of the tool's 1.13.2 for every agent (docs/agents.md), together with the earlier
// 1.x places that tool still treats as its own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::commands::project {

struct OutsideLayout {
  std::string_view id;  // the registry's id (the tool names windsurf "devin")
  // Folders of skills, each skill in "<folder>/<skill name>/SKILL.md"; the current one first.
  std::span<const std::string_view> skill_dirs;
  // Command files; "{id}" stands for a workflow id. The current pattern first.
  std::span<const std::string_view> command_patterns;
  // Set for a skills folder that several agents share (".agents/skills"): its skills are this
  // agent's only while the tool's owner marker there names this value.
  std::string_view shared_owner;
};

// The tool's twelve skill folder names and twelve workflow ids.
std::span<const std::string_view> outside_skill_names();
std::span<const std::string_view> outside_workflow_ids();

// The row for an exact id, or null.
const OutsideLayout* find_outside_layout(std::string_view id);

// The tool's files for the agent that exist in the project, relative to it, in table order. A
// file that is byte for byte what this app writes at that place (Claude's "openspec-explore"
// skill folder is a name both use) is this app's and not among them.
std::vector<std::string> outside_files(const std::string& project_path, std::string_view id);

// Only the skills of those: whether the tool keeps this agent's skills.
bool outside_skills_present(const std::string& project_path, std::string_view id);

}  // namespace veltrix::commands::project
