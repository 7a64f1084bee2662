#include "commands/project/openspec_setup.h"

#include <unistd.h>

#include <algorithm>

#include "commands/project/agent_registry.h"
#include "commands/project/config_context.h"
#include "commands/project/confine.h"
#include "commands/project/file_removal.h"
#include "commands/project/managed_block.h"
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
    auto written =
        confine::write(project_path, path, replace_managed_block(*current, *block, templates::OPSX_MANAGED_BLOCK));
    if (!written.ok()) log::warn("[openspec_setup] {} not updated: {}", name, written.error());
  }
}

Status generate_skills_for(const std::string& project_path, const std::vector<std::string>& tools) {
  for (const auto& id : tools) VELTRIX_TRY(generate_skill_files(project_path, id));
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

}  // namespace

Status init_openspec(const FsPath& project_path, const std::vector<std::string>& tools) {
  const std::string openspec = openspec_dir(project_path);
  if (fs::exists(openspec)) return make_error("OpenSpec directory already exists");
  VELTRIX_TRY(confine::create_dirs(project_path, fs::join(openspec, "specs")));
  VELTRIX_TRY(confine::create_dirs(project_path, fs::join(openspec, "changes/archive")));
  VELTRIX_TRY(confine::write(project_path, fs::join(openspec, "config.yaml"), templates::CONFIG_YAML_TEMPLATE));
  for (const auto& id : tools) {
    VELTRIX_TRY(generate_tool_files(project_path, id));
    VELTRIX_TRY(generate_skill_files(project_path, id));
  }
  return ensure_veltrix_in_gitignore(project_path);
}

bool detect_legacy_openspec(const FsPath& project_path) {
  if (!fs::exists(openspec_dir(project_path))) return false;
  for (std::string_view folder : skill_folders()) {
    auto names = fs::list_dir(fs::join(project_path, std::string(folder)));
    if (!names.ok()) continue;
    if (std::any_of(names->begin(), names->end(),
                    [](const std::string& n) { return text::starts_with(n, "openspec-"); }))
      return false;
  }
  // With config.yaml written and no agent to write skills for, an upgrade would change nothing.
  if (fs::exists(fs::join(openspec_dir(project_path), "config.yaml"))) {
    auto agents = agent_registry();
    return std::any_of(agents.begin(), agents.end(),
                       [&](const AgentRow& a) { return is_agent_installed(project_path, a.id); });
  }
  return true;
}

Status migrate_to_opsx(const FsPath& project_path, const std::vector<std::string>& tools) {
  const std::string config = fs::join(openspec_dir(project_path), "config.yaml");
  if (!fs::exists(config)) VELTRIX_TRY(confine::write(project_path, config, templates::CONFIG_YAML_TEMPLATE));
  VELTRIX_TRY(generate_skills_for(project_path, tools));
  // The older Claude commands and instructions; clean-up, so failures do not count.
  remove_path_no_follow(project_path, fs::join(project_path, ".claude/commands/openspec"));
  (void)confine::unlink(project_path, fs::join(openspec_dir(project_path), "AGENTS.md"));
  refresh_managed_blocks(project_path, /*only_if_mentions_agents_md=*/true);
  return ok_status();
}

Status refresh_openspec_skills(const FsPath& project_path, const std::vector<std::string>& tools) {
  carry_over_project_md(project_path);
  VELTRIX_TRY(generate_skills_for(project_path, tools));
  refresh_managed_blocks(project_path, /*only_if_mentions_agents_md=*/false);
  return ok_status();
}

}  // namespace veltrix::commands::project
