/*
 * Builds and writes the OPSX skill files for the agents in kSkillAgents. own_skill_files composes
 * each file from the agent's front matter and the shared skill body. generate_skill_files writes
 * those files under the project through confine, after first giving way to an outside skill set.
 * Files already present are never overwritten; the ones that differ from this app's bytes, or that
 * are links, are reported as kept.
 */
#include "commands/project/skill_files.h"

#include <string_view>

#include "commands/project/agent_registry.h"
#include "commands/project/confine.h"
#include "commands/project/outside_layout.h"
#include "commands/project/tool_files.h"
#include "templates/skills_frontmatter.h"
#include "templates/skills_templates.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

namespace sf = templates::skills_frontmatter;

// front_matter is a plain function pointer, so several agents can share one, as cline and roocode
// do.
struct SkillAgent {
  std::string_view id;
  std::string_view folder;  // the skills folder
  bool folder_per_skill;    // claude: <folder>/openspec-<skill>/SKILL.md
  std::string (*front_matter)(std::string_view skill);
};

// skill_folders reads this same table, so adding an agent here also adds its folder there.
constexpr SkillAgent kSkillAgents[] = {
    {"claude", ".claude/skills", true, sf::claude},         {"cursor", ".cursor/skills", false, sf::cursor},
    {"windsurf", ".windsurf/skills", false, sf::windsurf},  {"continue", ".continue/skills", false, sf::plain},
    {"github-copilot", ".github/skills", false, sf::plain}, {"cline", ".clinerules/skills", false, sf::cline},
    {"roocode", ".roo/skills", false, sf::cline},
};

const SkillAgent* find_skill_agent(std::string_view id) {
  // The comparison is exact; callers lower-case the id before the lookup.
  for (const auto& a : kSkillAgents)
    if (a.id == id) return &a;
  return nullptr;
}

}  // namespace

std::vector<std::string_view> skill_folders() {
  std::vector<std::string_view> folders;
  for (const auto& a : kSkillAgents) folders.push_back(a.folder);
  return folders;
}

std::vector<OwnFile> own_skill_files(const std::string& id) {
  const SkillAgent* agent = find_skill_agent(lower_id(id));
  if (!agent) return {};
  std::vector<OwnFile> files;
  for (std::string_view skill : sf::opsx_skills()) {
    std::string name = "openspec-" + std::string(skill);
    // For skill "s", claude gets ".claude/skills/openspec-s/SKILL.md" and cursor gets
    // ".cursor/skills/openspec-s.md".
    std::string file = agent->folder_per_skill ? fs::join(fs::join(agent->folder, name), "SKILL.md")
                                               : fs::join(agent->folder, name + ".md");
    // The file is the trimmed front matter, one blank line, the trimmed body and a single final
    // line feed. This byte layout is what holds_exactly compares against.
    std::string content(text::trim(agent->front_matter(skill)));
    content += "\n\n";
    content += text::trim(templates::skills_templates::get_skill_body(skill));
    content += '\n';
    files.push_back({std::move(file), std::move(content)});
  }
  return files;
}

Status generate_skill_files(const std::string& project_path, const std::string& id, AgentFilesReport* report) {
  AgentFilesReport unused;
  // A null report is allowed; entries go into a local report that is thrown away.
  if (!report) report = &unused;
  const SkillAgent* agent = find_skill_agent(lower_id(id));
  if (!agent) return ok_status();
  // Two skill sets side by side would each be offered to the agent, and each tool would undo
  // the other's: the tool's set, where it is there, is the one kept up to date.
  if (outside_skills_present(project_path, agent->id)) {
    report->skills_left_to_openspec(std::string(agent->id));
    return ok_status();
  }
  for (const auto& file : own_skill_files(std::string(agent->id))) {
    const std::string path = fs::join(project_path, file.path);
    // Folders are created even for files that already exist, so a failure here stops the run
    // before the existence check.
    VELTRIX_TRY(confine::create_dirs(project_path, fs::parent(path)));
    // lexists also sees a dangling link, which is never written through. An existing file holding
    // exactly this app's bytes is left without being reported.
    if (fs::lexists(path)) {
      if (!holds_exactly(path, file.content) || fs::is_link(path)) report->keep(file.path);
      continue;
    }
    VELTRIX_TRY(confine::write(project_path, path, file.content));
  }
  return ok_status();
}

}  // namespace veltrix::commands::project
