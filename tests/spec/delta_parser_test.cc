/*
 * Tests parse_delta_spec, which reads a delta spec's Markdown into a DeltaPlan of added, modified,
 * removed and renamed requirements. It also tests extract_requirement_name_from_line and the
 * plan's JSON form. Table cases compare whole plans through their dumped JSON, so a difference in
 * any field or in block order shows up as one string mismatch. Every text that yields no operation
 * must fail with the same single message, not with an empty plan.
 */
#include "spec/delta_parser.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace veltrix::spec {
namespace {

// The exact text every input without an operation must produce; it is compared byte for byte, so a
// change to the parser's wording has to be made here too.
const std::string kNoOpError =
    "Invalid format: Delta spec must contain at least one operation (ADDED, MODIFIED, REMOVED, or RENAMED)";

// Fields go in the aggregate's order: header line as written, bare name, raw text. The cases
// expect raw to start with the header, to have CRLF turned into LF, and to lose trailing blank
// lines while keeping inner ones.
RequirementBlock block(std::string header, std::string name, std::string raw) {
  return RequirementBlock{std::move(header), std::move(name), std::move(raw)};
}

// Each case pairs a text with the whole plan expected from it. DeltaPlan's aggregate order is
// added, modified, removed, renamed, so for example {{}, {}, {"R", "S"}, {...}} fills only removed
// and renamed.
TEST(DeltaParser, PlansFromTexts) {
  struct Case {
    const char* what;
    std::string text;
    DeltaPlan plan;
  };
  // Worked fence example: "````" opens a fence that neither "~~~" nor the shorter "```" can close,
  // so "### Requirement: Inside" stays text of A until "`````  " closes it. The "```" after B is
  // never closed, so it counts as no fence, and the "## REMOVED Requirements" after it still opens
  // a section.
  const Case cases[] = {
      {"added block keeps scenarios and inner blank lines, drops trailing ones",
       "# Delta\n\nintro\n\n## ADDED Requirements\n\n### Requirement: Login\nThe system SHALL log in.\n\n"
       "#### Scenario: ok\n- WHEN x\n\n\n### Requirement:Bare\n\n## Purpose\nignored\n",
       {{block("### Requirement: Login", "Login",
               "### Requirement: Login\nThe system SHALL log in.\n\n#### Scenario: ok\n- WHEN x"),
         block("### Requirement:Bare", "Bare", "### Requirement:Bare")},
        {},
        {},
        {}}},
      {"CRLF lines parse like LF lines",
       "## MODIFIED Requirements\r\n### Requirement: A  \r\nbody\r\n\r\n",
       {{}, {block("### Requirement: A  ", "A", "### Requirement: A  \nbody")}, {}, {}}},
      {"empty name, and text before the first heading is ignored",
       "## ADDED Requirements\nprose first\n### Requirement:\nx\n",
       {{block("### Requirement:", "", "### Requirement:\nx")}, {}, {}, {}}},
      {"an indented heading opens a block only as the section's first non-blank line",
       "## ADDED Requirements\n\n   ### Requirement: First\n  ### Requirement: Inner\n",
       {{block("### Requirement: First", "First", "### Requirement: First\n  ### Requirement: Inner")}, {}, {}, {}}},
      {"repeated section: every occurrence keeps its blocks, in text order",
       "## ADDED Requirements\n### Requirement: Old\n## ADDED Requirements\n### Requirement: New\n",
       {{block("### Requirement: Old", "Old", "### Requirement: Old"),
         block("### Requirement: New", "New", "### Requirement: New")},
        {},
        {},
        {}}},
      {"a repeated empty section takes nothing away; repeated REMOVED and RENAMED sections add up",
       "## ADDED Requirements\n### Requirement: Old\n## REMOVED Requirements\n### Requirement: R\n"
       "## RENAMED Requirements\nFROM: ### Requirement: P\nTO: ### Requirement: Q\n"
       "## ADDED Requirements\n## REMOVED Requirements\n- `### Requirement: S`\n"
       "## RENAMED Requirements\n- FROM: `### Requirement: X`\n- TO: `### Requirement: Y`\n",
       {{block("### Requirement: Old", "Old", "### Requirement: Old")}, {}, {"R", "S"}, {{"P", "Q"}, {"X", "Y"}}}},
      {"fenced code: a '## ' or '### Requirement:' line inside it is block text, with ``` and ~~~ fences",
       "## MODIFIED Requirements\n### Requirement: A\nExample:\n```md\n## Notes\n### Requirement: Fake\n```\n\n"
       "#### Scenario: kept\n- x\n\n### Requirement: B\n  ~~~~\n## REMOVED Requirements\n  ~~~\n## Not a section\n"
       "~~~~~\nb\n",
       {{},
        {block("### Requirement: A", "A",
               "### Requirement: A\nExample:\n```md\n## Notes\n### Requirement: Fake\n```\n\n#### Scenario: kept\n- x"),
         block("### Requirement: B", "B",
               "### Requirement: B\n  ~~~~\n## REMOVED Requirements\n  ~~~\n## Not a section\n~~~~~\nb")},
        {},
        {}}},
      {"a fence of backticks is not closed by tildes nor by a shorter run; one never closed is no fence",
       "## ADDED Requirements\n### Requirement: A\n````\n~~~\n```\n### Requirement: Inside\n`````  \n"
       "### Requirement: B\n```\n## REMOVED Requirements\n### Requirement: A\n",
       {{block("### Requirement: A", "A", "### Requirement: A\n````\n~~~\n```\n### Requirement: Inside\n`````"),
         block("### Requirement: B", "B", "### Requirement: B\n```")},
        {},
        {"A"},
        {}}},
      {"a leading byte-order mark is no part of the first heading",
       "\xEF\xBB\xBF## ADDED Requirements\r\n### Requirement: A\r\nx\r\n",
       {{block("### Requirement: A", "A", "### Requirement: A\nx")}, {}, {}, {}}},
      {"bullet renames as the format's conventions write them",
       "## RENAMED Requirements\n- FROM: `### Requirement: Login`\n- TO: `### Requirement: Sign-in`\n",
       {{}, {}, {}, {{"Login", "Sign-in"}}}},
      {"extra spaces around a section name are allowed; other spellings are not sections",
       "##   ADDED Requirements   \n### Requirement: A\n## added requirements\n### Requirement: B\n"
       "##ADDED Requirements\n### Requirement: C\n### ADDED Requirements\n",
       {{block("### Requirement: A", "A", "### Requirement: A")}, {}, {}, {}}},
      {"REMOVED line forms, repeats kept, prose skipped",
       "## REMOVED Requirements\n### Requirement: A\n- `### Requirement: B`\n**Reason**: gone\n"
       "* ### Requirement: C\n- * ### Requirement: D\n* - ### Requirement: E\n``### Requirement: F``\n"
       "- plain bullet\n  ### Requirement: A  \n",
       {{}, {}, {"A", "B", "C", "D", "F", "A"}, {}}},
      {"RENAMED: FROM/TO, - FROM/TO and - FROM/- TO pair; a TO with nothing pending pairs nothing",
       "## RENAMED Requirements\nFROM: `### Requirement: A`\nTO: `### Requirement: B`\n"
       "- FROM: ### Requirement: C\nTO: ### Requirement: D\n"
       "- FROM: ### Requirement: E\n- TO: ### Requirement: F\nsome prose\nTO: ### Requirement: G\n",
       {{}, {}, {}, {{"A", "B"}, {"C", "D"}, {"E", "F"}}}},
      {"RENAMED: a FROM without a heading sets nothing; two FROMs keep the second; a TO without a "
       "name clears the pending name",
       "## RENAMED Requirements\nFROM: A\nTO: ### Requirement: X\n"
       "FROM: ### Requirement: P\nFROM: ### Requirement: Q\nTO: ### Requirement: R\n"
       "FROM: ### Requirement: S\nTO: nothing\nTO: ### Requirement: T\n"
       "FROM: ### Requirement: Dropped\n",
       {{}, {}, {}, {{"Q", "R"}}}},
  };
  // Comparing dumps checks every field and the order of every list at once, and on failure gtest
  // prints both plans as readable text.
  for (const auto& c : cases) {
    auto got = parse_delta_spec(c.text);
    // ASSERT rather than EXPECT, so a failed parse stops here before got-> dereferences a result
    // that holds only an error.
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    EXPECT_EQ(got->to_json().dump(), c.plan.to_json().dump()) << c.what;
  }
}

// The inputs are empty text, sections that are not delta sections, an ADDED section with no
// requirement heading, and REMOVED and RENAMED lines that name no heading. All of them must fail
// alike.
TEST(DeltaParser, NoOperationIsTheOneError) {
  const char* inputs[] = {
      "",
      "# Title\n\n## Purpose\nJust a purpose.\n",
      "## ADDED Requirements\nonly prose, no heading\n",
      "## REMOVED Requirements\n- not a requirement\n## RENAMED Requirements\nFROM: x\nTO: y\n",
  };
  for (const char* in : inputs) {
    auto got = parse_delta_spec(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error(), kNoOpError) << in;
  }
  // The other error kind is checked only for its display text, which is "Missing section: "
  // followed by the detail.
  EXPECT_EQ((ParseError{ParseError::Kind::MissingSection, "ADDED"}.display()), "Missing section: ADDED");
}

// A line may carry backticks and one leading "- " or "* " mark, and is trimmed by Unicode
// White_Space. The heading words must match exactly in case and spacing. nullopt means the line is
// no heading, while "" is a heading whose name is empty. A mark glued to the heading, as in
// "-###", is not stripped.
TEST(DeltaParser, RequirementNameFromLine) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"### Requirement: A", "A"},
      {"`### Requirement: A`", "A"},
      {"- ### Requirement: A", "A"},
      {"* ### Requirement: A", "A"},
      {"- `### Requirement: A`  ", "A"},
      {"\u3000- ### Requirement:\u00A0A\u2003", "A"},  // Unicode White_Space trims
      {"### Requirement:", ""},
      {"* - ### Requirement: A", std::nullopt},  // only the first mark goes
      {"-### Requirement: A", std::nullopt},
      {"### requirement: A", std::nullopt},
      {"##  Requirement: A", std::nullopt},
      {"\u180E### Requirement: A", std::nullopt},  // U+180E is not White_Space
      {"", std::nullopt},
  };
  // Comparing optionals keeps "no heading" and "empty name" apart.
  for (const auto& c : cases) EXPECT_EQ(extract_requirement_name_from_line(c.line), c.name) << c.line;
}

// A default plan still writes all four arrays. Added blocks use the keys header_line, name and
// raw, renames use from and to, and quotes and tabs inside strings come out escaped.
TEST(DeltaParser, JsonFormIsCompactAndComplete) {
  DeltaPlan plan;
  EXPECT_EQ(json::compact(plan.to_json()), R"({"added":[],"modified":[],"removed":[],"renamed":[]})");
  plan.added.push_back(block("### Requirement: \"Q\"", "\"Q\"", "### Requirement: \"Q\"\n\tx"));
  plan.removed = {"R"};
  plan.renamed = {{"a", "b"}};
  EXPECT_EQ(json::compact(plan.to_json()),
            R"({"added":[{"header_line":"### Requirement: \"Q\"","name":"\"Q\"","raw":"### Requirement: \"Q\"\n\tx"}],)"
            R"("modified":[],"removed":["R"],"renamed":[{"from":"a","to":"b"}]})");
}

}  // namespace
}  // namespace veltrix::spec
