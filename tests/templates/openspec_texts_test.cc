// The root instruction texts and the config.yaml template: sizes, managed-block shape, sections.
#include "templates/openspec_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "text_checks.h"
#include "util/text.h"

namespace veltrix::templates {
namespace {

using namespace testing;

// The byte counts are pinned, so any edit to a text shows up here. Each text must be ASCII and
// hold exactly one start and one end marker, at its very start and very end.
TEST(RootInstructionTexts, LengthsAndManagedBlockShape) {
  struct Case {
    std::string_view name, text;
    size_t bytes;
  } cases[] = {
      {"CLAUDE.md", CLAUDE_MD_TEXT, 645},           {".cursorrules", CURSOR_RULES_TEXT, 855},
      {".windsurfrules", WINDSURF_RULES_TEXT, 598}, {"CLINE.md", CLINE_MD_TEXT, 543},
      {"short", SHORT_INSTRUCTIONS_TEXT, 405},
  };
  EXPECT_EQ(OPENSPEC_START_MARKER, "<!-- OPENSPEC:START -->");
  EXPECT_EQ(OPENSPEC_END_MARKER, "<!-- OPENSPEC:END -->");
  EXPECT_EQ(OPENSPEC_START_MARKER.size(), 23u);
  EXPECT_EQ(OPENSPEC_END_MARKER.size(), 21u);
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.size(), c.bytes) << c.name;
    EXPECT_TRUE(is_ascii(c.text)) << c.name;
    EXPECT_TRUE(text::starts_with(c.text, "<!-- OPENSPEC:START -->\n# OpenSpec Instructions\n")) << c.name;
    EXPECT_TRUE(c.text.ends_with("\n<!-- OPENSPEC:END -->\n")) << c.name;
    EXPECT_EQ(count(c.text, "<!-- OPENSPEC:START -->"), 1u) << c.name;
    EXPECT_EQ(count(c.text, "<!-- OPENSPEC:END -->"), 1u) << c.name;
  }
  // CLAUDE_MD_TEXT is the 644-byte managed block plus one line feed, which matches its 645 bytes
  // above.
  EXPECT_EQ(OPSX_MANAGED_BLOCK.size(), 644u);
  EXPECT_EQ(std::string(OPSX_MANAGED_BLOCK) + "\n", CLAUDE_MD_TEXT);
}

TEST(RootInstructionTexts, Sections) {
  expect_names("CLAUDE.md", CLAUDE_MD_TEXT,
               {"AI assistants", "`/opsx:*`", "Quick reference:\n", "`/opsx:new`", "`/opsx:continue`", "`/opsx:apply`",
                "'openspec update'"});
  // The skills trigger list and the quick reference in CLAUDE.md hold three bullets each.
  EXPECT_EQ(bullets(section(lines_of(CLAUDE_MD_TEXT),
                            "Always use the `/opsx:*` skills when the request:", "Quick reference:")),
            3u);
  EXPECT_EQ(bullets(section(lines_of(CLAUDE_MD_TEXT), "Quick reference:", "")), 3u);

  // The other four texts share this opening sentence as a whole line.
  const char* first = "This project uses OpenSpec for spec-driven development.";
  for (auto t : {CURSOR_RULES_TEXT, WINDSURF_RULES_TEXT, CLINE_MD_TEXT, SHORT_INSTRUCTIONS_TEXT})
    EXPECT_TRUE(find_line(lines_of(t), first).has_value());

  auto cursor = lines_of(CURSOR_RULES_TEXT);
  // Each cursor section is measured up to the next heading, so the headings must stay in this
  // order.
  expect_in_order("cursor", cursor, {"## Quick Reference", "## Skills", "## Workflow"});
  auto quick = section(cursor, "## Quick Reference", "## Skills");
  EXPECT_EQ(bullets(quick), 4u);
  auto skills = section(cursor, "## Skills", "## Workflow");
  EXPECT_EQ(bullets(skills), 4u);
  EXPECT_EQ(numbered(section(cursor, "## Workflow", "<!-- OPENSPEC:END -->")), 4u);
  // The four openspec paths must appear in the cursor, cline and short texts. The windsurf text is
  // not checked here.
  for (auto path :
       {"`openspec/specs/`", "`openspec/changes/`", "`openspec/changes/archive/`", "`openspec/config.yaml`"})
    for (auto t : {CURSOR_RULES_TEXT, CLINE_MD_TEXT, SHORT_INSTRUCTIONS_TEXT}) expect_names("paths", t, {path});
  for (auto skill : {"`/opsx:new`", "`/opsx:continue`", "`/opsx:apply`", "`/opsx:archive`"}) {
    expect_names("cursor skills", CURSOR_RULES_TEXT, {skill});
    expect_names("cline skills", CLINE_MD_TEXT, {skill});
  }

  // Windsurf is the cursor text without its Workflow section.
  std::string cursor_text(CURSOR_RULES_TEXT);
  // Cutting the cursor text from "## Workflow\n" up to its end marker must give the windsurf text
  // exactly, so the two must change together.
  size_t wf = cursor_text.find("## Workflow\n");
  size_t end = cursor_text.find("<!-- OPENSPEC:END -->");
  ASSERT_NE(wf, std::string::npos);
  EXPECT_EQ(cursor_text.substr(0, wf) + cursor_text.substr(end), WINDSURF_RULES_TEXT);

  auto cline = lines_of(CLINE_MD_TEXT);
  expect_in_order("cline", cline, {"## Directory Structure", "## Skills"});
  EXPECT_EQ(bullets(section(cline, "## Directory Structure", "## Skills")), 4u);
  EXPECT_NE(CLINE_MD_TEXT.find("Feature specifications (current truth)"), std::string_view::npos);

  auto shortl = lines_of(SHORT_INSTRUCTIONS_TEXT);
  expect_in_order("short", shortl, {"## Directory Structure", "## Skills"});
  EXPECT_EQ(bullets(section(shortl, "## Directory Structure", "## Skills")), 4u);
  auto short_skills = section(shortl, "## Skills", "<!-- OPENSPEC:END -->");
  // Counts non-empty lines, so the short Skills section stays a single line of prose.
  size_t sentences = 0;
  for (const auto& l : short_skills) sentences += !l.empty();
  EXPECT_EQ(sentences, 1u);
  expect_names("short", SHORT_INSTRUCTIONS_TEXT, {"`/opsx:*`"});
}

