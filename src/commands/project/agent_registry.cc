/*
 * Holds two tables of the supported agents: display rows for the settings list and file rows
 * saying where each agent's root instruction file and command files live and how they are written
 * and removed. Lookups by id go through find_agent_files. An agent counts as installed when this
 * app's files are found, by probing the root file or the "proposal" command file, or when
 * outside_files finds the outside tool's. list_installed_agents walks the display table in order
 * to build the AgentInfo records.
 */
#include "commands/project/agent_registry.h"

#include "commands/project/outside_layout.h"
#include "templates/openspec_texts.h"
#include "templates/slash_frontmatter.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::commands::project {

namespace {

// Order is display order, and every id here has a row in kFiles in the same order.
constexpr AgentRow kRegistry[] = {
    {"antigravity", "Antigravity", "AI coding assistant"},
    {"claude", "Claude Code", "Anthropic CLI"},
    {"codex", "Codex", "OpenAI CLI"},
    {"cursor", "Cursor", "AI-first editor"},
    {"gemini", "Gemini CLI", "Google AI CLI"},
    {"github-copilot", "GitHub Copilot", "GitHub AI"},
    {"opencode", "OpenCode", "Open source AI"},
    {"amazon-q", "Amazon Q Developer", "AWS AI assistant"},
    {"auggie", "Auggie (Augment CLI)", "Augment Code CLI"},
    {"cline", "Cline", "VS Code extension"},
    {"codebuddy", "CodeBuddy Code", "CodeBuddy CLI"},
    {"continue", "Continue", "VS Code / JetBrains"},
    {"costrict", "CoStrict", "AI assistant"},
    {"crush", "Crush", "AI coding tool"},
    {"factory", "Factory Droid", "Factory AI"},
    {"iflow", "iFlow", "AI workflow tool"},
    {"kilocode", "Kilo Code", "AI coding assistant"},
    {"qoder", "Qoder (CLI)", "Qoder CLI"},
    {"qwen", "Qwen Code", "Alibaba AI"},
    {"roocode", "RooCode", "AI assistant"},
    {"windsurf", "Windsurf", "Codeium editor"},
};

// Rows 0 to 6, antigravity through opencode, are marked recommended.
constexpr size_t kRecommended = 7;

namespace fm = templates::slash_frontmatter;
using templates::CLAUDE_MD_TEXT;
using templates::CLINE_MD_TEXT;
using templates::CURSOR_RULES_TEXT;
using templates::SHORT_INSTRUCTIONS_TEXT;
using templates::WINDSURF_RULES_TEXT;

// Each row gives the id, the root file name and its text (empty and null when there is none), the
// command folder, and whether that folder lies under the home folder instead of the project. It
// also gives the file name prefix and suffix and the frontmatter (null for the toml and
// markers-only layouts). Rows that stop early use the struct's defaults for layout and removal.
// codex alone is home-based and has Removal::none, so remove_agents leaves its files.
const AgentFiles kFiles[] = {
    {"antigravity", "", nullptr, ".agent/workflows", false, "openspec-", ".md", fm::antigravity},
    {"claude", "CLAUDE.md", &CLAUDE_MD_TEXT, ".claude/commands/openspec", false, "", ".md", fm::claude,
     Layout::standard, Removal::folder},
    {"codex", "", nullptr, ".codex/prompts", true, "openspec-", ".md", fm::codex, Layout::standard, Removal::none},
    {"cursor", ".cursorrules", &CURSOR_RULES_TEXT, ".cursor/commands", false, "openspec-", ".md", fm::cursor},
    {"gemini", "", nullptr, ".gemini/commands/openspec", false, "", ".toml", nullptr, Layout::toml, Removal::folder},
    {"github-copilot", "", nullptr, ".github/prompts", false, "openspec-", ".prompt.md", fm::github_copilot},
    {"opencode", "", nullptr, ".opencode/command", false, "openspec-", ".md", fm::opencode},
    {"amazon-q", "", nullptr, ".amazonq/prompts", false, "openspec-", ".md", fm::amazon_q},
    {"auggie", "", nullptr, ".augment/commands", false, "openspec-", ".md", fm::auggie},
    {"cline", "CLINE.md", &CLINE_MD_TEXT, ".clinerules/workflows", false, "openspec-", ".md", fm::cline},
    {"codebuddy", "CODEBUDDY.md", &SHORT_INSTRUCTIONS_TEXT, ".codebuddy/commands/openspec", false, "", ".md",
     fm::codebuddy, Layout::standard, Removal::folder},
    {"continue", "", nullptr, ".continue/prompts", false, "openspec-", ".prompt", fm::continue_dev},
    {"costrict", "COSTRICT.md", &SHORT_INSTRUCTIONS_TEXT, ".cospec/openspec/commands", false, "openspec-", ".md",
     fm::costrict},
    {"crush", "", nullptr, ".crush/commands/openspec", false, "", ".md", fm::claude, Layout::standard, Removal::folder},
    {"factory", "", nullptr, ".factory/commands", false, "openspec-", ".md", fm::factory, Layout::arguments},
    {"iflow", "IFLOW.md", &SHORT_INSTRUCTIONS_TEXT, ".iflow/commands", false, "openspec-", ".md", fm::cursor},
    {"kilocode", "", nullptr, ".kilocode/workflows", false, "openspec-", ".md", nullptr, Layout::markers_only},
    {"qoder", "QODER.md", &SHORT_INSTRUCTIONS_TEXT, ".qoder/commands/openspec", false, "", ".md", fm::claude,
     Layout::standard, Removal::folder},
    {"qwen", "QWEN.md", &SHORT_INSTRUCTIONS_TEXT, ".qwen/commands", false, "openspec-", ".toml", nullptr, Layout::toml},
    {"roocode", "", nullptr, ".roo/commands", false, "openspec-", ".md", fm::cline},
    {"windsurf", ".windsurfrules", &WINDSURF_RULES_TEXT, ".windsurf/workflows", false, "openspec-", ".md",
     fm::windsurf},
};

}  // namespace

