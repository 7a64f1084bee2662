/*
 * Drives generate_tool_files for every registered agent and checks the exact set of files it
 * writes, with each size rebuilt from the marker lengths, each command's body length and each
 * agent's front matter, plus the exact start and end of a few of them. Further tests check that
 * ids are lower-cased before lookup, that a root instruction file keeps the user's bytes outside
 * its managed block, that the first failure stops later writes, and that codex writes only under
 * the home folder. The fixture supplies project_, home_ and root_, and its write, read, exists and
 * mkdir helpers take paths inside the project.
 */
#include "commands/project/tool_files.h"

#include <gtest/gtest.h>

#include <map>

#include "commands/project/agent_registry.h"
#include "project_fixture.h"
#include "templates/openspec_texts.h"
#include "templates/slash_commands.h"
#include "templates/slash_frontmatter.h"

namespace veltrix::commands::project {
namespace {

using ToolFilesTest = testing::ProjectTest;
namespace fm = templates::slash_frontmatter;
using templates::CLAUDE_MD_TEXT;

// kStart and kEnd are the byte lengths of the start and end marker lines without their line feeds,
// 23 for "<!-- OPENSPEC:START -->" and 21 for "<!-- OPENSPEC:END -->"; kBody holds each command's
// body length.
constexpr size_t kStart = 23, kEnd = 21;
const std::map<std::string, size_t> kBody = {{"proposal", 2319}, {"apply", 1232}, {"archive", 2423}};

// Size of a file made of front matter, an empty line, then the managed block: front, "\n\n", the
// start marker and its line feed, the body and a line feed, the end marker and a line feed. For
// claude's apply that is front.size() + 2 + 23 + 1 + 1232 + 1 + 21 + 1, which is front.size() +
// 1281.
size_t standard(const std::string& front, const std::string& cmd) {
  return front.size() + 2 + kStart + 1 + kBody.at(cmd) + 1 + kEnd + 1;
}

// Maps each file's path relative to dir to its bytes; tree entries that end in '/' are folders and
// are skipped.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& rel : testing::tree(dir))
    if (rel.back() != '/') out[rel] = *fs::read_bytes(fs::join(dir, rel));
  return out;
}

TEST_F(ToolFilesTest, AllAgentsIntoAnEmptyProject) {
  for (const auto& row : agent_registry())
    ASSERT_TRUE(generate_tool_files(project_, std::string(row.id)).ok()) << row.id;

  // Expected files: name -> size computed from the texts' stated lengths and the front matters.
  std::map<std::string, size_t> want = {
      {"CLAUDE.md", 645},   {".cursorrules", 855}, {".windsurfrules", 598}, {"CLINE.md", 543}, {"CODEBUDDY.md", 405},
      {"COSTRICT.md", 405}, {"IFLOW.md", 405},     {"QODER.md", 405},       {"QWEN.md", 405},
  };
  // Each of these agents writes one file per command, named dir + "/" + prefix + command + suffix,
  // in the shape standard() measures under its own front matter; several rows reuse another
  // agent's front-matter function.
  struct Std {
    const char* dir;
    const char* prefix;
    const char* suffix;
    std::string (*front)(std::string_view);
  } standard_agents[] = {
      {".agent/workflows", "openspec-", ".md", fm::antigravity},
      {".claude/commands/openspec", "", ".md", fm::claude},
      {".cursor/commands", "openspec-", ".md", fm::cursor},
      {".github/prompts", "openspec-", ".prompt.md", fm::github_copilot},
      {".opencode/command", "openspec-", ".md", fm::opencode},
      {".amazonq/prompts", "openspec-", ".md", fm::amazon_q},
      {".augment/commands", "openspec-", ".md", fm::auggie},
      {".clinerules/workflows", "openspec-", ".md", fm::cline},
      {".codebuddy/commands/openspec", "", ".md", fm::codebuddy},
      {".continue/prompts", "openspec-", ".prompt", fm::continue_dev},
      {".cospec/openspec/commands", "openspec-", ".md", fm::costrict},
      {".crush/commands/openspec", "", ".md", fm::claude},
      {".iflow/commands", "openspec-", ".md", fm::cursor},
      {".qoder/commands/openspec", "", ".md", fm::claude},
      {".roo/commands", "openspec-", ".md", fm::cline},
      {".windsurf/workflows", "openspec-", ".md", fm::windsurf},
  };
  for (const std::string cmd : {"proposal", "apply", "archive"}) {
    for (const auto& a : standard_agents) {
      // opencode's front matter ends with a line feed, which trimming drops.
      std::string front = a.front(cmd);
      if (front.back() == '\n') front.pop_back();
      // For example, ".github/prompts" with "openspec-", "apply" and ".prompt.md" gives
      // ".github/prompts/openspec-apply.prompt.md".
      want[std::string(a.dir) + "/" + a.prefix + cmd + a.suffix] = standard(front, cmd);
    }
    // Factory's file is the standard shape plus an empty line and "$ARGUMENTS" before the end
    // marker line, 2 + 10 bytes, as the ends_with check below confirms.
    want[".factory/commands/openspec-" + cmd + ".md"] = standard(fm::factory(cmd), cmd) + 2 + 10;
    // Kilocode has no front matter and no empty line, so the file starts at the start marker; for
    // archive that is 23 + 1 + 2423 + 1 + 21 + 1 = 2470 bytes.
    want[".kilocode/workflows/openspec-" + cmd + ".md"] = kStart + 1 + kBody.at(cmd) + 1 + kEnd + 1;
    // A TOML file is the gemini header built around an empty body, plus the body itself; gemini
    // and qwen are expected to have the same size.
    size_t toml = fm::gemini_toml(cmd, "").size() + kBody.at(cmd);
    want[".gemini/commands/openspec/" + cmd + ".toml"] = toml;
    want[".qwen/commands/openspec-" + cmd + ".toml"] = toml;
  }
  auto files = snapshot(project_);
  std::map<std::string, size_t> got;
  for (const auto& [name, bytes] : files) got[name] = bytes.size();
  // Comparing whole maps fails on any extra or missing file, not only on a wrong size.
  EXPECT_EQ(got, want);

  // Codex writes to the home folder only.
  auto home = snapshot(home_);
  // One codex prompt per command; codex's front matter is measured without dropping a final line
  // feed.
  ASSERT_EQ(home.size(), 3u);
  EXPECT_EQ(home.at(".codex/prompts/openspec-apply.md").size(), standard(fm::codex("apply"), "apply"));

  // Shapes of a few.
  EXPECT_EQ(files.at("CLAUDE.md"), CLAUDE_MD_TEXT);
  const std::string& claude_apply = files.at(".claude/commands/openspec/apply.md");
  // rfind with position 0 returning 0 is a starts-with test.
  EXPECT_EQ(claude_apply.rfind(fm::claude("apply") + "\n\n<!-- OPENSPEC:START -->\n**Guardrails**\n", 0), 0u);
  EXPECT_TRUE(claude_apply.ends_with("\n<!-- OPENSPEC:END -->\n"));
  const std::string& toml = files.at(".gemini/commands/openspec/proposal.toml");
  EXPECT_EQ(toml.rfind("description = \"Scaffold a new OpenSpec change and validate strictly.\"\n", 0), 0u);
  EXPECT_TRUE(toml.ends_with("\n\"\"\"\n"));
  EXPECT_EQ(files.at(".kilocode/workflows/openspec-archive.md").rfind("<!-- OPENSPEC:START -->\n", 0), 0u);
  EXPECT_TRUE(files.at(".factory/commands/openspec-apply.md").ends_with("\n\n$ARGUMENTS\n<!-- OPENSPEC:END -->\n"));

  // A second run leaves every byte as it was.
  for (const auto& row : agent_registry()) ASSERT_TRUE(generate_tool_files(project_, std::string(row.id)).ok());
  // Whole contents are compared here, so a rewrite that changes bytes but keeps the length would
  // still be caught.
  EXPECT_EQ(snapshot(project_), files);
}

// Mixed-case ids write the same files as their lower-case forms, while names with spaces, unknown
// ids and the empty id are not errors: they return ok and write nothing.
TEST_F(ToolFilesTest, IdsAreLowerCasedForGeneration) {
  struct Case {
    const char* id;
    const char* writes;  // a file it writes, or null for nothing at all
  } cases[] = {
      {"GEMINI", ".gemini/commands/openspec/proposal.toml"},
      {"Cursor", ".cursorrules"},
      {"RooCode", ".roo/commands/openspec-apply.md"},
      {"iFlow", "IFLOW.md"},
      {"\xE2\x84\xAAilocode", ".kilocode/workflows/openspec-apply.md"},
      {"Claude Code", nullptr},
      {"GitHub Copilot", nullptr},
      {"unknown", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty project folder, which must exist because generation fails on
    // a missing folder, so files from one case cannot satisfy another case's check.
    std::filesystem::remove_all(project_);
    mkdir("");
    ASSERT_TRUE(generate_tool_files(project_, c.id).ok()) << c.id;
    if (c.writes) EXPECT_TRUE(exists(c.writes)) << c.id;
    else EXPECT_TRUE(testing::tree(project_).empty()) << c.id;
  }
}

// The first START...END pair is replaced by the managed block and every byte around it is kept,
// CRLF endings and the byte-order mark included. With no complete pair the block is appended:
// after an empty line when the file ends in a line feed, after a single line feed when it does
// not. A lone START, or an END before any START, leaves the file as it was, with nothing appended.
TEST_F(ToolFilesTest, RootFileKeepsTheUsersBytesOutsideTheBlock) {
  const std::string block(templates::OPSX_MANAGED_BLOCK);  // the claude text without its line feed
  const std::string old = "<!-- OPENSPEC:START -->\nold\n<!-- OPENSPEC:END -->";
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"block between user text", "# Mine\r\n\r\n" + old + "\r\nnotes\r\n", "# Mine\r\n\r\n" + block + "\r\nnotes\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF" + old + "\n", "\xEF\xBB\xBF" + block + "\n"},
      {"first block of two", old + "\n" + old + "\n", block + "\n" + old + "\n"},
      {"no block: appended after an empty line", "# Mine\n", "# Mine\n\n" + block + "\n"},
      {"no block, no final line feed", "# Mine", "# Mine\n" + block + "\n"},
      {"empty file", "", block + "\n"},
      {"END before START is no block, and a marker is there", "<!-- OPENSPEC:END -->\nmine\n<!-- OPENSPEC:START -->\n",
       "<!-- OPENSPEC:END -->\nmine\n<!-- OPENSPEC:START -->\n"},
      {"START only", "<!-- OPENSPEC:START -->\nmine\n", "<!-- OPENSPEC:START -->\nmine\n"},
  };
  for (const auto& c : cases) {
    // Each case overwrites CLAUDE.md, so no case builds on the one before it.
    write("CLAUDE.md", c.before);
    ASSERT_TRUE(generate_tool_files(project_, "claude").ok()) << c.name;
    EXPECT_EQ(read("CLAUDE.md"), c.after) << c.name;
  }
}