TEST(ConfigYamlTemplate, Properties) {
  std::string_view t = CONFIG_YAML_TEMPLATE;
  // The template is 573 bytes in 20 lines, each ending in a line feed, so lines_of yields exactly
  // 20 entries.
  EXPECT_EQ(t.size(), 573u);
  EXPECT_TRUE(is_ascii(t));
  EXPECT_EQ(count(t, "\n"), 20u);
  EXPECT_EQ(t.back(), '\n');
  auto lines = lines_of(t);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "schema: spec-driven");
  EXPECT_EQ(lines[1], "");
  size_t empty = 0;
  // After the schema line and a blank, every line is a comment or a blank, and exactly one blank
  // splits the two comment paragraphs.
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      ++empty;
      continue;
    }
    EXPECT_EQ(lines[i][0], '#') << lines[i];
  }
  EXPECT_EQ(empty, 1u) << "two comment paragraphs";
  // No line may set context: uncommented; the template shows it only as a comment.
  for (const auto& l : lines) EXPECT_FALSE(text::starts_with(l, "context:")) << l;
  EXPECT_EQ(lines[2], "# Project context (optional)");
  auto second = find_line(lines, "# Per-artifact rules (optional)");
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(lines[*second - 1].empty());
  auto ctx = find_line(lines, "# context: |");
  ASSERT_TRUE(ctx.has_value());
  EXPECT_LT(*ctx, *second);
  // The three lines after "# context: |" must be its commented, indented example body.
  for (size_t i = 1; i <= 3; ++i) EXPECT_TRUE(text::starts_with(lines[*ctx + i], "#   ")) << lines[*ctx + i];
  auto rules = find_line(lines, "# rules:");
  ASSERT_TRUE(rules.has_value());
  // Both searches start at the rules line, so proposal and tasks are found only inside the rules
  // example.
  auto proposal = find_line(lines, "#   proposal:", *rules);
  auto tasks = find_line(lines, "#   tasks:", *rules);
  ASSERT_TRUE(proposal && tasks);
  EXPECT_LT(*proposal, *tasks);
  EXPECT_TRUE(text::starts_with(lines[*proposal + 1], "#     - "));
  EXPECT_TRUE(text::starts_with(lines[*tasks + 1], "#     - "));
  for (auto word : {"AI", "tech stack", "conventions", "style guides", "domain knowledge", "artifact"})
    expect_names("config", t, {word});
}

}  // namespace
}  // namespace veltrix::templates
