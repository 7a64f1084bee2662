#include "commands/project/openspec_setup.h"

#include <unistd.h>

#include <algorithm>

#include "commands/project/agent_management.h"
#include "commands/project/agent_registry.h"
#include "commands/project/config_context.h"
#include "commands/project/confine.h"
#include "commands/project/managed_block.h"
#include "commands/project/outside_layout.h"
#include "commands/project/skill_files.h"
#include "commands/project/tool_files.h"
#include "commands/project/veltrix_dir.h"
#include "templates/openspec_texts.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

std::string openspec_dir(const std::string& project_path) { return fs::join(project_path, "openspec"); }

// Puts the OPSX block in place of the managed block of CLAUDE.md and AGENTS.md. A file without
// a block, or one that is not UTF-8 text, is left alone; a failed write is ignored.
void refresh_managed_blocks(const std::string& project_path, bool only_if_mentions_agents_md) {
  for (const char* name : {"CLAUDE.md", "AGENTS.md"}) {
    const std::string path = fs::join(project_path, name);
    if (!fs::exists(path)) continue;
    auto current = fs::read_text(path);
    if (!current.ok()) continue;
    if (only_if_mentions_agents_md && current->find("openspec/AGENTS.md") == std::string::npos) continue;
    auto block = find_managed_block(*current);
    if (!block) continue;
    std::string wanted = replace_managed_block(*current, *block, templates::OPSX_MANAGED_BLOCK);
    if (wanted == *current) continue;
    auto written = confine::write(project_path, path, wanted);
    if (!written.ok()) log::warn("[openspec_setup] {} not updated: {}", name, written.error());
  }
}

Status generate_skills_for(const std::string& project_path, const std::vector<std::string>& tools,
                           AgentFilesReport& report) {
  for (const auto& id : tools) VELTRIX_TRY(generate_skill_files(project_path, id, &report));
  return ok_status();
}

// An older project's project.md becomes the context when config.yaml has none yet.
void carry_over_project_md(const std::string& project_path) {
  const std::string legacy = fs::join(openspec_dir(project_path), "project.md");
  if (!fs::exists(legacy)) return;
  auto content = fs::read_text(legacy);
  if (!content.ok()) return;
  std::string trimmed(text::trim(*content));
  if (trimmed.empty()) {
    (void)confine::unlink(project_path, legacy);
    return;
  }
  // With no context entry yet, reading moves project.md over itself and answers its text.
  auto context = read_config_context(project_path);
  bool empty = !context.ok() || context->empty();
  if (!empty) return;
  if (write_config_context(project_path, trimmed).ok()) (void)confine::unlink(project_path, legacy);
}

SkillsSetUp set_up(AgentFilesReport&& report) {
  return SkillsSetUp{std::move(report.kept), std::move(report.openspec_skills)};
}

}  // namespace

Result<SkillsSetUp> init_openspec(const FsPath& project_path, const std::vector<std::string>& tools) {
  const std::string openspec = openspec_dir(project_path);
  if (fs::exists(openspec)) return make_error("OpenSpec directory already exists");
  VELTRIX_TRY(confine::create_dirs(project_path, fs::join(openspec, "specs")));
  VELTRIX_TRY(confine::create_dirs(project_path, fs::join(openspec, "changes/archive")));
  VELTRIX_TRY(confine::write(project_path, fs::join(openspec, "config.yaml"), templates::CONFIG_YAML_TEMPLATE));
  AgentFilesReport report;
  for (const auto& id : tools) {
    VELTRIX_TRY(generate_tool_files(project_path, id, &report));
    VELTRIX_TRY(generate_skill_files(project_path, id, &report));
  }
  VELTRIX_TRY(ensure_veltrix_in_gitignore(project_path));
  return set_up(std::move(report));
}

bool detect_legacy_openspec(const FsPath& project_path) {
  if (!fs::exists(openspec_dir(project_path))) return false;
  auto agents = agent_registry();
  // The outside tool's current layout is what an upgrade would lead to.
  if (std::any_of(agents.begin(), agents.end(),
                  [&](const AgentRow& a) { return !outside_files(project_path, a.id).empty(); }))
    return false;
  for (std::string_view folder : skill_folders()) {
    auto names = fs::list_dir(fs::join(project_path, std::string(folder)));
    if (!names.ok()) continue;
    if (std::any_of(names->begin(), names->end(),
                    [](const std::string& n) { return text::starts_with(n, "openspec-"); }))
      return false;
  }
  // With config.yaml written and no agent to write skills for, an upgrade would change nothing.
  if (fs::exists(fs::join(openspec_dir(project_path), "config.yaml")))
    return std::any_of(agents.begin(), agents.end(),
                       [&](const AgentRow& a) { return is_installed_by_veltrix(project_path, a.id); });
  return true;
}

Result<SkillsSetUp> migrate_to_opsx(const FsPath& project_path, const std::vector<std::string>& tools) {
  const std::string config = fs::join(openspec_dir(project_path), "config.yaml");
  if (!fs::exists(config)) VELTRIX_TRY(confine::write(project_path, config, templates::CONFIG_YAML_TEMPLATE));
  AgentFilesReport report;
  VELTRIX_TRY(generate_skills_for(project_path, tools, report));
  // The older Claude commands; clean-up, so failures do not count. Only this app's own go: the
  // older tool wrote files of the same names, and those are its user's.
  (void)remove_own_command_files(project_path, *find_agent_files("claude"), report);
  // The older tool's instructions, which this app never wrote.
  const std::string agents_md = fs::join(openspec_dir(project_path), "AGENTS.md");
  if (fs::lexists(agents_md)) report.keep("openspec/AGENTS.md");
  refresh_managed_blocks(project_path, /*only_if_mentions_agents_md=*/true);
  return set_up(std::move(report));
}

Result<SkillsSetUp> refresh_openspec_skills(const FsPath& project_path, const std::vector<std::string>& tools) {
  carry_over_project_md(project_path);
  AgentFilesReport report;
  VELTRIX_TRY(generate_skills_for(project_path, tools, report));
  refresh_managed_blocks(project_path, /*only_if_mentions_agents_md=*/false);
  return set_up(std::move(report));
}

}  // namespace veltrix::commands::project
