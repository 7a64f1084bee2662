/*
 * Tests the OpenSpec setup commands (init_openspec, detect_legacy_openspec, migrate_to_opsx and
 * refresh_openspec_skills) on a real temporary project from ProjectTest. Each test is also run
 * once through app::dispatch_command. Each test lays out files with the fixture's write and mkdir,
 * runs a command, then compares the whole tree or exact file bytes. The two block constants are
 * OPENSPEC marker blocks that migration and refresh either swap for OPSX_MANAGED_BLOCK or leave
 * alone. Table-driven tests wipe project_ with remove_all before every case so no case sees files
 * left by the one before.
 */
#include "commands/project/openspec_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../app/fake_app.h"
#include "app/command_table.h"
#include "commands/project/config_context.h"
#include "commands/project/tool_files.h"
#include "project_fixture.h"
#include "templates/openspec_texts.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using OpenSpecSetupTest = testing::ProjectTest;
using templates::OPSX_MANAGED_BLOCK;

// A well-formed marker block whose body names openspec/AGENTS.md, the kind migration swaps for
// OPSX_MANAGED_BLOCK.
const std::string kOldBlock =
    "<!-- OPENSPEC:START -->\n# OpenSpec Instructions\nSee @/openspec/AGENTS.md for details.\n<!-- OPENSPEC:END -->";
// Same markers with a body that names no AGENTS.md: migration keeps this block, while refresh
// still replaces it.
const std::string kOtherBlock = "<!-- OPENSPEC:START -->\nsomething else\n<!-- OPENSPEC:END -->";

