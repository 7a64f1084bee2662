// The three slash-command texts: their table, sizes, sections and the names they hold.
#include "templates/slash_commands.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "text_checks.h"

namespace veltrix::templates {
namespace {

using namespace testing;

// The table must hold exactly three commands, in proposal, apply, archive order, and each body
// must be the very text of its named constant, so the table and the constants can't drift apart.
TEST(SlashCommandTexts, TableOrderDescriptionsAndBodies) {
  auto cmds = slash_commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].name, "proposal");
  EXPECT_EQ(cmds[0].description, "Scaffold a new OpenSpec change and validate strictly.");
  EXPECT_EQ(cmds[0].body, PROPOSAL_BODY);
  EXPECT_EQ(cmds[1].name, "apply");
  EXPECT_EQ(cmds[1].description, "Implement an approved OpenSpec change and keep tasks in sync.");
  EXPECT_EQ(cmds[1].body, APPLY_BODY);
  EXPECT_EQ(cmds[2].name, "archive");
  EXPECT_EQ(cmds[2].description, "Archive a deployed OpenSpec change and update specs.");
  EXPECT_EQ(cmds[2].body, ARCHIVE_BODY);
  // The lookup is case-sensitive: "Proposal" with a capital first letter finds nothing and gives
  // nullptr.
  EXPECT_EQ(find_slash_command("Proposal"), nullptr);

  // Bytes exceed characters by 2 for apply and archive. That matches the single three-byte UTF-8
  // character each one is shown to hold below, while proposal is pure ASCII, so both of its counts
  // are 2319.
  struct Case {
    std::string_view name, body;
    size_t bytes, chars, line_feeds;
  } cases[] = {
      {"proposal", PROPOSAL_BODY, 2319, 2319, 21},
      {"apply", APPLY_BODY, 1232, 1230, 16},
      {"archive", ARCHIVE_BODY, 2423, 2421, 52},
  };
  for (const auto& c : cases) {
    expect_clean_body(c.name, c.body);
    EXPECT_EQ(c.body.size(), c.bytes) << c.name;
    EXPECT_EQ(chars(c.body), c.chars) << c.name;
    // expect_clean_body rejects a final newline, so each counted line feed sits between two lines
    // of the body.
    EXPECT_EQ(count(c.body, "\n"), c.line_feeds) << c.name;
    auto lines = lines_of(c.body);
    // The Guardrails heading must be the very first line, while expect_in_order only requires the
    // three headings in this order, each after the one before, with anything between them.
    EXPECT_EQ(lines.front(), "**Guardrails**") << c.name;
    expect_in_order(c.name, lines, {"**Guardrails**", "**Steps**", "**Reference**"});
    // They go into TOML multi-line strings unescaped.
    EXPECT_EQ(c.body.find('\\'), std::string_view::npos) << c.name;
    // A triple quote would close a TOML multi-line basic string early, and a backslash would begin
    // an escape sequence.
    EXPECT_EQ(c.body.find("\"\"\""), std::string_view::npos) << c.name;
  }
  EXPECT_TRUE(is_ascii(PROPOSAL_BODY));
  // count searches for the character's multi-byte encoding, so one match accounts for the whole
  // 2-byte gap between bytes and characters above.
  EXPECT_EQ(count(APPLY_BODY, "\u2014"), 1u);
  EXPECT_EQ(count(ARCHIVE_BODY, "\u2713"), 1u);
}

// A missing heading gives an empty section and a count of 0, so the failure shows up as a wrong
// number. numbered() also requires the 7 steps to run 1 to 7 with no gaps.
TEST(SlashCommandTexts, ProposalSections) {
  auto lines = lines_of(PROPOSAL_BODY);
  auto guard = section(lines, "**Guardrails**", "**Steps**");
  EXPECT_EQ(bullets(guard), 5u);
  EXPECT_EQ(numbered(section(lines, "**Steps**", "**Reference**")), 7u);
  EXPECT_EQ(bullets(section(lines, "**Reference**", "")), 2u);
  // Each literal, backticks included, need only appear somewhere in the body; its position, order
  // and repeats are not checked.
  expect_names("proposal", PROPOSAL_BODY,
               {"`openspec/AGENTS.md`", "`openspec/project.md`", "`openspec/changes/`", "`openspec/specs/`",
                "`change-id`", "`proposal.md`", "`tasks.md`", "`design.md`", "`openspec/changes/<id>/`", "`design.md`",
                "`changes/<id>/specs/<capability>/spec.md`", "`## ADDED|MODIFIED|REMOVED Requirements`",
                "`#### Scenario:`", "`### Requirement:`", "`rg -c`", "`rg -n \"Requirement:\" openspec/specs/`"});
}

