/*
 * Tests the agent registry and how it decides whether an agent is installed. It covers the
 * 21-entry list and its order, which project or home files count, and how this app's layout is
 * told from the outside tool's. It also checks how ids are compared and lowered. Cases rebuild the
 * project from relative paths and read list_installed_agents or is_agent_installed; the last test
 * reads the same list through the command table.
 */
#include "commands/project/agent_registry.h"

#include <gtest/gtest.h>

#include "../../app/fake_app.h"
#include "app/command_table.h"
#include "commands/project/outside_layout.h"
#include "commands/project/skill_files.h"
#include "project_fixture.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using AgentRegistryTest = testing::ProjectTest;

// Ids come out in registry order, not in the order files were written, which is why the expected
// lists below follow the registry.
std::vector<std::string> installed_ids(const std::string& project) {
  std::vector<std::string> out;
  for (const auto& a : list_installed_agents(project))
    if (a.installed) out.push_back(a.id);
  return out;
}

TEST_F(AgentRegistryTest, FullRegistryInOrderEvenForAMissingFolder) {
  // A missing project folder still yields every entry, each not installed.
  auto agents = list_installed_agents(root_ + "/no-such-folder");
  ASSERT_EQ(agents.size(), 21u);
  const char* ids[] = {"antigravity", "claude", "codex",    "cursor",    "gemini",   "github-copilot", "opencode",
                       "amazon-q",    "auggie", "cline",    "codebuddy", "continue", "costrict",       "crush",
                       "factory",     "iflow",  "kilocode", "qoder",     "qwen",     "roocode",        "windsurf"};
  for (size_t i = 0; i < agents.size(); ++i) {
    EXPECT_EQ(agents[i].id, ids[i]);
    EXPECT_FALSE(agents[i].installed) << ids[i];
    // The first seven entries are the recommended ones, and codex is the only global one.
    EXPECT_EQ(agents[i].recommended, i < 7) << ids[i];
    EXPECT_EQ(agents[i].global, agents[i].id == "codex");
  }
  EXPECT_EQ(agents[8].name, "Auggie (Augment CLI)");
  EXPECT_EQ(agents[11].description, "VS Code / JetBrains");
  // Some agents share a description; only the equality is checked here.
  EXPECT_EQ(agents[0].description, agents[16].description);
  EXPECT_EQ(agents[12].description, agents[19].description);
  // to_json writes the fields in this order, with by_veltrix and by_openspec after global.
  EXPECT_EQ(
      json::compact(agents[1].to_json()),
      R"({"id":"claude","name":"Claude Code","description":"Anthropic CLI","installed":false,"recommended":true,"global":false,)"
      R"("by_veltrix":false,"by_openspec":false})");
}

TEST_F(AgentRegistryTest, InstalledStatesPerFixture) {
  // apply.md alone does not mark claude installed, while proposal.md does in the next test. A
  // folder named CLAUDE.md counts like the file, and a codex file inside the project does not
  // count.
  struct Case {
    std::vector<std::string> files;  // relative; a trailing slash makes a folder
    std::vector<std::string> installed;
  } cases[] = {
      {{"CLAUDE.md"}, {"claude"}},
      {{".cursor/commands/openspec-proposal.md"}, {"cursor"}},
      {{".claude/commands/openspec/apply.md"}, {}},
      {{"CLAUDE.md/"}, {"claude"}},
      {{".windsurfrules", ".gemini/commands/openspec/proposal.toml", ".continue/prompts/openspec-proposal.prompt"},
       {"gemini", "continue", "windsurf"}},
      {{"QWEN.md", "IFLOW.md"}, {"iflow", "qwen"}},
      {{".github/prompts/openspec-proposal.prompt.md", ".roo/commands/openspec-proposal.md"},
       {"github-copilot", "roocode"}},
      // Codex's file is in the home folder, not in the project.
      {{".codex/prompts/openspec-proposal.md"}, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project_);
    // An empty relative path recreates the project folder itself.
    mkdir("");
    for (const auto& f : c.files) {
      if (f.back() == '/') mkdir(f);
      else write(f, "x");
    }
    EXPECT_EQ(installed_ids(project_), c.installed) << c.files.front();
  }
  // The codex prompt under HOME is found even after the project folder is removed.
  ASSERT_TRUE(fs::create_dir_all(home_ + "/.codex/prompts").ok());
  ASSERT_TRUE(fs::write_atomic(home_ + "/.codex/prompts/openspec-proposal.md", "x").ok());
  std::filesystem::remove_all(project_);
  EXPECT_EQ(installed_ids(project_), std::vector<std::string>{"codex"});
  ::unsetenv("HOME");
  // With HOME unset, codex is simply not installed and the listing still succeeds.
  EXPECT_EQ(installed_ids(project_), std::vector<std::string>{});
}