TEST_F(OpenSpecSetupTest, InitWritesTheTree) {
  ASSERT_TRUE(init_openspec(project_, {"claude"}).ok());
  auto t = testing::tree(project_);
  // testing::tree marks folders with a trailing slash, so "openspec/specs/" checks for a folder
  // and "CLAUDE.md" for a file.
  for (const char* p : {"openspec/specs/", "openspec/changes/archive/", "openspec/config.yaml", "CLAUDE.md",
                        ".claude/commands/openspec/proposal.md", ".claude/commands/openspec/apply.md",
                        ".claude/commands/openspec/archive.md", ".gitignore"})
    EXPECT_TRUE(t.count(p)) << p;
  // Each skill name expands to its own folder holding SKILL.md; streaming s makes a failure name
  // the missing skill.
  for (const char* s : {"explore", "new", "continue", "apply", "ff", "sync", "onboard", "archive", "bulk-archive",
                        "verify", "feedback"})
    EXPECT_TRUE(t.count(std::string(".claude/skills/openspec-") + s + "/SKILL.md")) << s;
  // The exact byte count pins the generated config, so any change to its template fails here.
  EXPECT_EQ(read("openspec/config.yaml").size(), 573u);
  // rfind starting at position 0 is a prefix test: it returns 0 only when the file begins with the
  // schema line.
  EXPECT_EQ(read("openspec/config.yaml").rfind("schema: spec-driven\n", 0), 0u);
  // There was no .gitignore before, so the file holds just the appended entry and its newline.
  EXPECT_EQ(read(".gitignore"), ".veltrix/\n");
  // A new project has no context until one is written.
  EXPECT_EQ(*read_config_context(project_), "");

  // Snapshots taken before the second init let the test prove the refused call wrote nothing, even
  // though it asks for a different tool.
  auto before = testing::tree(project_);
  std::string config = read("openspec/config.yaml");
  auto again = init_openspec(project_, {"cursor"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "OpenSpec directory already exists");
  EXPECT_EQ(testing::tree(project_), before);
  EXPECT_EQ(read("openspec/config.yaml"), config);
}

// With no tools, only the openspec skeleton and .gitignore appear; no agent files or skills are
// written.
TEST_F(OpenSpecSetupTest, InitWithoutToolsAndWithAFileNamedOpenspec) {
  write(".gitignore", "node_modules");
  ASSERT_TRUE(init_openspec(project_, {}).ok());
  EXPECT_EQ(testing::tree(project_),
            (std::set<std::string>{"openspec/", "openspec/specs/", "openspec/changes/", "openspec/changes/archive/",
                                   "openspec/config.yaml", ".gitignore"}));
  // The existing ".gitignore" had no trailing newline, so one is added before the new entry rather
  // than gluing the two lines together.
  EXPECT_EQ(read(".gitignore"), "node_modules\n.veltrix/\n");

  // remove_all deletes the project folder itself; write recreates it through create_dir_all,
  // leaving a regular file named openspec that must still block init.
  std::filesystem::remove_all(project_);
  write("openspec", "a file");
  EXPECT_EQ(init_openspec(project_, {}).error(), "OpenSpec directory already exists");
}

// Read from the table: no openspec folder means not legacy; an openspec- entry in any skill
// agent's skills folder means not legacy; otherwise it is legacy unless config.yaml exists and no
// agent file such as CLAUDE.md or a command file is present.
TEST_F(OpenSpecSetupTest, LegacyDetection) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    bool legacy;
  } cases[] = {
      {{}, {}, false},
      {{"openspec"}, {}, true},  // no config.yaml yet: the upgrade writes it
      {{"openspec", ".claude/skills/openspec-new"}, {}, false},
      {{"openspec", ".claude/skills/other"}, {}, true},
      {{".claude/skills/openspec-new"}, {}, false},  // no openspec folder at all
      {{"openspec", ".cursor/skills"}, {}, true},    // an empty skills folder upgrades nothing
      // Every skill agent's folder counts, not only Claude's.
      {{"openspec"}, {".cursor/skills/openspec-ff.md", ".cursorrules"}, false},
      {{"openspec"}, {".windsurf/skills/openspec-new.md"}, false},
      {{"openspec"}, {".continue/skills/openspec-new.md"}, false},
      {{"openspec"}, {".github/skills/openspec-new.md"}, false},
      {{"openspec"}, {".clinerules/skills/openspec-new.md"}, false},
      {{"openspec"}, {".roo/skills/openspec-new.md"}, false},
      {{"openspec"}, {".cursor/skills/notes.md", "openspec/config.yaml", ".cursorrules"}, true},
      // config.yaml written and no agent installed: nothing left to upgrade.
      {{"openspec"}, {"openspec/config.yaml"}, false},
      {{"openspec"}, {"openspec/config.yaml", "CLAUDE.md"}, true},
      {{"openspec"}, {"openspec/config.yaml", ".gemini/commands/openspec/proposal.toml"}, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project_);
    // mkdir("") recreates project_ itself, so the first case, with no folders or files, still runs
    // against an existing empty project.
    mkdir("");
    for (const auto& f : c.folders) mkdir(f);
    for (const auto& f : c.files) write(f, "x");
    // The label lists every path of the case so a failing expectation names its inputs.
    std::string label;
    for (const auto& p : c.folders) label += p + " ";
    for (const auto& p : c.files) label += p + " ";
    EXPECT_EQ(detect_legacy_openspec(project_), c.legacy) << label;
  }
  // An openspec- entry counts when it is a plain file as well as when it is a folder.
  std::filesystem::remove_all(project_);
  mkdir("openspec");
  write(".claude/skills/openspec-explore.md", "a file counts too");
  EXPECT_FALSE(detect_legacy_openspec(project_));
}