TEST(SlashCommandTexts, ApplyAndArchiveShareTheFirstThreeGuardrails) {
  auto proposal_guard = section(lines_of(PROPOSAL_BODY), "**Guardrails**", "**Steps**");
  // The first three lines after the Guardrails heading are taken as they stand, so proposal's
  // section must hold at least three lines, and they must be its first three bullets with nothing
  // before them.
  std::vector<std::string> first_three(proposal_guard.begin(), proposal_guard.begin() + 3);
  for (auto body : {APPLY_BODY, ARCHIVE_BODY}) {
    auto guard = section(lines_of(body), "**Guardrails**", "**Steps**");
    std::vector<std::string> items;
    // Only the bullet lines of apply and archive are compared, so each must hold exactly those
    // three bullets with the same order and wording; other lines may sit between them.
    for (const auto& l : guard)
      if (l.rfind("- ", 0) == 0) items.push_back(l);
    EXPECT_EQ(items, first_three);
  }
}

TEST(SlashCommandTexts, ApplySections) {
  auto lines = lines_of(APPLY_BODY);
  auto steps = section(lines, "**Steps**", "**Reference**");
  ASSERT_FALSE(steps.empty());
  // The ASSERT above ends the test before front() could be called on an empty section.
  EXPECT_NE(steps.front().find("TODO"), std::string::npos) << "a line asking to track the steps as to-dos";
  EXPECT_EQ(numbered(steps), 5u);
  EXPECT_EQ(bullets(section(lines, "**Reference**", "")), 3u);
  expect_names("apply", APPLY_BODY,
               {"`changes/<id>/proposal.md`", "`design.md`", "`tasks.md`", "`- [x]`", "`openspec/changes/`",
                "`openspec/specs/`", "`openspec/changes/<id>/specs/`", "`openspec/specs/<capability>/spec.md`",
                "`rg -n \"Requirement:\" openspec/changes/<id>/specs/`"});
}

// In archive, every numbered step must be wholly bold after its number: "1. **Check status**"
// matches, but "1. Check **status**" does not.
TEST(SlashCommandTexts, ArchiveSections) {
  auto lines = lines_of(ARCHIVE_BODY);
  auto steps = section(lines, "**Steps**", "**Reference**");
  static const std::regex bold_step("^[0-9]+\\. \\*\\*.+\\*\\*$");
  size_t bold = 0;
  for (const auto& l : steps) bold += std::regex_match(l, bold_step);
  EXPECT_EQ(numbered(steps), 6u);
  // Bold lines are a subset of numbered lines, so equal counts of 6 mean that every step is bold.
  EXPECT_EQ(bold, 6u);
  EXPECT_EQ(bullets(section(lines, "**Reference**", "")), 3u);
  expect_names("archive", ARCHIVE_BODY,
               {"`proposal.md`", "`tasks.md`", "`design.md`", "`- [ ]`", "`- [x]`", "\"Sync specs now (recommended)\"",
                "\"Archive without syncing\"", "`mkdir -p openspec/changes/archive`",
                "`openspec/changes/archive/YYYY-MM-DD-<id>/`", "Archive Complete", "`openspec/changes/`",
                "`ls openspec/changes/<id>/specs/`", "`openspec/specs/`"});
  // The summary is a fenced block.
  EXPECT_EQ(count(ARCHIVE_BODY, "```"), 2u);
  // A missing fence gives npos, which is not less than any position, so the check also fails when
  // the opening fence is absent.
  EXPECT_LT(ARCHIVE_BODY.find("```"), ARCHIVE_BODY.find("Archive Complete"));
}

}  // namespace
}  // namespace veltrix::templates
