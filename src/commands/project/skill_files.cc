#include "commands/project/skill_files.h"

#include <string_view>

#include "commands/project/agent_registry.h"
#include "commands/project/confine.h"
#include "templates/skills_frontmatter.h"
#include "templates/skills_templates.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

namespace sf = templates::skills_frontmatter;

struct SkillAgent {
  std::string_view id;
  std::string_view folder;  // the skills folder
  bool folder_per_skill;    // claude: <folder>/openspec-<skill>/SKILL.md
  std::string (*front_matter)(std::string_view skill);
};

constexpr SkillAgent kSkillAgents[] = {
    {"claude", ".claude/skills", true, sf::claude},         {"cursor", ".cursor/skills", false, sf::cursor},
    {"windsurf", ".windsurf/skills", false, sf::windsurf},  {"continue", ".continue/skills", false, sf::plain},
    {"github-copilot", ".github/skills", false, sf::plain}, {"cline", ".clinerules/skills", false, sf::cline},
    {"roocode", ".roo/skills", false, sf::cline},
};

}  // namespace

std::vector<std::string_view> skill_folders() {
  std::vector<std::string_view> folders;
  for (const auto& a : kSkillAgents) folders.push_back(a.folder);
  return folders;
}

Status generate_skill_files(const std::string& project_path, const std::string& id) {
  const std::string wanted = lower_id(id);
  const SkillAgent* agent = nullptr;
  for (const auto& a : kSkillAgents)
    if (a.id == wanted) agent = &a;
  if (!agent) return ok_status();

  const std::string skills = fs::join(project_path, agent->folder);
  for (std::string_view skill : sf::opsx_skills()) {
    std::string name = "openspec-" + std::string(skill);
    std::string dir = agent->folder_per_skill ? fs::join(skills, name) : skills;
    std::string file = agent->folder_per_skill ? fs::join(dir, "SKILL.md") : fs::join(dir, name + ".md");
    VELTRIX_TRY(confine::create_dirs(project_path, dir));
    std::string content(text::trim(agent->front_matter(skill)));
    content += "\n\n";
    content += text::trim(templates::skills_templates::get_skill_body(skill));
    content += '\n';
    VELTRIX_TRY(confine::write(project_path, file, content));
  }
  return ok_status();
}

}  // namespace veltrix::commands::project