// Each agent in this app's layout (old: the root instruction file or the proposal command file)
// and in the outside tool's 1.x layout (new: a skill or a command file, current and earlier
// places), each alone in a project. A file is "path" or "path=content".
TEST_F(AgentRegistryTest, EachLayoutPerAgent) {
  struct Case {
    const char* id;
    std::vector<std::string> old_layout;               // each alone
    std::vector<std::vector<std::string>> new_layout;  // each set alone
  } cases[] = {
      {"antigravity",
       {".agent/workflows/openspec-proposal.md"},
       {{".agents/workflows/opsx-propose.md"},
        {".agents/skills/openspec-explore/SKILL.md", ".agents/skills/.openspec-target=antigravity\n"},
        {".agent/skills/openspec-propose/SKILL.md"},
        {".agent/workflows/opsx-apply.md"}}},
      {"claude",
       {"CLAUDE.md", ".claude/commands/openspec/proposal.md"},
       {{".claude/skills/openspec-propose/SKILL.md"}, {".claude/commands/opsx/explore.md"}}},
      {"codex",
       {},
       {{".agents/skills/openspec-apply-change/SKILL.md", ".agents/skills/.openspec-target=codex"},
        {".codex/skills/openspec-onboard/SKILL.md"}}},
      {"cursor",
       {".cursorrules", ".cursor/commands/openspec-proposal.md"},
       {{".cursor/skills/openspec-sync-specs/SKILL.md"}, {".cursor/commands/opsx-propose.md"}}},
      {"gemini",
       {".gemini/commands/openspec/proposal.toml"},
       {{".gemini/skills/openspec-propose/SKILL.md"}, {".gemini/commands/opsx/propose.toml"}}},
      {"github-copilot",
       {".github/prompts/openspec-proposal.prompt.md"},
       {{".github/skills/openspec-verify-change/SKILL.md"}, {".github/prompts/opsx-propose.prompt.md"}}},
      {"opencode",
       {".opencode/command/openspec-proposal.md"},
       {{".opencode/skills/openspec-propose/SKILL.md"},
        {".opencode/commands/opsx-propose.md"},
        {".opencode/command/opsx-propose.md"}}},
      {"amazon-q",
       {".amazonq/prompts/openspec-proposal.md"},
       {{".amazonq/skills/openspec-propose/SKILL.md"}, {".amazonq/prompts/opsx-propose.md"}}},
      {"auggie",
       {".augment/commands/openspec-proposal.md"},
       {{".augment/skills/openspec-propose/SKILL.md"}, {".augment/commands/opsx-propose.md"}}},
      {"cline",
       {"CLINE.md", ".clinerules/workflows/openspec-proposal.md"},
       {{".cline/skills/openspec-propose/SKILL.md"}, {".clinerules/workflows/opsx-propose.md"}}},
      {"codebuddy",
       {"CODEBUDDY.md", ".codebuddy/commands/openspec/proposal.md"},
       {{".codebuddy/skills/openspec-propose/SKILL.md"}, {".codebuddy/commands/opsx/propose.md"}}},
      {"continue",
       {".continue/prompts/openspec-proposal.prompt"},
       {{".continue/skills/openspec-propose/SKILL.md"}, {".continue/prompts/opsx-propose.prompt"}}},
      {"costrict",
       {"COSTRICT.md", ".cospec/openspec/commands/openspec-proposal.md"},
       {{".cospec/skills/openspec-propose/SKILL.md"}, {".cospec/openspec/commands/opsx-propose.md"}}},
      {"crush",
       {".crush/commands/openspec/proposal.md"},
       {{".crush/skills/openspec-propose/SKILL.md"}, {".crush/commands/opsx/propose.md"}}},
      {"factory",
       {".factory/commands/openspec-proposal.md"},
       {{".factory/skills/openspec-propose/SKILL.md"}, {".factory/commands/opsx-propose.md"}}},
      {"iflow",
       {"IFLOW.md", ".iflow/commands/openspec-proposal.md"},
       {{".iflow/skills/openspec-propose/SKILL.md"}, {".iflow/commands/opsx-propose.md"}}},
      {"kilocode",
       {".kilocode/workflows/openspec-proposal.md"},
       {{".kilocode/skills/openspec-propose/SKILL.md"},
        {".kilo/command/opsx-propose.md"},
        {".kilocode/workflows/opsx-propose.md"}}},
      {"qoder",
       {"QODER.md", ".qoder/commands/openspec/proposal.md"},
       {{".qoder/skills/openspec-propose/SKILL.md"}, {".qoder/commands/opsx/propose.md"}}},
      {"qwen",
       {"QWEN.md", ".qwen/commands/openspec-proposal.toml"},
       {{".qwen/skills/openspec-propose/SKILL.md"},
        {".qwen/commands/opsx-propose.md"},
        {".qwen/commands/opsx-propose.toml"}}},
      {"roocode",
       {".roo/commands/openspec-proposal.md"},
       {{".roo/skills/openspec-propose/SKILL.md"}, {".roo/commands/opsx-propose.md"}}},
      {"windsurf",
       {".windsurfrules", ".windsurf/workflows/openspec-proposal.md"},
       {{".devin/skills/openspec-propose/SKILL.md"},
        {".devin/workflows/opsx-propose.md"},
        {".windsurf/skills/openspec-explore/SKILL.md"},
        {".windsurf/workflows/opsx-archive.md"}}},
  };
  // Every registry agent needs exactly one case here, so an agent added to the registry without
  // one fails this check.
  ASSERT_EQ(std::size(cases), agent_registry().size());
  struct Seen {
    std::vector<std::string> installed, by_veltrix, by_openspec;
    // The defaulted == compares all three lists in order, so one EXPECT_EQ checks a whole outcome.
    bool operator==(const Seen&) const = default;
  };
  // Rebuilds the project for each file set: "path=content" writes content, and a bare path writes
  // "x".
  auto seen_with = [&](const std::vector<std::string>& files) {
    std::filesystem::remove_all(project_);
    mkdir("");
    for (const auto& f : files) {
      auto eq = f.find('=');
      write(f.substr(0, eq), eq == std::string::npos ? "x" : f.substr(eq + 1));
    }
    Seen seen;
    for (const auto& a : list_installed_agents(project_)) {
      if (a.installed) seen.installed.push_back(a.id);
      if (a.by_veltrix) seen.by_veltrix.push_back(a.id);
      if (a.by_openspec) seen.by_openspec.push_back(a.id);
    }
    return seen;
  };
  for (const auto& c : cases) {
    const std::vector<std::string> just = {c.id};
    // An old-layout file must mark only its agent installed and by_veltrix; each new-layout set
    // marks it installed and by_openspec.
    for (const auto& f : c.old_layout) EXPECT_EQ(seen_with({f}), (Seen{just, just, {}})) << c.id << " old: " << f;
    for (const auto& files : c.new_layout)
      EXPECT_EQ(seen_with(files), (Seen{just, {}, just})) << c.id << " new: " << files.front();
  }
  // The shared skills folder counts only for the agent its marker names.
  EXPECT_EQ(seen_with({".agents/skills/openspec-propose/SKILL.md"}), Seen{});
  // The marker here names "agents", which is no registry id, so nothing counts.
  EXPECT_EQ(seen_with({".agents/skills/openspec-propose/SKILL.md", ".agents/skills/.openspec-target=agents"}), Seen{});
  // Names the tool does not write are not its files.
  EXPECT_EQ(seen_with({".claude/skills/openspec-mine/SKILL.md", ".cursor/commands/opsx-mine.md"}), Seen{});
  // Both layouts at once.
  EXPECT_EQ(seen_with({"CLAUDE.md", ".claude/skills/openspec-explore/SKILL.md"}),
            (Seen{{"claude"}, {"claude"}, {"claude"}}));
}

