/*
 * Tells which of the outside openspec tool's files for an agent exist in a project, so that those
 * files can be left to that tool. A fixed table gives each agent id the tool's skill folders and
 * command-file patterns. A Finder, built for one project and one agent, walks every candidate
 * path, keeps each one that exists, and drops any whose bytes equal what this app itself writes at
 * that place. A shared skills folder counts for an agent only while the tool's owner marker in it
 * names that agent.
 */
#include "commands/project/outside_layout.h"

#include "commands/project/agent_registry.h"
#include "commands/project/skill_files.h"
#include "commands/project/tool_files.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

// The skill folder names the tool writes, each looked for as "<skills folder>/<name>/SKILL.md".
// There are twelve, in the same order as the workflow ids below.
constexpr std::string_view kSkillNames[] = {
    "openspec-explore",       "openspec-new-change",     "openspec-continue-change",
    "openspec-apply-change",  "openspec-update-change",  "openspec-ff-change",
    "openspec-sync-specs",    "openspec-archive-change", "openspec-bulk-archive-change",
    "openspec-verify-change", "openspec-onboard",        "openspec-propose",
};

// Each id replaces "{id}" in a command pattern, so one pattern gives twelve candidate files.
constexpr std::string_view kWorkflowIds[] = {"explore", "new",     "continue",     "apply",  "update",  "ff",
                                             "sync",    "archive", "bulk-archive", "verify", "onboard", "propose"};

// The marker the tool leaves in a shared skills folder, naming the agent it wrote them for.
constexpr std::string_view kOwnerMarker = ".openspec-target";

// Each agent's arrays list the current place first, then the earlier ones. skills_belong_to
// depends on that order, because only front() is treated as shared.
constexpr std::string_view kAntigravitySkills[] = {".agents/skills", ".agent/skills"};
constexpr std::string_view kAntigravityCommands[] = {".agents/workflows/opsx-{id}.md", ".agent/workflows/opsx-{id}.md"};
constexpr std::string_view kClaudeSkills[] = {".claude/skills"};
constexpr std::string_view kClaudeCommands[] = {".claude/commands/opsx/{id}.md"};
// ".agents/skills" is also the antigravity row's current folder, which is why both rows carry a
// shared_owner and the marker decides between them.
constexpr std::string_view kCodexSkills[] = {".agents/skills", ".codex/skills"};
constexpr std::string_view kCursorSkills[] = {".cursor/skills"};
constexpr std::string_view kCursorCommands[] = {".cursor/commands/opsx-{id}.md"};
constexpr std::string_view kGeminiSkills[] = {".gemini/skills"};
constexpr std::string_view kGeminiCommands[] = {".gemini/commands/opsx/{id}.toml"};
constexpr std::string_view kCopilotSkills[] = {".github/skills"};
constexpr std::string_view kCopilotCommands[] = {".github/prompts/opsx-{id}.prompt.md"};
constexpr std::string_view kOpencodeSkills[] = {".opencode/skills"};
constexpr std::string_view kOpencodeCommands[] = {".opencode/commands/opsx-{id}.md", ".opencode/command/opsx-{id}.md"};
constexpr std::string_view kAmazonQSkills[] = {".amazonq/skills"};
constexpr std::string_view kAmazonQCommands[] = {".amazonq/prompts/opsx-{id}.md"};
constexpr std::string_view kAuggieSkills[] = {".augment/skills"};
constexpr std::string_view kAuggieCommands[] = {".augment/commands/opsx-{id}.md"};
constexpr std::string_view kClineSkills[] = {".cline/skills"};
constexpr std::string_view kClineCommands[] = {".clinerules/workflows/opsx-{id}.md"};
constexpr std::string_view kCodebuddySkills[] = {".codebuddy/skills"};
constexpr std::string_view kCodebuddyCommands[] = {".codebuddy/commands/opsx/{id}.md"};
constexpr std::string_view kContinueSkills[] = {".continue/skills"};
constexpr std::string_view kContinueCommands[] = {".continue/prompts/opsx-{id}.prompt"};
constexpr std::string_view kCostrictSkills[] = {".cospec/skills"};
constexpr std::string_view kCostrictCommands[] = {".cospec/openspec/commands/opsx-{id}.md"};
constexpr std::string_view kCrushSkills[] = {".crush/skills"};
constexpr std::string_view kCrushCommands[] = {".crush/commands/opsx/{id}.md"};
constexpr std::string_view kFactorySkills[] = {".factory/skills"};
constexpr std::string_view kFactoryCommands[] = {".factory/commands/opsx-{id}.md"};
constexpr std::string_view kIflowSkills[] = {".iflow/skills"};
constexpr std::string_view kIflowCommands[] = {".iflow/commands/opsx-{id}.md"};
constexpr std::string_view kKilocodeSkills[] = {".kilocode/skills"};
constexpr std::string_view kKilocodeCommands[] = {".kilo/command/opsx-{id}.md", ".kilocode/workflows/opsx-{id}.md"};
constexpr std::string_view kQoderSkills[] = {".qoder/skills"};
constexpr std::string_view kQoderCommands[] = {".qoder/commands/opsx/{id}.md"};
constexpr std::string_view kQwenSkills[] = {".qwen/skills"};
constexpr std::string_view kQwenCommands[] = {".qwen/commands/opsx-{id}.md", ".qwen/commands/opsx-{id}.toml"};
constexpr std::string_view kRoocodeSkills[] = {".roo/skills"};
constexpr std::string_view kRoocodeCommands[] = {".roo/commands/opsx-{id}.md"};
// Windsurf became Devin Desktop in the tool, which moved its folder from .windsurf to .devin.
constexpr std::string_view kWindsurfSkills[] = {".devin/skills", ".windsurf/skills"};
constexpr std::string_view kWindsurfCommands[] = {".devin/workflows/opsx-{id}.md", ".windsurf/workflows/opsx-{id}.md"};

