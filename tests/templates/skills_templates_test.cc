// The skill texts: the skills in order with their descriptions, and every body's properties.
#include "templates/skills_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "templates/skills_frontmatter.h"
#include "text_checks.h"
#include "util/text.h"

namespace veltrix::templates {
namespace {

using namespace testing;

TEST(SkillTexts, DescriptionsAndOrder) {
  // opsx_skills fixes the eleven skills in this order.
  auto skills = skills_frontmatter::opsx_skills();
  std::vector<std::string_view> got(skills.begin(), skills.end());
  EXPECT_EQ(got, (std::vector<std::string_view>{"explore", "new", "continue", "apply", "ff", "sync", "onboard",
                                                "archive", "bulk-archive", "verify", "feedback"}));
  // Lookups are exact and case-sensitive, so "Explore" and an unlisted name give empty strings.
  EXPECT_EQ(skills_frontmatter::get_skill_description("explore"),
            "Enter explore mode - think through ideas and investigate problems");
  EXPECT_EQ(skills_frontmatter::get_skill_description("bulk-archive"), "Archive multiple changes at once");
  EXPECT_EQ(skills_frontmatter::get_skill_description("feedback"), "Submit feedback about OpenSpec");
  EXPECT_EQ(skills_frontmatter::get_skill_description("Explore"), "");
  EXPECT_EQ(skills_templates::get_skill_body("proposal"), "");
  // Every listed skill must have both a description and a body.
  for (auto s : skills) {
    EXPECT_FALSE(skills_frontmatter::get_skill_description(s).empty()) << s;
    EXPECT_FALSE(skills_templates::get_skill_body(s).empty()) << s;
  }
}

TEST(SkillTexts, BodyProperties) {
  struct Case {
    std::string_view skill;
    // bytes is the body size and chars its character count. They differ only by multibyte
    // characters: explore's one em dash adds 2 bytes (2000 vs 1998), and onboard's three arrows
    // add 6 (833 vs 827).
    size_t bytes, chars;
    std::string_view first_line;
    std::vector<std::string_view> sections;
    std::string_view steps_heading;  // where the numbered steps live
    size_t steps;
    std::vector<std::string_view> names;
  } cases[] = {
      {"explore",
       2000,
       1998,
       "Enter explore mode. Think deeply. Visualize freely. Follow the conversation wherever it goes.",
       {"## The Stance", "## OpenSpec Awareness", "### When no change exists", "### When a change exists",
        "## Guardrails"},
       "",
       0,
       {"`openspec list --json`", "`/opsx:new`", "`/opsx:ff`"}},
      {"new",
       928,
       928,
       "Start a new change using the experimental artifact-driven approach.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       6,
       {"`openspec new change \"<name>\"`", "`openspec status --change \"<name>\"`", "`openspec instructions`"}},
      {"continue",
       850,
       850,
       "Continue working on a change by creating the next artifact.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       4,
       {"`openspec list --json`", "`openspec status --change \"<name>\" --json`", "`/opsx:apply`", "`/opsx:archive`"}},
      {"apply",
       783,
       783,
       "Implement tasks from an OpenSpec change.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       6,
       {"`openspec status --change \"<name>\" --json`", "`openspec instructions apply --change \"<name>\" --json`",
        "`/opsx:archive`"}},
      {"ff",
       812,
       812,
       "Fast-forward through artifact creation - generate everything needed to start implementation in one go.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       5,
       {"`openspec new change \"<name>\"`", "`openspec status --change \"<name>\" --json`"}},
      {"sync",
       799,
       799,
       "Sync delta specs from a change to main specs.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       4,
       {"`openspec/changes/<name>/specs/*/spec.md`", "idempotent"}},
      {"onboard",
       833,
       827,
       "Guide the user through their first complete OpenSpec workflow cycle.",
       {"## Preflight", "## Phases", "## Guardrails"},
       "## Phases",
       11,
       {"`openspec status --json`", "`openspec new change \"<name>\"`"}},
      {"archive",
       716,
       716,
       "Archive a completed change in the experimental workflow.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       6,
       {"`openspec status --change \"<name>\" --json`"}},
      {"bulk-archive",
       653,
       653,
       "Archive multiple completed changes in a single operation.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       9,
       {"`openspec list --json`"}},
      {"verify",
       650,
       650,
       "Verify that an implementation matches the change artifacts.",
       {"**Steps**", "**Guardrails**"},
       "**Steps**",
       7,
       {"CRITICAL", "WARNING", "SUGGESTION"}},
      {"feedback",
       465,
       465,
       "Help the user submit feedback about OpenSpec.",
       {"**Process**", "**Guardrails**"},
       "**Process**",
       5,
       {"`openspec feedback \"title\" --body \"body\"`"}},
  };
  for (const auto& c : cases) {
    std::string_view body = skills_templates::get_skill_body(c.skill);
    expect_clean_body(c.skill, body);
    EXPECT_EQ(body.size(), c.bytes) << c.skill;
    EXPECT_EQ(chars(body), c.chars) << c.skill;
    auto lines = lines_of(body);
    EXPECT_EQ(lines.front(), c.first_line) << c.skill;
    std::vector<std::string> order(c.sections.begin(), c.sections.end());
    size_t from = 0;
    // Each heading is searched from just after the one before, so the headings must appear in the
    // listed order.
    for (const auto& h : order) {
      auto at = find_line(lines, h, from);
      ASSERT_TRUE(at.has_value()) << c.skill << " lacks " << h;
      from = *at + 1;
    }
    // An empty steps_heading, as for explore, skips the step count.
    if (!c.steps_heading.empty()) {
      // The step section ends at the heading listed right after steps_heading, so steps_heading
      // must not be the last entry in sections.
      auto next = c.sections[std::find(c.sections.begin(), c.sections.end(), c.steps_heading) - c.sections.begin() + 1];
      EXPECT_EQ(numbered(section(lines, c.steps_heading, next)), c.steps) << c.skill;
    }
    for (auto n : c.names) EXPECT_NE(body.find(n), std::string_view::npos) << c.skill << " lacks " << n;
    // The usual pattern names what the user supplies.
    bool has_input = body.find("\n**Input**: ") != std::string_view::npos;
    // Four skills have no "**Input**: " line, and every other skill must have one.
    bool expects_input =
        c.skill != "explore" && c.skill != "onboard" && c.skill != "bulk-archive" && c.skill != "feedback";
    EXPECT_EQ(has_input, expects_input) << c.skill;
  }
  auto explore = lines_of(skills_templates::get_skill_body("explore"));
  // Guards the explore[4] index used below.
  ASSERT_GE(explore.size(), 5u);
  EXPECT_TRUE(text::starts_with(explore[2], "**Explore mode is for thinking, not implementing.**"));
  EXPECT_TRUE(text::starts_with(explore[4], "**This is a stance, not a workflow.**"));
  // These counts tie the byte and character gaps above to their characters: each em dash and arrow
  // takes 3 bytes.
  EXPECT_EQ(count(skills_templates::get_skill_body("explore"), "\u2014"), 1u);
  EXPECT_EQ(count(skills_templates::get_skill_body("onboard"), "\u2192"), 3u);
}

}  // namespace
}  // namespace veltrix::templates