TEST_F(AgentRegistryTest, ThisAppsOwnSkillsAreNotTheTools) {
  // Claude's explore and onboard skills have folder names both write: this app's own bytes there
  // are its own, anything else is the tool's.
  ASSERT_TRUE(generate_skill_files(project_, "claude").ok());
  // Freshly generated skills match this app's own bytes, so none is listed as the tool's and
  // claude is not installed.
  EXPECT_EQ(outside_files(project_, "claude"), std::vector<std::string>{});
  EXPECT_FALSE(is_agent_installed(project_, "claude"));
  write(".claude/skills/openspec-onboard/SKILL.md", "the tool's onboarding");
  // Changing one skill file's bytes makes it the tool's, which also marks claude installed.
  EXPECT_EQ(outside_files(project_, "claude"), std::vector<std::string>{".claude/skills/openspec-onboard/SKILL.md"});
  EXPECT_TRUE(is_agent_installed(project_, "claude"));
}

TEST_F(AgentRegistryTest, InstallationTestMatchesIdsExactly) {
  write("CLAUDE.md", "mine");
  EXPECT_TRUE(is_agent_installed(project_, "claude"));
  // Ids are matched exactly: case variants, a trailing space, the display name, the empty id and
  // an unknown id are all false.
  for (const char* id : {"Claude", "CLAUDE", "claude ", "Claude Code", "", "unknown"})
    EXPECT_FALSE(is_agent_installed(project_, id)) << id;
}