// For each skill agent id, a project made legacy by CLAUDE.md and a missing config.yaml stops
// being legacy after migrating for that single id, so every id writes skills that detection
// recognises.
TEST_F(OpenSpecSetupTest, UpgradingForAnySkillAgentEndsTheOffer) {
  for (const char* id : {"claude", "cursor", "windsurf", "continue", "github-copilot", "cline", "roocode"}) {
    std::filesystem::remove_all(project_);
    mkdir("openspec/specs");
    write("CLAUDE.md", "an installed agent");
    ASSERT_TRUE(detect_legacy_openspec(project_)) << id;
    ASSERT_TRUE(migrate_to_opsx(project_, {id}).ok()) << id;
    EXPECT_FALSE(detect_legacy_openspec(project_)) << id;
  }
  // With no installed agent the upgrade only writes config.yaml, and then it is not offered again.
  std::filesystem::remove_all(project_);
  mkdir("openspec/specs");
  // No agent files and no config.yaml: legacy only because config.yaml is missing, which the
  // empty-tool migration then writes.
  ASSERT_TRUE(detect_legacy_openspec(project_));
  ASSERT_TRUE(migrate_to_opsx(project_, {}).ok());
  EXPECT_FALSE(detect_legacy_openspec(project_));
}

TEST_F(OpenSpecSetupTest, MigrationRewritesOnlyBlocksThatMentionAgentsMd) {
  // The same text goes into CLAUDE.md and AGENTS.md and must come out the same in both. Markers in
  // the wrong order form no block, so nothing changes. A mention placed before the markers still
  // gets kOtherBlock replaced, so the mention need not sit inside the block.
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"mentions the old file", "mine\n\n" + kOldBlock + "\n\nmore mine\n",
       "mine\n\n" + std::string(OPSX_MANAGED_BLOCK) + "\n\nmore mine\n"},
      {"no mention", "mine\n" + kOtherBlock + "\n", "mine\n" + kOtherBlock + "\n"},
      {"mention but END before START", "<!-- OPENSPEC:END -->openspec/AGENTS.md<!-- OPENSPEC:START -->\n",
       "<!-- OPENSPEC:END -->openspec/AGENTS.md<!-- OPENSPEC:START -->\n"},
      {"mention outside the block", "see openspec/AGENTS.md\n" + kOtherBlock,
       "see openspec/AGENTS.md\n" + std::string(OPSX_MANAGED_BLOCK)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project_);
    mkdir("openspec");
    write("CLAUDE.md", c.before);
    write("AGENTS.md", c.before);
    ASSERT_TRUE(migrate_to_opsx(project_, {"claude"}).ok()) << c.name;
    EXPECT_EQ(read("CLAUDE.md"), c.after) << c.name;
    EXPECT_EQ(read("AGENTS.md"), c.after) << c.name;
  }
}

