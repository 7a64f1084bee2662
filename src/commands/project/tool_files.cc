#include "commands/project/tool_files.h"

#include "commands/project/agent_registry.h"
#include "commands/project/confine.h"
#include "commands/project/managed_block.h"
#include "templates/openspec_texts.h"
#include "templates/slash_commands.h"
#include "templates/slash_frontmatter.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

using templates::OPENSPEC_END_MARKER;
using templates::OPENSPEC_START_MARKER;

std::string wrapped_body(std::string_view body) {
  std::string out(OPENSPEC_START_MARKER);
  out += '\n';
  out += text::trim(body);
  out += '\n';
  out += OPENSPEC_END_MARKER;
  out += '\n';
  return out;
}

// The root instruction file receives the agent's text. A file of the user's own keeps every
// byte outside the managed block.
Status write_root_file(const confine::Disk& disk, const std::string& path, std::string_view text) {
  VELTRIX_TRY(disk.check(path));
  if (!fs::exists(path)) return disk.write(path, text);
  auto current = fs::read_text(path);
  if (!current.ok()) return std::move(current).take_error();
  const std::string_view block = text.substr(0, text.size() - 1);  // without its final line feed
  if (auto span = find_managed_block(*current)) return disk.write(path, replace_managed_block(*current, *span, block));
  // A lone marker means an unpaired block; adding ours would pair with it and a later write
  // would swallow the user's text between them, so such a file is left as it is.
  if (has_any_marker(*current)) return ok_status();
  return disk.write(path, append_managed_block(*current, text));
}

// The content of one command file of an agent for one command.
std::string command_file_content(const AgentFiles& agent, std::string_view cmd, std::string_view body) {
  switch (agent.layout) {
    case Layout::toml: return templates::slash_frontmatter::gemini_toml(cmd, body);
    case Layout::markers_only: return wrapped_body(body);
    case Layout::arguments: {
      std::string with_arguments(body);
      with_arguments += "\n\n$ARGUMENTS";
      return std::string(text::trim(agent.front_matter(cmd))) + "\n\n" + wrapped_body(with_arguments);
    }
    case Layout::standard: break;
  }
  return std::string(text::trim(agent.front_matter(cmd))) + "\n\n" + wrapped_body(body);
}

}  // namespace

Status generate_tool_files(const std::string& project_path, const std::string& id) {
  const AgentFiles* agent = find_agent_files(lower_id(id));
  if (!agent) return ok_status();
  std::string base = project_path;
  if (agent->in_home) {
    base = fs::home_dir();
    if (base.empty()) return ok_status();
  }
  if (!agent->root_file.empty())
    VELTRIX_TRY(
        write_root_file(confine::Disk(project_path), fs::join(project_path, agent->root_file), *agent->root_text));

  const std::string dir = fs::join(base, agent->command_dir);
  // An agent kept in the home folder is bound by it as a project's agent is by the project.
  confine::Disk disk(base);
  VELTRIX_TRY(disk.create_dirs(dir));
  for (const auto& cmd : templates::slash_commands())
    VELTRIX_TRY(
        disk.write(fs::join(dir, agent->file_name(cmd.name)), command_file_content(*agent, cmd.name, cmd.body)));
  return ok_status();
}

}  // namespace veltrix::commands::project