TEST_F(AgentRegistryTest, BrokenLinkCountsAsAbsent) {
  mkdir(".cursor/commands");
  // A dangling link at the proposal file's place counts as no file.
  ASSERT_EQ(::symlink("/nowhere/at/all", path(".cursor/commands/openspec-proposal.md").c_str()), 0);
  EXPECT_FALSE(is_agent_installed(project_, "cursor"));
}

TEST(LowerId, AsciiAndKelvinSign) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"CLAUDE", "claude"},
               {"GitHub-Copilot", "github-copilot"},
               {"\xE2\x84\xAAilocode", "kilocode"},
               {"Claude Code", "claude code"},
               {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"}};
  // ASCII letters are lowered and spaces kept, the Kelvin-sign case becomes a plain "k", and the
  // other multi-byte input passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(lower_id(c.in), c.out) << c.in;
}

TEST_F(AgentRegistryTest, CommandAnswersTheListAsJson) {
  app::testing::FakeApp app;
  write("CLAUDE.md", "x");
  // The command takes projectPath and answers all 21 entries as JSON objects in registry order:
  // index 1 is claude, installed through CLAUDE.md, and index 20 is windsurf.
  auto out = app::dispatch_command("list_installed_agents", {{"projectPath", project_}}, app);
  ASSERT_EQ(out.kind, app::Outcome::Kind::ok);
  ASSERT_TRUE(out.value.is_array());
  ASSERT_EQ(out.value.size(), 21u);
  EXPECT_EQ(out.value[1]["installed"], true);
  EXPECT_EQ(out.value[20]["id"], "windsurf");
}

}  // namespace
}  // namespace veltrix::commands::project
