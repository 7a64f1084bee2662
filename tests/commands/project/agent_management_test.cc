/*
 * Tests adding and removing agents in a project. They check which files add writes and how removal
 * takes them back, restores user text in shared root files, leaves links and foreign files alone,
 * prunes emptied folders and reports what it kept. Every test runs in ProjectTest's temporary
 * project with an openspec folder made in SetUp. Each calls add_agents, remove_agents or
 * cleanup_empty_dirs directly or through the command table, then inspects the tree on disk.
 */
#include "commands/project/agent_management.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "../../app/fake_app.h"
#include "app/command_table.h"
#include "commands/project/skill_files.h"
#include "commands/project/tool_files.h"
#include "project_fixture.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

class AgentManagementTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // Adding needs this folder, so each test starts with it; the first test deletes it to see the
    // refusal.
    mkdir("openspec");
  }
};

TEST_F(AgentManagementTest, AddNeedsOpenSpecAndIgnoresUnknownIds) {
  std::filesystem::remove_all(path("openspec"));
  auto st = add_agents(project_, {"claude"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "OpenSpec directory does not exist. Initialize first.");
  // The refusal writes nothing at all, so the project tree stays empty.
  EXPECT_TRUE(testing::tree(project_).empty());

  mkdir("openspec");
  // An unknown id is skipped without an error while the known one is still installed.
  ASSERT_TRUE(add_agents(project_, {"claude", "unknown"}).ok());
  EXPECT_TRUE(exists("CLAUDE.md"));
  EXPECT_TRUE(exists(".claude/commands/openspec/archive.md"));
}

TEST_F(AgentManagementTest, AddStopsAtTheFirstFailure) {
  // A plain file named .cursor keeps the cursor folder from being made, which gives the errno 17
  // message.
  write(".cursor", "in the way");
  auto st = add_agents(project_, {"claude", "cursor", "windsurf"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  // Agents are handled in the order given: claude, before the failure, was written, and windsurf,
  // after it, was not.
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
    // The whole project is wiped and openspec recreated for each case, so one agent's leftovers
    // cannot hide another's.
    std::filesystem::remove_all(project_);
    mkdir("openspec");
    ASSERT_TRUE(add_agents(project_, {c.id}).ok());
    ASSERT_TRUE(remove_agents(project_, {c.id}).ok());
    auto left = testing::tree(project_);
    left.erase("openspec/");
    EXPECT_EQ(left, c.left) << c.id;
  }
}

TEST_F(AgentManagementTest, RemoveMatchesIdsExactlyAndSkipsCodex) {
  ASSERT_TRUE(add_agents(project_, {"claude", "codex"}).ok());
  auto before = testing::tree(project_);
  // Case variants and the unknown id match nothing. Codex, whose files live under the home folder,
  // is not removed by this call, so neither the project tree nor the home prompt changes.
  ASSERT_TRUE(remove_agents(project_, {"Claude", "CLAUDE", "codex", "nobody"}).ok());
  EXPECT_EQ(testing::tree(project_), before);
  EXPECT_TRUE(fs::exists(home_ + "/.codex/prompts/openspec-proposal.md"));
}

TEST_F(AgentManagementTest, RemoveKeepsFoldersThatHoldOtherThings) {
  ASSERT_TRUE(add_agents(project_, {"claude"}).ok());
  ASSERT_TRUE(generate_skill_files(project_, "claude").ok());
  // The emptied command folder goes, but .claude stays because its skills folder still holds
  // files; CLAUDE.md, which add created, is deleted.
  ASSERT_TRUE(remove_agents(project_, {"claude"}).ok());
  EXPECT_FALSE(exists(".claude/commands"));
  EXPECT_TRUE(exists(".claude/skills/openspec-new/SKILL.md"));
  EXPECT_FALSE(exists("CLAUDE.md"));
}

TEST_F(AgentManagementTest, UsersClaudeMdRoundTripsByteForByte) {
  for (std::string mine :
       {"# My notes\n\nKeep tests green.\n", "crlf\r\nnotes\r\n", "no final line feed", "\xEF\xBB\xBF# BOM\n"}) {
    // Add puts its marked block into the user's file, and removal must take out exactly that. Line
    // endings, a missing final line feed and leading bytes all have to come back unchanged.
    write("CLAUDE.md", mine);
    ASSERT_TRUE(add_agents(project_, {"claude"}).ok());
    EXPECT_NE(read("CLAUDE.md"), mine);
    EXPECT_NE(read("CLAUDE.md").find("<!-- OPENSPEC:START -->"), std::string::npos);
    ASSERT_TRUE(remove_agents(project_, {"claude"}).ok());
    EXPECT_EQ(read("CLAUDE.md"), mine);
  }
  // Notes around an existing block stay; the block goes.
  write("CLAUDE.md", "top\n\n<!-- OPENSPEC:START -->\nold\n<!-- OPENSPEC:END -->\n\nbottom\n");
  // The block and one of the blank lines around it go, so "top", one blank line and "bottom"
  // remain.
  ASSERT_TRUE(remove_agents(project_, {"claude"}).ok());
  EXPECT_EQ(read("CLAUDE.md"), "top\n\nbottom\n");
}

TEST_F(AgentManagementTest, RootFilesThatAreNotOursStay) {
  struct Case {
    const char* content;
  } cases[] = {{"no block at all\n"}, {"<!-- OPENSPEC:END --> before <!-- OPENSPEC:START -->"}, {"\xFF\xFE binary"}};
  for (const auto& c : cases) {
    write("QWEN.md", c.content);
    ASSERT_TRUE(remove_agents(project_, {"qwen"}).ok());
    EXPECT_EQ(read("QWEN.md"), c.content);
  }
  std::filesystem::remove(path("QWEN.md"));
  // A folder at the root file's name is neither edited nor deleted, and removal still reports
  // success.
  mkdir("QWEN.md");
  ASSERT_TRUE(remove_agents(project_, {"qwen"}).ok());
  EXPECT_TRUE(fs::is_dir(path("QWEN.md")));
  // White space around the block only: the file as generated, so it goes.
  write("IFLOW.md", " \n<!-- OPENSPEC:START -->x<!-- OPENSPEC:END -->\n\t\n");
  ASSERT_TRUE(remove_agents(project_, {"iflow"}).ok());
  EXPECT_FALSE(exists("IFLOW.md"));
}

TEST_F(AgentManagementTest, RemovalNeverFollowsLinks) {
  // This app writes no links, so a link at an agent's place is someone else's: it stays, is
  // named, and what it leads to is never touched.
  std::string outside = root_ + "/outside";
  // outside lies under root_, beside the project rather than in it.
  ASSERT_TRUE(fs::create_dir_all(outside + "/deep").ok());
  ASSERT_TRUE(fs::write_atomic(outside + "/deep/keep.md", "keep").ok());
  mkdir(".claude/commands");
  // The agent's own command folder is replaced by a link leading out of the project.
  ASSERT_EQ(::symlink(outside.c_str(), path(".claude/commands/openspec").c_str()), 0);
  auto claude = remove_agents(project_, {"claude"});
  ASSERT_TRUE(claude.ok()) << claude.error();
  EXPECT_TRUE(exists(".claude/commands/openspec"));
  // kept names each link left in place, as a path relative to the project.
  EXPECT_EQ(claude->kept, std::vector<std::string>{".claude/commands/openspec"});
  EXPECT_EQ(*fs::read_text(outside + "/deep/keep.md"), "keep");

  // A link inside an agent's own folder is not descended into; this app's files beside it go.
  ASSERT_TRUE(add_agents(project_, {"gemini"}).ok());
  // The link sits among the .toml files that add generated for gemini.
  ASSERT_EQ(::symlink(outside.c_str(), path(".gemini/commands/openspec/link").c_str()), 0);
  auto gemini = remove_agents(project_, {"gemini"});
  ASSERT_TRUE(gemini.ok()) << gemini.error();
  EXPECT_TRUE(exists(".gemini/commands/openspec/link"));
  for (const char* cmd : {"proposal", "apply", "archive"})
    EXPECT_FALSE(exists(std::string(".gemini/commands/openspec/") + cmd + ".toml")) << cmd;
  EXPECT_EQ(gemini->kept, std::vector<std::string>{".gemini/commands/openspec/link"});
  EXPECT_EQ(*fs::read_text(outside + "/deep/keep.md"), "keep");

  // A command file that is a link, even to this app's own text: the link stays, so does its target.
  ASSERT_TRUE(add_agents(project_, {"roocode"}).ok());
  const std::string ours = read(".roo/commands/openspec-apply.md");
  ASSERT_TRUE(fs::write_atomic(outside + "/target.md", ours).ok());
  std::filesystem::remove(path(".roo/commands/openspec-apply.md"));
  // Even with byte-identical content, a link at a command file's place is not removed.
  ASSERT_EQ(::symlink((outside + "/target.md").c_str(), path(".roo/commands/openspec-apply.md").c_str()), 0);
  auto roo = remove_agents(project_, {"roocode"});
  ASSERT_TRUE(roo.ok()) << roo.error();
  EXPECT_TRUE(exists(".roo/commands/openspec-apply.md"));
  EXPECT_FALSE(exists(".roo/commands/openspec-proposal.md"));
  EXPECT_FALSE(exists(".roo/commands/openspec-archive.md"));
  EXPECT_EQ(roo->kept, std::vector<std::string>{".roo/commands/openspec-apply.md"});
  EXPECT_EQ(*fs::read_text(outside + "/target.md"), ours);
}

TEST_F(AgentManagementTest, CleanupStopsAtTheProjectFolder) {
  // A project folder whose own name qualifies ("commands"), empty after the removal.
  std::string project = root_ + "/commands";
  ASSERT_TRUE(fs::create_dir_all(project + "/.kilocode/workflows").ok());
  // The walk starts at the removed file's folder and goes up, taking workflows and .kilocode. It
  // stops at the project although "commands" qualifies and is now empty.
  cleanup_empty_dirs(project, project + "/.kilocode/workflows/openspec-apply.md");
  EXPECT_FALSE(fs::exists(project + "/.kilocode"));
  EXPECT_TRUE(fs::is_dir(project));
  ASSERT_TRUE(fs::create_dir_all(project + "/.x").ok());
  // A trailing slash on the project path must still be recognised as the project itself.
  cleanup_empty_dirs(project + "/", project + "/.x/file");
  EXPECT_FALSE(fs::exists(project + "/.x"));
  EXPECT_TRUE(fs::is_dir(project));

  // Folders that do not qualify or are not empty stop the walk.
  mkdir(".agent/workflows/sub");
  // sub does not qualify, so nothing is removed although it is empty.
  cleanup_empty_dirs(project_, path(".agent/workflows/sub/x"));
  EXPECT_TRUE(exists(".agent/workflows/sub"));
  std::filesystem::remove(path(".agent/workflows/sub"));
  write(".agent/other.md", "x");
  // workflows qualifies and is empty, so it goes; .agent still holds other.md, so the walk stops
  // there.
  cleanup_empty_dirs(project_, path(".agent/workflows/x"));
  EXPECT_FALSE(exists(".agent/workflows"));
  EXPECT_TRUE(exists(".agent/other.md"));
}

TEST_F(AgentManagementTest, CommandsThroughTheTable) {
  app::testing::FakeApp app;
  // Arguments go by their JSON names, projectPath and agents, and add answers only the kept list.
  auto add = app::dispatch_command("add_agents", {{"projectPath", project_}, {"agents", {"cursor"}}}, app);
  ASSERT_EQ(add.kind, app::Outcome::Kind::ok) << add.error;
  EXPECT_EQ(json::compact(add.value), R"({"kept":[]})");
  EXPECT_TRUE(exists(".cursorrules"));
  // The outside tool's command for the same agent stays, and the answer says so.
  write(".cursor/commands/opsx-propose.md", "the tool's");
  auto rm = app::dispatch_command("remove_agents", {{"projectPath", project_}, {"agents", {"cursor"}}}, app);
  ASSERT_EQ(rm.kind, app::Outcome::Kind::ok);
  // Removal lists the outside tool's file it left, grouped per agent, and sets code to
  // installed_by_openspec.
  EXPECT_EQ(json::compact(rm.value),
            R"({"code":"installed_by_openspec","kept":[],)"
            R"("openspec_files":[{"agent":"cursor","files":[".cursor/commands/opsx-propose.md"]}]})");
  // Without the tool's files there is no code.
  EXPECT_EQ(json::compact(
                app::dispatch_command("remove_agents", {{"projectPath", project_}, {"agents", {"qwen"}}}, app).value),
            R"({"code":null,"kept":[],"openspec_files":[]})");
  EXPECT_FALSE(exists(".cursorrules"));
  EXPECT_FALSE(exists(".cursor/commands/openspec-proposal.md"));
  EXPECT_EQ(read(".cursor/commands/opsx-propose.md"), "the tool's");
  // A project folder that does not exist is not an error for removal.
  auto none = app::dispatch_command("remove_agents", {{"projectPath", root_ + "/nope"}, {"agents", {"cursor"}}}, app);
  EXPECT_EQ(none.kind, app::Outcome::Kind::ok);
}

TEST_F(AgentManagementTest, AFailedRemovalIsAnsweredAfterTheRest) {
  ASSERT_TRUE(add_agents(project_, {"cursor", "windsurf"}).ok());
  // The first filesystem change fails with EIO. The next line resets the fault before any check,
  // so the assertions and later tests run without it.
  fs::fault::fail_at(1, EIO);  // the first change: deleting .cursorrules
  auto st = remove_agents(project_, {"cursor", "windsurf"});
  fs::fault::fail_at(0, 0);
  ASSERT_FALSE(st.ok());
  // The failed change's error comes back only after the remaining removals have run.
  EXPECT_EQ(st.error(), "Input/output error (os error 5)");
  EXPECT_TRUE(exists(".cursorrules"));
  // The rest was still taken.
  EXPECT_FALSE(exists(".cursor"));
  EXPECT_FALSE(exists(".windsurfrules"));
  EXPECT_FALSE(exists(".windsurf"));
}

}  // namespace
}  // namespace veltrix::commands::project
