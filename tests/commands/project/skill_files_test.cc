/*
 * Tests generate_skill_files, which writes one file for each entry of sf::opsx_skills into the
 * chosen agent id's folder. Each file holds that id's front matter, a blank line, the skill body
 * and a trailing newline. The ProjectTest fixture supplies the project_ and home_ trees and the
 * read, write and exists helpers. The cases cover the folder-per-skill layout, the flat layouts,
 * ids that write nothing, repeat runs that keep user files, and stopping at the first failed file
 * operation.
 */
#include "commands/project/skill_files.h"

#include <gtest/gtest.h>

#include "project_fixture.h"
#include "templates/skills_frontmatter.h"
#include "templates/skills_templates.h"

namespace veltrix::commands::project {
namespace {

using SkillFilesTest = testing::ProjectTest;
namespace sf = templates::skills_frontmatter;

TEST_F(SkillFilesTest, ClaudeGetsAFolderPerSkill) {
  // Each skill gets openspec-<skill>/SKILL.md. The tree must hold exactly these, plus the two
  // parent folders, with no start marker in any file.
  ASSERT_TRUE(generate_skill_files(project_, "claude").ok());
  std::set<std::string> want = {".claude/", ".claude/skills/"};
  for (auto skill : sf::opsx_skills()) {
    std::string dir = ".claude/skills/openspec-" + std::string(skill) + "/";
    want.insert(dir);
    want.insert(dir + "SKILL.md");
    std::string content = read(dir + "SKILL.md");
    EXPECT_EQ(content,
              sf::claude(skill) + "\n\n" + std::string(templates::skills_templates::get_skill_body(skill)) + "\n");
    EXPECT_EQ(content.rfind("---\nname: opsx-" + std::string(skill) + "\n", 0), 0u);
    EXPECT_EQ(content.find("OPENSPEC:START"), std::string::npos);
  }
  EXPECT_EQ(testing::tree(project_), want);
  // The closing --- line of the front matter is followed at once by a blank line and the body's
  // first line.
  EXPECT_EQ(read(".claude/skills/openspec-apply/SKILL.md").find("---\n\nImplement tasks from an OpenSpec change.\n"),
            read(".claude/skills/openspec-apply/SKILL.md").find("\n---\n") + 1);
}

TEST_F(SkillFilesTest, FlatFoldersAndTheirFrontMatters) {
  struct Case {
    const char* id;
    const char* folder;
    std::string (*front)(std::string_view);
  } cases[] = {
      {"Cursor", ".cursor/skills", sf::cursor},    {"windsurf", ".windsurf/skills", sf::windsurf},
      {"Continue", ".continue/skills", sf::plain}, {"github-copilot", ".github/skills", sf::plain},
      {"CLINE", ".clinerules/skills", sf::cline},  {"RooCode", ".roo/skills", sf::cline},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(generate_skill_files(project_, c.id).ok()) << c.id;
    for (auto skill : sf::opsx_skills()) {
      std::string file = std::string(c.folder) + "/openspec-" + std::string(skill) + ".md";
      EXPECT_EQ(read(file),
                c.front(skill) + "\n\n" + std::string(templates::skills_templates::get_skill_body(skill)) + "\n")
          << c.id << " " << skill;
    }
  }
  // This front matter opens with a heading and a description line instead of a --- block.
  EXPECT_EQ(read(".roo/skills/openspec-bulk-archive.md")
                .rfind("# OPSX - Bulk-archive\n\nArchive multiple changes at once\n\n", 0),
            0u);
}

TEST_F(SkillFilesTest, OtherAgentsWriteNothing) {
  // Ids with spaces, unknown ids and the empty id all succeed but write nothing in either tree.
  for (const char* id : {"gemini", "codex", "Claude Code", "GitHub Copilot", "kilocode", ""})
    ASSERT_TRUE(generate_skill_files(project_, id).ok()) << id;
  EXPECT_TRUE(testing::tree(project_).empty());
  EXPECT_TRUE(testing::tree(home_).empty());
}

TEST_F(SkillFilesTest, SecondRunIsIdenticalAndUserFilesStay) {
  // A file of the user's own, under a name this app never writes, must survive generation.
  write(".cursor/skills/my-own.md", "mine");
  ASSERT_TRUE(generate_skill_files(project_, "cursor").ok());
  std::string first = read(".cursor/skills/openspec-new.md");
  ASSERT_TRUE(generate_skill_files(project_, "cursor").ok());
  // A second run produces exactly the same content.
  EXPECT_EQ(read(".cursor/skills/openspec-new.md"), first);
  EXPECT_EQ(read(".cursor/skills/my-own.md"), "mine");

  // A file at one of this app's names that it did not write is the user's: kept and named.
  write(".cursor/skills/openspec-new.md", "edited by hand");
  AgentFilesReport report;
  // A hand-edited file is kept and listed by its project-relative path in report.kept. The other
  // skills are still written with their usual front matter.
  ASSERT_TRUE(generate_skill_files(project_, "cursor", &report).ok());
  EXPECT_EQ(read(".cursor/skills/openspec-new.md"), "edited by hand");
  EXPECT_EQ(report.kept, std::vector<std::string>{".cursor/skills/openspec-new.md"});
  EXPECT_EQ(read(".cursor/skills/openspec-ff.md").find("---\nname: /opsx-ff\n"), 0u);
}

TEST_F(SkillFilesTest, FailsAtTheFirstFileOperation) {
  // A file blocks the folder for one skill, so creating that folder fails with the operating
  // system's error. Generation returns at once: skills ordered earlier are already written, and
  // later ones are never reached.
  write(".claude/skills/openspec-new", "a file where a folder goes");
  auto st = generate_skill_files(project_, "claude");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  EXPECT_TRUE(exists(".claude/skills/openspec-explore/SKILL.md"));  // written before
  EXPECT_FALSE(exists(".claude/skills/openspec-continue"));         // never reached
}

}  // namespace
}  // namespace veltrix::commands::project
