#include "commands/project/agent_registry.h"

#include <gtest/gtest.h>

#include "../../app/fake_app.h"
#include "app/command_table.h"
#include "project_fixture.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using AgentRegistryTest = testing::ProjectTest;

std::vector<std::string> installed_ids(const std::string& project) {
  std::vector<std::string> out;
  for (const auto& a : list_installed_agents(project))
    if (a.installed) out.push_back(a.id);
  return out;
}

TEST_F(AgentRegistryTest, FullRegistryInOrderEvenForAMissingFolder) {
  auto agents = list_installed_agents(root_ + "/no-such-folder");
  ASSERT_EQ(agents.size(), 21u);
  const char* ids[] = {"antigravity", "claude", "codex",    "cursor",    "gemini",   "github-copilot", "opencode",
                       "amazon-q",    "auggie", "cline",    "codebuddy", "continue", "costrict",       "crush",
                       "factory",     "iflow",  "kilocode", "qoder",     "qwen",     "roocode",        "windsurf"};
  for (size_t i = 0; i < agents.size(); ++i) {
    EXPECT_EQ(agents[i].id, ids[i]);
    EXPECT_FALSE(agents[i].installed) << ids[i];
    EXPECT_EQ(agents[i].recommended, i < 7) << ids[i];
    EXPECT_EQ(agents[i].global, agents[i].id == "codex");
  }
  EXPECT_EQ(agents[8].name, "Auggie (Augment CLI)");
  EXPECT_EQ(agents[11].description, "VS Code / JetBrains");
  EXPECT_EQ(agents[0].description, agents[16].description);
  EXPECT_EQ(agents[12].description, agents[19].description);
  EXPECT_EQ(
      json::compact(agents[1].to_json()),
      R"({"id":"claude","name":"Claude Code","description":"Anthropic CLI","installed":false,"recommended":true,"global":false})");
}

TEST_F(AgentRegistryTest, InstalledStatesPerFixture) {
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
    mkdir("");
    for (const auto& f : c.files) {
      if (f.back() == '/') mkdir(f);
      else write(f, "x");
    }
    EXPECT_EQ(installed_ids(project_), c.installed) << c.files.front();
  }
  ASSERT_TRUE(fs::create_dir_all(home_ + "/.codex/prompts").ok());
  ASSERT_TRUE(fs::write_atomic(home_ + "/.codex/prompts/openspec-proposal.md", "x").ok());
  std::filesystem::remove_all(project_);
  EXPECT_EQ(installed_ids(project_), std::vector<std::string>{"codex"});
  ::unsetenv("HOME");
  EXPECT_EQ(installed_ids(project_), std::vector<std::string>{});
}

TEST_F(AgentRegistryTest, InstallationTestMatchesIdsExactly) {
  write("CLAUDE.md", "mine");
  EXPECT_TRUE(is_agent_installed(project_, "claude"));
  for (const char* id : {"Claude", "CLAUDE", "claude ", "Claude Code", "", "unknown"})
    EXPECT_FALSE(is_agent_installed(project_, id)) << id;
}

TEST_F(AgentRegistryTest, BrokenLinkCountsAsAbsent) {
  mkdir(".cursor/commands");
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
  for (const auto& c : cases) EXPECT_EQ(lower_id(c.in), c.out) << c.in;
}

TEST_F(AgentRegistryTest, CommandAnswersTheListAsJson) {
  app::testing::FakeApp app;
  write("CLAUDE.md", "x");
  auto out = app::dispatch_command("list_installed_agents", {{"projectPath", project_}}, app);
  ASSERT_EQ(out.kind, app::Outcome::Kind::ok);
  ASSERT_TRUE(out.value.is_array());
  ASSERT_EQ(out.value.size(), 21u);
  EXPECT_EQ(out.value[1]["installed"], true);
  EXPECT_EQ(out.value[20]["id"], "windsurf");
}

}  // namespace
}  // namespace veltrix::commands::project
