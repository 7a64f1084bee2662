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
// byte outside the managed block. Answers whether the file was left as it is because it holds a
// lone marker.
Result<bool> write_root_file(const confine::Disk& disk, const std::string& path, std::string_view text) {
  VELTRIX_TRY(disk.check(path));
  if (!fs::exists(path)) {
    VELTRIX_TRY(disk.write(path, text));
    return false;
  }
  auto current = fs::read_text(path);
  if (!current.ok()) return std::move(current).take_error();
  const std::string_view block = text.substr(0, text.size() - 1);  // without its final line feed
  std::string wanted;
  if (auto span = find_managed_block(*current)) {
    wanted = replace_managed_block(*current, *span, block);
  } else if (has_any_marker(*current)) {
    // A lone marker means an unpaired block; adding ours would pair with it and a later write
    // would swallow the user's text between them, so such a file is left as it is.
    return true;
  } else {
    wanted = append_managed_block(*current, text);
  }
  if (wanted != *current) VELTRIX_TRY(disk.write(path, wanted));
  return false;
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

std::vector<OwnFile> own_command_files(const AgentFiles& agent) {
  std::vector<OwnFile> files;
  for (const auto& cmd : templates::slash_commands())
    files.push_back(
        {fs::join(agent.command_dir, agent.file_name(cmd.name)), command_file_content(agent, cmd.name, cmd.body)});
  return files;
}

bool holds_exactly(const std::string& path, std::string_view content) {
  auto bytes = fs::read_bytes(path);
  return bytes.ok() && *bytes == content;
}

std::string shown_path(const AgentFiles& agent, std::string_view rel) {
  return agent.in_home ? "~/" + std::string(rel) : std::string(rel);
}

Status generate_tool_files(const std::string& project_path, const std::string& id, AgentFilesReport* report) {
  AgentFilesReport unused;
  if (!report) report = &unused;
  const AgentFiles* agent = find_agent_files(lower_id(id));
  if (!agent) return ok_status();
  std::string base = project_path;
  if (agent->in_home) {
    base = fs::home_dir();
    if (base.empty()) return ok_status();
  }
  if (!agent->root_file.empty()) {
    auto lone_marker =
        write_root_file(confine::Disk(project_path), fs::join(project_path, agent->root_file), *agent->root_text);
    if (!lone_marker.ok()) return std::move(lone_marker).take_error();
    if (*lone_marker) report->keep(std::string(agent->root_file));
  }

  // An agent kept in the home folder is bound by it as a project's agent is by the project.
  confine::Disk disk(base);
  VELTRIX_TRY(disk.create_dirs(fs::join(base, agent->command_dir)));
  for (const auto& file : own_command_files(*agent)) {
    const std::string path = fs::join(base, file.path);
    if (fs::lexists(path)) {
      // Ours as it stands needs no write; anything else is another program's or the user's.
      if (!holds_exactly(path, file.content) || fs::is_link(path)) report->keep(shown_path(*agent, file.path));
      continue;
    }
    VELTRIX_TRY(disk.write(path, file.content));
  }
  return ok_status();
}

}  // namespace veltrix::commands::project