std::span<const AgentRow> agent_registry() { return kRegistry; }

json::Json AgentInfo::to_json() const {
  json::Json j = json::Json::object();
  j["id"] = id;
  j["name"] = name;
  j["description"] = description;
  j["installed"] = installed;
  j["recommended"] = recommended;
  j["global"] = global;
  j["by_veltrix"] = by_veltrix;
  j["by_openspec"] = by_openspec;
  return j;
}

// Prefix, command and suffix joined: cursor's "proposal" gives "openspec-proposal.md", claude's
// gives "proposal.md" inside its own openspec folder.
std::string AgentFiles::file_name(std::string_view cmd) const {
  std::string name(file_prefix);
  name += cmd;
  name += file_suffix;
  return name;
}

const AgentFiles* find_agent_files(std::string_view id) {
  // Linear scan with exact, case-sensitive comparison; nullptr for an unknown id.
  for (const auto& row : kFiles)
    if (row.id == id) return &row;
  return nullptr;
}

// Only ASCII A to Z are lowered; every other byte passes unchanged except the sequence handled
// below.
std::string lower_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (id.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      out += 'k';
      // The sign is three bytes; skipping the two after the first makes the loop resume past it.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool is_installed_by_veltrix(const std::string& project_path, std::string_view id) {
  const AgentFiles* files = find_agent_files(id);
  if (!files) return false;
  // Any file at the root file's path counts, whether or not it holds this app's block.
  if (!files->root_file.empty() && fs::exists(fs::join(project_path, files->root_file))) return true;
  std::string base = project_path;
  if (files->in_home) {
    base = fs::home_dir();
    // Without a home folder a home-based agent counts as not installed rather than probing a path
    // built on an empty base.
    if (base.empty()) return false;
  }
  // The "proposal" command file stands for the whole set; a cursor project is probed at
  // .cursor/commands/openspec-proposal.md.
  return fs::exists(fs::join(fs::join(base, files->command_dir), files->file_name("proposal")));
}

bool is_agent_installed(const std::string& project_path, std::string_view id) {
  return is_installed_by_veltrix(project_path, id) || !outside_files(project_path, id).empty();
}

std::vector<AgentInfo> list_installed_agents(const FsPath& project_path) {
  std::vector<AgentInfo> out;
  for (size_t i = 0; i < std::size(kRegistry); ++i) {
    const AgentRow& row = kRegistry[i];
    bool ours = is_installed_by_veltrix(project_path, row.id);
    bool theirs = !outside_files(project_path, row.id).empty();
    out.push_back({std::string(row.id), std::string(row.name), std::string(row.description), ours || theirs,
                   i < kRecommended, row.id == "codex", ours, theirs});
  }
  return out;
}

}  // namespace veltrix::commands::project