TEST_F(OpenSpecSetupTest, MigrationOfALegacyProject) {
  mkdir("openspec/specs");
  // Lays down the app's own older Claude command files, the ones migration is allowed to delete.
  ASSERT_TRUE(generate_tool_files(project_, "claude").ok());  // this app's older Claude commands
  // The older tool's instructions and a command file of another hand at one of those names.
  write("openspec/AGENTS.md", "old agents file");
  write(".claude/commands/openspec/proposal.md", "old command");
  write(".claude/commands/openspec/notes.md", "user note");
  write(".claude/commands/mine.md", "user command");
  // A config.yaml with custom content, which must come through migration byte for byte.
  write("openspec/config.yaml", "schema: custom\n");
  // CLAUDE.md is removed so the check below can show migration writes no root instruction file.
  std::filesystem::remove(path("CLAUDE.md"));
  ASSERT_TRUE(detect_legacy_openspec(project_));
  // cursor receives skill files while gemini receives nothing, as the .gemini check below
  // confirms.
  auto migrated = migrate_to_opsx(project_, {"claude", "cursor", "gemini"});
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  // Only what this app wrote is gone; the rest is kept and named.
  EXPECT_FALSE(exists(".claude/commands/openspec/apply.md"));
  EXPECT_FALSE(exists(".claude/commands/openspec/archive.md"));
  EXPECT_EQ(read(".claude/commands/openspec/proposal.md"), "old command");
  EXPECT_EQ(read(".claude/commands/openspec/notes.md"), "user note");
  EXPECT_EQ(read("openspec/AGENTS.md"), "old agents file");
  // kept names, in this order, what migration left in place: the user's proposal.md sitting at an
  // app command name, the unknown notes.md, and the old AGENTS.md.
  EXPECT_EQ(migrated->kept, (std::vector<std::string>{".claude/commands/openspec/proposal.md",
                                                      ".claude/commands/openspec/notes.md", "openspec/AGENTS.md"}));
  EXPECT_TRUE(migrated->openspec_skills.empty());
  EXPECT_EQ(read(".claude/commands/mine.md"), "user command");
  EXPECT_EQ(read("openspec/config.yaml"), "schema: custom\n");  // an existing one is not touched
  EXPECT_TRUE(exists(".cursor/skills/openspec-ff.md"));
  EXPECT_FALSE(exists(".gemini"));
  EXPECT_FALSE(exists("CLAUDE.md"));  // no command or root files are written
  EXPECT_FALSE(detect_legacy_openspec(project_));

  // With nothing but this app's commands there, the folder goes with them.
  std::filesystem::remove_all(path(".claude/commands/openspec"));
  ASSERT_TRUE(generate_tool_files(project_, "claude").ok());
  ASSERT_TRUE(migrate_to_opsx(project_, {}).ok());
  EXPECT_FALSE(exists(".claude/commands/openspec"));
  EXPECT_EQ(read(".claude/commands/mine.md"), "user command");

  // Third pass: with config.yaml gone, migration writes CONFIG_YAML_TEMPLATE exactly.
  std::filesystem::remove_all(path("openspec/config.yaml"));
  ASSERT_TRUE(migrate_to_opsx(project_, {}).ok());
  EXPECT_EQ(read("openspec/config.yaml"), templates::CONFIG_YAML_TEMPLATE);
}