// Generation writes the root file first and the command folder after it, stops at the first error,
// and returns the OS error text with its number.
TEST_F(ToolFilesTest, FirstFailureIsAnsweredAndNothingMoreIsWritten) {
  // The project folder does not exist: the root file fails first, and the command folder is
  // not created either.
  std::string missing = root_ + "/absent";
  auto st = generate_tool_files(missing, "claude");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
  // The failed run does not create the missing project folder.
  EXPECT_FALSE(fs::exists(missing));

  // A file where the command folder should be: the root file is written, then the error.
  write(".cursor", "in the way");
  auto blocked = generate_tool_files(project_, "cursor");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "File exists (os error 17)");
  // The root file was written before the command folder failed, so it stays on disk.
  EXPECT_TRUE(exists(".cursorrules"));

  // A root instruction file that is not text.
  write("QWEN.md", "\xFF\xFE");
  auto binary = generate_tool_files(project_, "qwen");
  ASSERT_FALSE(binary.ok());
  EXPECT_EQ(binary.error(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(exists(".qwen"));
}

// With HOME unset codex has nowhere to write, and the call still returns ok.
TEST_F(ToolFilesTest, CodexWithoutHomeWritesNothing) {
  ::unsetenv("HOME");
  ASSERT_TRUE(generate_tool_files(project_, "codex").ok());
  EXPECT_TRUE(testing::tree(project_).empty());
  EXPECT_TRUE(testing::tree(home_).empty());
}

}  // namespace
}  // namespace veltrix::commands::project
