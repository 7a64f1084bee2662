#include "commands/project/agent_management.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "../../app/fake_app.h"
#include "app/command_table.h"
#include "commands/project/skill_files.h"
#include "commands/project/tool_files.h"
#include "project_fixture.h"

namespace veltrix::commands::project {
namespace {

class AgentManagementTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    mkdir("openspec");
  }
};

TEST_F(AgentManagementTest, AddNeedsOpenSpecAndIgnoresUnknownIds) {
  std::filesystem::remove_all(path("openspec"));
  auto st = add_agents(project_, {"claude"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "OpenSpec directory does not exist. Initialize first.");
  EXPECT_TRUE(testing::tree(project_).empty());

  mkdir("openspec");
  ASSERT_TRUE(add_agents(project_, {"claude", "unknown"}).ok());
  EXPECT_TRUE(exists("CLAUDE.md"));
  EXPECT_TRUE(exists(".claude/commands/openspec/archive.md"));
}

TEST_F(AgentManagementTest, AddStopsAtTheFirstFailure) {
  write(".cursor", "in the way");
  auto st = add_agents(project_, {"claude", "cursor", "windsurf"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  EXPECT_TRUE(exists(".claude/commands/openspec/proposal.md"));
  EXPECT_FALSE(exists(".windsurfrules"));
}

TEST_F(AgentManagementTest, RemoveTakesWhatAddWrote) {
  struct Case {
    const char* id;
    std::set<std::string> left;  // besides openspec/
  } cases[] = {
      {"cursor", {}},
      {"claude", {}},
      {"windsurf", {}},
      {"gemini", {}},
      {"costrict", {}},  // ".cospec/openspec/commands" and both parents go
      {"factory", {}},
      // ".opencode/command" is not an agent folder name, so it and its parent stay.
      {"opencode", {".opencode/", ".opencode/command/"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project_);
    mkdir("openspec");
    ASSERT_TRUE(add_agents(project_, {c.id}).ok());
    remove_agents(project_, {c.id});
    auto left = testing::tree(project_);
    left.erase("openspec/");
    EXPECT_EQ(left, c.left) << c.id;
  }
}

TEST_F(AgentManagementTest, RemoveMatchesIdsExactlyAndSkipsCodex) {
  ASSERT_TRUE(add_agents(project_, {"claude", "codex"}).ok());
  auto before = testing::tree(project_);
  remove_agents(project_, {"Claude", "CLAUDE", "codex", "nobody"});
  EXPECT_EQ(testing::tree(project_), before);
  EXPECT_TRUE(fs::exists(home_ + "/.codex/prompts/openspec-proposal.md"));
}

TEST_F(AgentManagementTest, RemoveKeepsFoldersThatHoldOtherThings) {
  ASSERT_TRUE(add_agents(project_, {"claude"}).ok());
  ASSERT_TRUE(generate_skill_files(project_, "claude").ok());
  remove_agents(project_, {"claude"});
  EXPECT_FALSE(exists(".claude/commands"));
  EXPECT_TRUE(exists(".claude/skills/openspec-new/SKILL.md"));
  EXPECT_FALSE(exists("CLAUDE.md"));
}

TEST_F(AgentManagementTest, UsersClaudeMdRoundTripsByteForByte) {
  for (std::string mine :
       {"# My notes\n\nKeep tests green.\n", "crlf\r\nnotes\r\n", "no final line feed", "\xEF\xBB\xBF# BOM\n"}) {
    write("CLAUDE.md", mine);
    ASSERT_TRUE(add_agents(project_, {"claude"}).ok());
    EXPECT_NE(read("CLAUDE.md"), mine);
    EXPECT_NE(read("CLAUDE.md").find("<!-- OPENSPEC:START -->"), std::string::npos);
    remove_agents(project_, {"claude"});
    EXPECT_EQ(read("CLAUDE.md"), mine);
  }
  // Notes around an existing block stay; the block goes.
  write("CLAUDE.md", "top\n\n<!-- OPENSPEC:START -->\nold\n<!-- OPENSPEC:END -->\n\nbottom\n");
  remove_agents(project_, {"claude"});
  EXPECT_EQ(read("CLAUDE.md"), "top\n\nbottom\n");
}

TEST_F(AgentManagementTest, RootFilesThatAreNotOursStay) {
  struct Case {
    const char* content;
  } cases[] = {{"no block at all\n"}, {"<!-- OPENSPEC:END --> before <!-- OPENSPEC:START -->"}, {"\xFF\xFE binary"}};
  for (const auto& c : cases) {
    write("QWEN.md", c.content);
    remove_agents(project_, {"qwen"});
    EXPECT_EQ(read("QWEN.md"), c.content);
  }
  std::filesystem::remove(path("QWEN.md"));
  mkdir("QWEN.md");
  remove_agents(project_, {"qwen"});
  EXPECT_TRUE(fs::is_dir(path("QWEN.md")));
  // White space around the block only: the file as generated, so it goes.
  write("IFLOW.md", " \n<!-- OPENSPEC:START -->x<!-- OPENSPEC:END -->\n\t\n");
  remove_agents(project_, {"iflow"});
  EXPECT_FALSE(exists("IFLOW.md"));
}

TEST_F(AgentManagementTest, RemovalNeverFollowsLinks) {
  // A command folder that is a link to a folder outside: the link goes, the target stays whole.
  std::string outside = root_ + "/outside";
  ASSERT_TRUE(fs::create_dir_all(outside + "/deep").ok());
  ASSERT_TRUE(fs::write_atomic(outside + "/deep/keep.md", "keep").ok());
  mkdir(".claude/commands");
  ASSERT_EQ(::symlink(outside.c_str(), path(".claude/commands/openspec").c_str()), 0);
  remove_agents(project_, {"claude"});
  EXPECT_FALSE(exists(".claude/commands/openspec"));
  EXPECT_EQ(*fs::read_text(outside + "/deep/keep.md"), "keep");

  // A link inside a removed folder is unlinked, not descended into.
  mkdir(".gemini/commands/openspec");
  ASSERT_EQ(::symlink(outside.c_str(), path(".gemini/commands/openspec/link").c_str()), 0);
  remove_agents(project_, {"gemini"});
  EXPECT_FALSE(exists(".gemini"));
  EXPECT_EQ(*fs::read_text(outside + "/deep/keep.md"), "keep");

  // A command file that is a link: the link goes, its target stays.
  ASSERT_TRUE(fs::write_atomic(outside + "/target.md", "t").ok());
  mkdir(".roo/commands");
  ASSERT_EQ(::symlink((outside + "/target.md").c_str(), path(".roo/commands/openspec-apply.md").c_str()), 0);
  remove_agents(project_, {"roocode"});
  EXPECT_FALSE(exists(".roo"));
  EXPECT_EQ(*fs::read_text(outside + "/target.md"), "t");
}

TEST_F(AgentManagementTest, CleanupStopsAtTheProjectFolder) {
  // A project folder whose own name qualifies ("commands"), empty after the removal.
  std::string project = root_ + "/commands";
  ASSERT_TRUE(fs::create_dir_all(project + "/.kilocode/workflows").ok());
  cleanup_empty_dirs(project, project + "/.kilocode/workflows/openspec-apply.md");
  EXPECT_FALSE(fs::exists(project + "/.kilocode"));
  EXPECT_TRUE(fs::is_dir(project));
  ASSERT_TRUE(fs::create_dir_all(project + "/.x").ok());
  cleanup_empty_dirs(project + "/", project + "/.x/file");
  EXPECT_FALSE(fs::exists(project + "/.x"));
  EXPECT_TRUE(fs::is_dir(project));

  // Folders that do not qualify or are not empty stop the walk.
  mkdir(".agent/workflows/sub");
  cleanup_empty_dirs(project_, path(".agent/workflows/sub/x"));
  EXPECT_TRUE(exists(".agent/workflows/sub"));
  std::filesystem::remove(path(".agent/workflows/sub"));
  write(".agent/other.md", "x");
  cleanup_empty_dirs(project_, path(".agent/workflows/x"));
  EXPECT_FALSE(exists(".agent/workflows"));
  EXPECT_TRUE(exists(".agent/other.md"));
}

TEST_F(AgentManagementTest, CommandsThroughTheTable) {
  app::testing::FakeApp app;
  auto add = app::dispatch_command("add_agents", {{"projectPath", project_}, {"agents", {"cursor"}}}, app);
  ASSERT_EQ(add.kind, app::Outcome::Kind::ok) << add.error;
  EXPECT_TRUE(add.value.is_null());
  EXPECT_TRUE(exists(".cursorrules"));
  auto rm = app::dispatch_command("remove_agents", {{"projectPath", project_}, {"agents", {"cursor"}}}, app);
  ASSERT_EQ(rm.kind, app::Outcome::Kind::ok);
  EXPECT_TRUE(rm.value.is_null());
  EXPECT_FALSE(exists(".cursorrules"));
  auto none = app::dispatch_command("remove_agents", {{"projectPath", root_ + "/nope"}, {"agents", {"cursor"}}}, app);
  EXPECT_EQ(none.kind, app::Outcome::Kind::ok);
}

}  // namespace
}  // namespace veltrix::commands::project