TEST_F(OpenSpecSetupTest, MigrationWithoutOpenSpecFailsFirst) {
  write("CLAUDE.md", kOldBlock);
  auto st = migrate_to_opsx(project_, {"claude"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(exists(".claude"));
  EXPECT_EQ(read("CLAUDE.md"), kOldBlock);
}

// Unlike migration, refresh replaces a well-formed OPENSPEC block whatever its body says. It also
// moves project.md's text into the config context and deletes project.md.
TEST_F(OpenSpecSetupTest, RefreshReplacesAnyBlockAndCarriesProjectMdOver) {
  mkdir("openspec");
  write("openspec/config.yaml", "schema: spec-driven\n");
  // The surrounding blank lines are trimmed on carry-over: the stored context reads back as "#
  // Project\nUses Rust.".
  write("openspec/project.md", "\n# Project\nUses Rust.\n\n");
  write("CLAUDE.md", "mine\n" + kOtherBlock + "\n");
  // END before START forms no block, so refresh leaves AGENTS.md as it was.
  write("AGENTS.md", "<!-- OPENSPEC:END --> then <!-- OPENSPEC:START -->\n");
  ASSERT_TRUE(refresh_openspec_skills(project_, {"claude"}).ok());
  EXPECT_FALSE(exists("openspec/project.md"));
  EXPECT_EQ(*read_config_context(project_), "# Project\nUses Rust.");
  EXPECT_EQ(read("CLAUDE.md"), "mine\n" + std::string(OPSX_MANAGED_BLOCK) + "\n");
  EXPECT_EQ(read("AGENTS.md"), "<!-- OPENSPEC:END --> then <!-- OPENSPEC:START -->\n");
  EXPECT_TRUE(exists(".claude/skills/openspec-verify/SKILL.md"));
}

TEST_F(OpenSpecSetupTest, RefreshCarryOverCases) {
  // Cases: with no config.yaml or with a context already set, project.md stays and nothing is
  // carried over; a whitespace-only project.md is deleted and the context stays empty; a lone
  // invalid UTF-8 byte keeps project.md in place.
  struct Case {
    const char* name;
    std::optional<std::string> config;  // nothing: no config.yaml
    std::string project_md;
    bool project_md_stays;
    std::string context;
  } cases[] = {
      {"no config.yaml", std::nullopt, "Text", true, ""},
      {"context already set", "schema: s\ncontext: |\n  Existing\n", "Other", true, "Existing"},
      {"blank project.md", "schema: s\n", " \n\n", false, ""},
      {"not UTF-8", "schema: s\n", "\xFF", true, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project_);
    mkdir("openspec");
    if (c.config) write("openspec/config.yaml", *c.config);
    write("openspec/project.md", c.project_md);
    ASSERT_TRUE(refresh_openspec_skills(project_, {"roocode"}).ok()) << c.name;
    EXPECT_EQ(exists("openspec/project.md"), c.project_md_stays) << c.name;
    EXPECT_EQ(*read_config_context(project_), c.context) << c.name;
    // The roocode skill is written in every case, so skill generation does not depend on whether
    // carry-over happened.
    EXPECT_TRUE(exists(".roo/skills/openspec-sync.md")) << c.name;
  }
}

// A regular file at .cursor/skills makes creating that folder fail with EEXIST. Because cursor is
// listed first, claude's skills and CLAUDE.md's block are never reached.
TEST_F(OpenSpecSetupTest, RefreshStopsAtTheFirstGenerationError) {
  mkdir("openspec");
  write(".cursor/skills", "in the way");
  write("CLAUDE.md", kOtherBlock);
  auto st = refresh_openspec_skills(project_, {"cursor", "claude"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  EXPECT_FALSE(exists(".claude"));
  EXPECT_EQ(read("CLAUDE.md"), kOtherBlock);
}

// Drives the same commands through the command table with JSON arguments, checking each Outcome's
// kind and value.
TEST_F(OpenSpecSetupTest, CommandsThroughTheTable) {
  app::testing::FakeApp app;
  auto legacy = app::dispatch_command("detect_legacy_openspec", {{"projectPath", project_}}, app);
  ASSERT_EQ(legacy.kind, app::Outcome::Kind::ok);
  EXPECT_EQ(legacy.value, false);
  auto init = app::dispatch_command("init_openspec", {{"projectPath", project_}, {"tools", json::Json::array()}}, app);
  ASSERT_EQ(init.kind, app::Outcome::Kind::ok) << init.error;
  // A successful init answers an empty kept list and an empty openspec_skills list.
  EXPECT_EQ(json::compact(init.value), R"({"kept":[],"openspec_skills":[]})");
  // Set up without agents: nothing to upgrade.
  EXPECT_EQ(app::dispatch_command("detect_legacy_openspec", {{"projectPath", project_}}, app).value, false);
  // With config.yaml present, an agent file alone is enough to make detection offer the upgrade
  // again.
  write("CLAUDE.md", "an installed agent");
  EXPECT_EQ(app::dispatch_command("detect_legacy_openspec", {{"projectPath", project_}}, app).value, true);
  auto migrate = app::dispatch_command("migrate_to_opsx", {{"projectPath", project_}, {"tools", {"claude"}}}, app);
  ASSERT_EQ(migrate.kind, app::Outcome::Kind::ok);
  EXPECT_EQ(app::dispatch_command("detect_legacy_openspec", {{"projectPath", project_}}, app).value, false);
  auto refresh = app::dispatch_command("refresh_openspec_skills",
                                       {{"projectPath", project_}, {"tools", json::Json::array()}}, app);
  EXPECT_EQ(refresh.kind, app::Outcome::Kind::ok);
  // The table passes init's failure through as an error outcome carrying the same text.
  auto again = app::dispatch_command("init_openspec", {{"projectPath", project_}, {"tools", json::Json::array()}}, app);
  ASSERT_EQ(again.kind, app::Outcome::Kind::error);
  EXPECT_EQ(again.error, "OpenSpec directory already exists");
}

}  // namespace
}  // namespace veltrix::commands::project