// One row per agent id that the tool knows, searched linearly by find_outside_layout. An id
// missing from here has no outside files. The codex row has no command patterns, so commands()
// finds nothing for it.
const OutsideLayout kLayouts[] = {
    {"antigravity", kAntigravitySkills, kAntigravityCommands, "antigravity"},
    {"claude", kClaudeSkills, kClaudeCommands, ""},
    {"codex", kCodexSkills, {}, "codex"},  // skills only
    {"cursor", kCursorSkills, kCursorCommands, ""},
    {"gemini", kGeminiSkills, kGeminiCommands, ""},
    {"github-copilot", kCopilotSkills, kCopilotCommands, ""},
    {"opencode", kOpencodeSkills, kOpencodeCommands, ""},
    {"amazon-q", kAmazonQSkills, kAmazonQCommands, ""},
    {"auggie", kAuggieSkills, kAuggieCommands, ""},
    {"cline", kClineSkills, kClineCommands, ""},
    {"codebuddy", kCodebuddySkills, kCodebuddyCommands, ""},
    {"continue", kContinueSkills, kContinueCommands, ""},
    {"costrict", kCostrictSkills, kCostrictCommands, ""},
    {"crush", kCrushSkills, kCrushCommands, ""},
    {"factory", kFactorySkills, kFactoryCommands, ""},
    {"iflow", kIflowSkills, kIflowCommands, ""},
    {"kilocode", kKilocodeSkills, kKilocodeCommands, ""},
    {"qoder", kQoderSkills, kQoderCommands, ""},
    {"qwen", kQwenSkills, kQwenCommands, ""},
    {"roocode", kRoocodeSkills, kRoocodeCommands, ""},
    {"windsurf", kWindsurfSkills, kWindsurfCommands, ""},
};

// A shared folder's skills belong to the agent its marker names; only the current folder is
// shared (the earlier ones were each agent's own).
bool skills_belong_to(const std::string& project_path, const OutsideLayout& layout, std::string_view dir) {
  // The marker is read only for the current folder of a row that has a shared owner. Every other
  // folder belongs to its row unconditionally.
  if (layout.shared_owner.empty() || dir != layout.skill_dirs.front()) return true;
  auto marker = fs::read_text(fs::join(fs::join(project_path, dir), kOwnerMarker));
  // The marker's text is trimmed before it is compared, so a marker holding "codex\n" matches the
  // codex row and not the antigravity row. A missing or unreadable marker gives false, and then
  // the shared folder's skills count for neither agent.
  return marker.ok() && text::trim(*marker) == layout.shared_owner;
}

