// Writing one agent's three OpenSpec command files (proposal, apply, archive) in the format
// that agent reads, and its root instruction file when it has one.
#pragma once

#include <string>
#include <vector>

#include "commands/project/agent_registry.h"
#include "commands/project/agent_report.h"
#include "util/result.h"

namespace veltrix::commands::project {

// The id is lower-cased first; an id of no agent writes nothing and succeeds, as does codex
// without a home folder. Stops at the first failing file operation with its error text; the
// files written before stay. A command file that is there and is not this app's is kept as it
// is and named in `report`, as is a root instruction file with a lone marker; a root file
// otherwise gets this app's text between the markers only.
Status generate_tool_files(const std::string& project_path, const std::string& id, AgentFilesReport* report = nullptr);

// The three command files this app writes for an agent, relative to its base folder (the
// project, or the home folder for codex), with their bytes. The texts are unchanged since they
// were first written, so these are every form of them this app has written.
std::vector<OwnFile> own_command_files(const AgentFiles& agent);

// Whether the file at `path` holds exactly `content` (a link is read through).
bool holds_exactly(const std::string& path, std::string_view content);

// How a kept file is named to the user: relative to the project, or "~/..." in the home folder.
std::string shown_path(const AgentFiles& agent, std::string_view rel);

}  // namespace veltrix::commands::project