// Collects, for one project and one agent, the outside-tool paths that exist, minus this app's own
// files. Call skills() and/or commands() first, then take().
class Finder {
 public:
  // project_ keeps a reference to project_path, so the Finder must not outlive the caller's
  // string.
  Finder(const std::string& project_path, std::string_view id) : project_(project_path) {
    own_ = own_skill_files(std::string(id));
    // Command files are added to the own list only for an agent whose files are not in the home
    // folder, so that their paths are relative to the project like the candidates they are
    // compared with.
    if (const AgentFiles* agent = find_agent_files(id); agent && !agent->in_home)
      for (auto& f : own_command_files(*agent)) own_.push_back(std::move(f));
  }

  void look(std::string rel) {
    const std::string full = fs::join(project_, rel);
    // A path that does not exist, or that holds exactly this app's own bytes, is skipped.
    // Everything else is reported as the outside tool's.
    if (!fs::exists(full) || is_own(rel, full)) return;
    found_.push_back(std::move(rel));
  }

  void skills(const OutsideLayout& layout) {
    for (std::string_view dir : layout.skill_dirs) {
      if (!skills_belong_to(project_, layout, dir)) continue;
      size_t before = found_.size();
      // For example, the cursor row checks ".cursor/skills/openspec-explore/SKILL.md" and the
      // eleven other skill names.
      for (std::string_view name : kSkillNames) look(fs::join(fs::join(dir, name), "SKILL.md"));
      // The marker file is itself reported as the tool's, but only when that folder gave at least
      // one skill.
      if (!layout.shared_owner.empty() && found_.size() > before) look(fs::join(dir, kOwnerMarker));
    }
  }

  void commands(const OutsideLayout& layout) {
    // For example, ".cursor/commands/opsx-{id}.md" with "ff" gives ".cursor/commands/opsx-ff.md".
    // A row with two patterns tries 24 paths.
    for (std::string_view pattern : layout.command_patterns)
      for (std::string_view wid : kWorkflowIds) look(text::replace_all(pattern, "{id}", wid));
  }

  std::vector<std::string> take() { return std::move(found_); }

 private:
  // Only the first own entry with the same relative path decides. If the file cannot be read, or
  // its bytes differ in any way, it is not this app's and stays reported.
  bool is_own(const std::string& rel, const std::string& full) const {
    for (const auto& f : own_) {
      if (f.path != rel) continue;
      auto bytes = fs::read_bytes(full);
      return bytes.ok() && *bytes == f.content;
    }
    return false;
  }

  // A reference, not a copy (see the constructor).
  const std::string& project_;
  std::vector<OwnFile> own_;
  std::vector<std::string> found_;
};

}  // namespace

std::span<const std::string_view> outside_skill_names() { return kSkillNames; }
std::span<const std::string_view> outside_workflow_ids() { return kWorkflowIds; }

// Exact, case-sensitive match on the id. The pointer refers to the static table and stays valid
// for the life of the program.
const OutsideLayout* find_outside_layout(std::string_view id) {
  for (const auto& row : kLayouts)
    if (row.id == id) return &row;
  return nullptr;
}

// Skill paths come first, then command paths, each in table order. An unknown id gives an empty
// list.
std::vector<std::string> outside_files(const std::string& project_path, std::string_view id) {
  const OutsideLayout* layout = find_outside_layout(id);
  if (!layout) return {};
  Finder finder(project_path, id);
  finder.skills(*layout);
  finder.commands(*layout);
  return finder.take();
}

// Command files are ignored here, so an agent whose only outside files are commands answers false.
bool outside_skills_present(const std::string& project_path, std::string_view id) {
  const OutsideLayout* layout = find_outside_layout(id);
  if (!layout) return false;
  Finder finder(project_path, id);
  finder.skills(*layout);
  return !finder.take().empty();
}

}  // namespace veltrix::commands::project
