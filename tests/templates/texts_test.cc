// The fixed texts written into projects: every stated property of each one.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "templates/openspec_texts.h"
#include "templates/skills_frontmatter.h"
#include "templates/skills_templates.h"
#include "templates/slash_commands.h"
#include "util/text.h"

namespace veltrix::templates {
namespace {

// Counts UTF-8 characters by counting each byte that is not a continuation byte (bit pattern
// 10xxxxxx), so "a" followed by a three-byte character is 4 bytes but 2 characters.
size_t chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Occurrences don't overlap, because after a match the search resumes past its end: "aaaa" holds
// "aa" twice, not three times.
size_t count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// True only when every byte is below 0x80; an empty string counts as ASCII.
bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Copies each line from text::lines into an owned std::string, so sections can be sliced by
// iterator and compared with vectors of strings.
std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  for (auto l : text::lines(s)) out.emplace_back(l);
  return out;
}

// Index of the first line equal to `line` at or after `from`, or nothing.
std::optional<size_t> find_line(const std::vector<std::string>& lines, std::string_view line, size_t from = 0) {
  // The match is exact and whole-line, so a trailing space or a different heading level means the
  // line isn't found.
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return std::nullopt;
}

// The lines strictly between two heading lines (to the end when `next` is empty).
std::vector<std::string> section(const std::vector<std::string>& lines, std::string_view heading,
                                 std::string_view next) {
  // A missing heading gives an empty vector rather than a failure, so callers see it as a count of
  // 0 or a failed ASSERT on emptiness.
  auto start = find_line(lines, heading);
  if (!start) return {};
  size_t end = lines.size();
  // The next heading is searched for only after the start, and the section runs to the end if it
  // isn't found. For {"A","x","B","y"}, section(A, B) gives {"x"} and section(A, "") gives
  // {"x","B","y"}.
  if (!next.empty())
    if (auto n = find_line(lines, next, *start + 1)) end = *n;
  return {lines.begin() + *start + 1, lines.begin() + end};
}

// Only lines that begin with "- " at column 0 count, so indented sub-bullets and a bare "-" are
// skipped.
size_t bullets(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind("- ", 0) == 0;
  return n;
}

// Top-level numbered lines, "1. ", "2. ", ... in sequence.
size_t numbered(const std::vector<std::string>& lines) {
  // regex_match needs the whole line to fit and the number to begin it, so indented sub-steps are
  // not counted.
  static const std::regex item("^([0-9]+)\\. .*");
  size_t n = 0;
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, item)) {
      // Each number must be one more than the count so far: "1.", "2.", "4." records a failure at
      // "4." yet still returns 3.
      EXPECT_EQ(std::stoul(m[1]), n + 1) << l;
      ++n;
    }
  }
  return n;
}

void expect_clean_body(std::string_view name, std::string_view body) {
  // An ASSERT in a void helper returns only from the helper, so the calling test goes on with its
  // later checks.
  ASSERT_FALSE(body.empty()) << name;
  EXPECT_EQ(text::trim(body), body) << name << ": leading or trailing white space";
  EXPECT_NE(body.back(), '\n') << name;
}

void expect_in_order(std::string_view name, const std::vector<std::string>& lines,
                     std::initializer_list<std::string_view> headings) {
  // from moves past each heading once it is found, so a heading that appears only before its
  // predecessor is reported as out of order, and the first miss ends the helper.
  size_t from = 0;
  for (auto h : headings) {
    auto at = find_line(lines, h, from);
    ASSERT_TRUE(at.has_value()) << name << ": missing or out of order: " << h;
    from = *at + 1;
  }
}

// This is a plain substring search. The literals carry their backticks or quotes, so
// "`openspec/changes/`" is not satisfied by "`openspec/changes/archive/`" alone.
void expect_names(std::string_view name, std::string_view body, std::initializer_list<std::string_view> literals) {
  for (auto lit : literals) EXPECT_NE(body.find(lit), std::string_view::npos) << name << " lacks " << lit;
}

// The table, descriptions and bodies are checked here with this file's own helper functions,
// defined above.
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
  EXPECT_EQ(find_slash_command("Proposal"), nullptr);

  // apply: 1232 − 1230 = 2 and archive: 2423 − 2421 = 2, each being one three-byte character,
  // while proposal's equal counts mean it is ASCII only.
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
    EXPECT_EQ(count(c.body, "\n"), c.line_feeds) << c.name;
    auto lines = lines_of(c.body);
    EXPECT_EQ(lines.front(), "**Guardrails**") << c.name;
    expect_in_order(c.name, lines, {"**Guardrails**", "**Steps**", "**Reference**"});
    // They go into TOML multi-line strings unescaped.
    EXPECT_EQ(c.body.find('\\'), std::string_view::npos) << c.name;
    // The body is later embedded in a TOML """ string, so a triple quote inside it would end that
    // string.
    EXPECT_EQ(c.body.find("\"\"\""), std::string_view::npos) << c.name;
  }
  EXPECT_TRUE(is_ascii(PROPOSAL_BODY));
  // Each count is exactly one, which accounts for the whole byte-to-character gap of its body.
  EXPECT_EQ(count(APPLY_BODY, "\u2014"), 1u);
  EXPECT_EQ(count(ARCHIVE_BODY, "\u2713"), 1u);
}

TEST(SlashCommandTexts, ProposalSections) {
  auto lines = lines_of(PROPOSAL_BODY);
  auto guard = section(lines, "**Guardrails**", "**Steps**");
  EXPECT_EQ(bullets(guard), 5u);
  // The Steps section stops at Reference, and numbered() requires it to run 1 to 7 with no gaps.
  EXPECT_EQ(numbered(section(lines, "**Steps**", "**Reference**")), 7u);
  EXPECT_EQ(bullets(section(lines, "**Reference**", "")), 2u);
  expect_names("proposal", PROPOSAL_BODY,
               {"`openspec/AGENTS.md`", "`openspec/project.md`", "`openspec/changes/`", "`openspec/specs/`",
                "`change-id`", "`proposal.md`", "`tasks.md`", "`design.md`", "`openspec/changes/<id>/`",
                "`design.md`", "`changes/<id>/specs/<capability>/spec.md`", "`## ADDED|MODIFIED|REMOVED Requirements`",
                "`#### Scenario:`", "`### Requirement:`", "`rg -c`", "`rg -n \"Requirement:\" openspec/specs/`"});
}

TEST(SlashCommandTexts, ApplyAndArchiveShareTheFirstThreeGuardrails) {
  auto proposal_guard = section(lines_of(PROPOSAL_BODY), "**Guardrails**", "**Steps**");
  // proposal's Guardrails must open with at least three lines, the three bullets that apply and
  // archive repeat.
  std::vector<std::string> first_three(proposal_guard.begin(), proposal_guard.begin() + 3);
  for (auto body : {APPLY_BODY, ARCHIVE_BODY}) {
    auto guard = section(lines_of(body), "**Guardrails**", "**Steps**");
    std::vector<std::string> items;
    for (const auto& l : guard)
      if (l.rfind("- ", 0) == 0) items.push_back(l);
    EXPECT_EQ(items, first_three);
  }
}

TEST(SlashCommandTexts, ApplySections) {
  auto lines = lines_of(APPLY_BODY);
  auto steps = section(lines, "**Steps**", "**Reference**");
  ASSERT_FALSE(steps.empty());
  // The ASSERT above keeps front() off an empty section.
  EXPECT_NE(steps.front().find("TODO"), std::string::npos) << "a line asking to track the steps as to-dos";
  EXPECT_EQ(numbered(steps), 5u);
  EXPECT_EQ(bullets(section(lines, "**Reference**", "")), 3u);
  expect_names("apply", APPLY_BODY,
               {"`changes/<id>/proposal.md`", "`design.md`", "`tasks.md`", "`- [x]`", "`openspec/changes/`",
                "`openspec/specs/`", "`openspec/changes/<id>/specs/`", "`openspec/specs/<capability>/spec.md`",
                "`rg -n \"Requirement:\" openspec/changes/<id>/specs/`"});
}

TEST(SlashCommandTexts, ArchiveSections) {
  auto lines = lines_of(ARCHIVE_BODY);
  auto steps = section(lines, "**Steps**", "**Reference**");
  static const std::regex bold_step("^[0-9]+\\. \\*\\*.+\\*\\*$");
  size_t bold = 0;
  for (const auto& l : steps) bold += std::regex_match(l, bold_step);
  EXPECT_EQ(numbered(steps), 6u);
  // Matches of the bold pattern are a subset of numbered lines, so 6 of each means that every step
  // is bold.
  EXPECT_EQ(bold, 6u);
  EXPECT_EQ(bullets(section(lines, "**Reference**", "")), 3u);
  expect_names("archive", ARCHIVE_BODY,
               {"`proposal.md`", "`tasks.md`", "`design.md`", "`- [ ]`", "`- [x]`", "\"Sync specs now (recommended)\"",
                "\"Archive without syncing\"", "`mkdir -p openspec/changes/archive`",
                "`openspec/changes/archive/YYYY-MM-DD-<id>/`", "Archive Complete", "`openspec/changes/`",
                "`ls openspec/changes/<id>/specs/`", "`openspec/specs/`"});
  // The summary is a fenced block.
  EXPECT_EQ(count(ARCHIVE_BODY, "```"), 2u);
  // If the fence were missing, find would give npos and the comparison would fail.
  EXPECT_LT(ARCHIVE_BODY.find("```"), ARCHIVE_BODY.find("Archive Complete"));
}

// Each root text must be ASCII only, must hold each marker exactly once, and must have its byte
// size pinned.
TEST(RootInstructionTexts, LengthsAndManagedBlockShape) {
  struct Case {
    std::string_view name, text;
    size_t bytes;
  } cases[] = {
      {"CLAUDE.md", CLAUDE_MD_TEXT, 645},     {".cursorrules", CURSOR_RULES_TEXT, 855},
      {".windsurfrules", WINDSURF_RULES_TEXT, 598}, {"CLINE.md", CLINE_MD_TEXT, 543},
      {"short", SHORT_INSTRUCTIONS_TEXT, 405},
  };
  EXPECT_EQ(OPENSPEC_START_MARKER, "<!-- OPENSPEC:START -->");
  EXPECT_EQ(OPENSPEC_END_MARKER, "<!-- OPENSPEC:END -->");
  // The end marker is the start marker with START replaced by END, which is two bytes fewer: 23
  // and 21.
  EXPECT_EQ(OPENSPEC_START_MARKER.size(), 23u);
  EXPECT_EQ(OPENSPEC_END_MARKER.size(), 21u);
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.size(), c.bytes) << c.name;
    EXPECT_TRUE(is_ascii(c.text)) << c.name;
    EXPECT_TRUE(text::starts_with(c.text, "<!-- OPENSPEC:START -->\n# OpenSpec Instructions\n")) << c.name;
    // The start marker is followed at once by the heading line, and the text ends with a newline
    // after the end marker.
    EXPECT_TRUE(c.text.ends_with("\n<!-- OPENSPEC:END -->\n")) << c.name;
    EXPECT_EQ(count(c.text, "<!-- OPENSPEC:START -->"), 1u) << c.name;
    EXPECT_EQ(count(c.text, "<!-- OPENSPEC:END -->"), 1u) << c.name;
  }
  // CLAUDE_MD_TEXT is the managed block plus one final newline, so 644 + 1 = 645, the size in the
  // table above.
  EXPECT_EQ(OPSX_MANAGED_BLOCK.size(), 644u);
  EXPECT_EQ(std::string(OPSX_MANAGED_BLOCK) + "\n", CLAUDE_MD_TEXT);
}

TEST(RootInstructionTexts, Sections) {
  expect_names("CLAUDE.md", CLAUDE_MD_TEXT,
               {"AI assistants", "`/opsx:*`", "Quick reference:\n", "`/opsx:new`", "`/opsx:continue`", "`/opsx:apply`",
                "'openspec update'"});
  // Section headings can be whole sentences ending in a colon, because section() matches lines
  // exactly.
  EXPECT_EQ(bullets(section(lines_of(CLAUDE_MD_TEXT), "Always use the `/opsx:*` skills when the request:",
                            "Quick reference:")),
            3u);
  EXPECT_EQ(bullets(section(lines_of(CLAUDE_MD_TEXT), "Quick reference:", "")), 3u);

  const char* first = "This project uses OpenSpec for spec-driven development.";
  // The opening sentence must be a line of its own in the four other texts, not just a substring
  // of one.
  for (auto t : {CURSOR_RULES_TEXT, WINDSURF_RULES_TEXT, CLINE_MD_TEXT, SHORT_INSTRUCTIONS_TEXT})
    EXPECT_TRUE(find_line(lines_of(t), first).has_value());

  auto cursor = lines_of(CURSOR_RULES_TEXT);
  expect_in_order("cursor", cursor, {"## Quick Reference", "## Skills", "## Workflow"});
  auto quick = section(cursor, "## Quick Reference", "## Skills");
  EXPECT_EQ(bullets(quick), 4u);
  auto skills = section(cursor, "## Skills", "## Workflow");
  EXPECT_EQ(bullets(skills), 4u);
  // The END marker line serves as the closing heading, so Workflow's steps are counted up to it.
  EXPECT_EQ(numbered(section(cursor, "## Workflow", "<!-- OPENSPEC:END -->")), 4u);
  // Windsurf is left out here because it is checked below as a cut of the cursor text.
  for (auto path : {"`openspec/specs/`", "`openspec/changes/`", "`openspec/changes/archive/`", "`openspec/config.yaml`"})
    for (auto t : {CURSOR_RULES_TEXT, CLINE_MD_TEXT, SHORT_INSTRUCTIONS_TEXT}) expect_names("paths", t, {path});
  for (auto skill : {"`/opsx:new`", "`/opsx:continue`", "`/opsx:apply`", "`/opsx:archive`"}) {
    expect_names("cursor skills", CURSOR_RULES_TEXT, {skill});
    expect_names("cline skills", CLINE_MD_TEXT, {skill});
  }

  // Windsurf is the cursor text without its Workflow section.
  std::string cursor_text(CURSOR_RULES_TEXT);
  size_t wf = cursor_text.find("## Workflow\n");
  size_t end = cursor_text.find("<!-- OPENSPEC:END -->");
  ASSERT_NE(wf, std::string::npos);
  // The cut runs from "## Workflow\n" up to the END marker, so everything before the Workflow
  // heading, including a blank line before it, must appear unchanged in the windsurf text.
  EXPECT_EQ(cursor_text.substr(0, wf) + cursor_text.substr(end), WINDSURF_RULES_TEXT);

  auto cline = lines_of(CLINE_MD_TEXT);
  expect_in_order("cline", cline, {"## Directory Structure", "## Skills"});
  EXPECT_EQ(bullets(section(cline, "## Directory Structure", "## Skills")), 4u);
  EXPECT_NE(CLINE_MD_TEXT.find("Feature specifications (current truth)"), std::string_view::npos);

  auto shortl = lines_of(SHORT_INSTRUCTIONS_TEXT);
  expect_in_order("short", shortl, {"## Directory Structure", "## Skills"});
  EXPECT_EQ(bullets(section(shortl, "## Directory Structure", "## Skills")), 4u);
  auto short_skills = section(shortl, "## Skills", "<!-- OPENSPEC:END -->");
  // Counts the non-empty lines between Skills and the END marker; exactly one means the section is
  // a single line of text.
  size_t sentences = 0;
  for (const auto& l : short_skills) sentences += !l.empty();
  EXPECT_EQ(sentences, 1u);
  expect_names("short", SHORT_INSTRUCTIONS_TEXT, {"`/opsx:*`"});
}

TEST(ConfigYamlTemplate, Properties) {
  std::string_view t = CONFIG_YAML_TEMPLATE;
  // 573 bytes with 20 line feeds and a final newline; the ASSERT below requires lines_of to give
  // 20 lines, with no empty line after the final newline, before any line is indexed.
  EXPECT_EQ(t.size(), 573u);
  EXPECT_TRUE(is_ascii(t));
  EXPECT_EQ(count(t, "\n"), 20u);
  EXPECT_EQ(t.back(), '\n');
  auto lines = lines_of(t);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "schema: spec-driven");
  EXPECT_EQ(lines[1], "");
  size_t empty = 0;
  // From index 2 on, each line is empty or a comment. With exactly one empty line there are two
  // comment paragraphs, and the second begins at the Per-artifact heading, because the line before
  // it is that empty line.
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      ++empty;
      continue;
    }
    EXPECT_EQ(lines[i][0], '#') << lines[i];
  }
  EXPECT_EQ(empty, 1u) << "two comment paragraphs";
  // No line may start with an active context: key; the example appears only commented out, as "#
  // context: |".
  for (const auto& l : lines) EXPECT_FALSE(text::starts_with(l, "context:")) << l;
  EXPECT_EQ(lines[2], "# Project context (optional)");
  auto second = find_line(lines, "# Per-artifact rules (optional)");
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(lines[*second - 1].empty());
  auto ctx = find_line(lines, "# context: |");
  ASSERT_TRUE(ctx.has_value());
  EXPECT_LT(*ctx, *second);
  // The three lines after "# context: |" must be indented comment lines, and ctx + 3 must lie
  // within the 20 lines.
  for (size_t i = 1; i <= 3; ++i) EXPECT_TRUE(text::starts_with(lines[*ctx + i], "#   ")) << lines[*ctx + i];
  auto rules = find_line(lines, "# rules:");
  ASSERT_TRUE(rules.has_value());
  // Both searches start at "# rules:", so mentions before it don't count, and each key is followed
  // by a more deeply indented list item.
  auto proposal = find_line(lines, "#   proposal:", *rules);
  auto tasks = find_line(lines, "#   tasks:", *rules);
  ASSERT_TRUE(proposal && tasks);
  EXPECT_LT(*proposal, *tasks);
  EXPECT_TRUE(text::starts_with(lines[*proposal + 1], "#     - "));
  EXPECT_TRUE(text::starts_with(lines[*tasks + 1], "#     - "));
  for (auto word : {"AI", "tech stack", "conventions", "style guides", "domain knowledge", "artifact"})
    expect_names("config", t, {word});
}

// The eleven skill ids come in a fixed order. Description lookup is case-sensitive, so "Explore"
// gives an empty string, and "proposal" has no skill body even though it is a slash command.
TEST(SkillTexts, DescriptionsAndOrder) {
  auto skills = skills_frontmatter::opsx_skills();
  std::vector<std::string_view> got(skills.begin(), skills.end());
  EXPECT_EQ(got, (std::vector<std::string_view>{"explore", "new", "continue", "apply", "ff", "sync", "onboard",
                                                 "archive", "bulk-archive", "verify", "feedback"}));
  EXPECT_EQ(skills_frontmatter::get_skill_description("explore"),
            "Enter explore mode - think through ideas and investigate problems");
  EXPECT_EQ(skills_frontmatter::get_skill_description("bulk-archive"), "Archive multiple changes at once");
  EXPECT_EQ(skills_frontmatter::get_skill_description("feedback"), "Submit feedback about OpenSpec");
  EXPECT_EQ(skills_frontmatter::get_skill_description("Explore"), "");
  EXPECT_EQ(skills_templates::get_skill_body("proposal"), "");
  // Every listed skill must have both a non-empty description and a non-empty body.
  for (auto s : skills) {
    EXPECT_FALSE(skills_frontmatter::get_skill_description(s).empty()) << s;
    EXPECT_FALSE(skills_templates::get_skill_body(s).empty()) << s;
  }
}

TEST(SkillTexts, BodyProperties) {
  struct Case {
    std::string_view skill;
    size_t bytes, chars;
    std::string_view first_line;
    // Headings that must appear in this order, each found after the previous one.
    std::vector<std::string_view> sections;
    std::string_view steps_heading;  // where the numbered steps live
    size_t steps;
    std::vector<std::string_view> names;
  } cases[] = {
      {"explore", 2000, 1998,
       "Enter explore mode. Think deeply. Visualize freely. Follow the conversation wherever it goes.",
       {"## The Stance", "## OpenSpec Awareness", "### When no change exists", "### When a change exists", "## Guardrails"},
       "", 0, {"`openspec list --json`", "`/opsx:new`", "`/opsx:ff`"}},
      {"new", 928, 928, "Start a new change using the experimental artifact-driven approach.",
       {"**Steps**", "**Guardrails**"}, "**Steps**", 6,
       {"`openspec new change \"<name>\"`", "`openspec status --change \"<name>\"`", "`openspec instructions`"}},
      {"continue", 850, 850, "Continue working on a change by creating the next artifact.", {"**Steps**", "**Guardrails**"},
       "**Steps**", 4,
       {"`openspec list --json`", "`openspec status --change \"<name>\" --json`", "`/opsx:apply`", "`/opsx:archive`"}},
      {"apply", 783, 783, "Implement tasks from an OpenSpec change.", {"**Steps**", "**Guardrails**"}, "**Steps**", 6,
       {"`openspec status --change \"<name>\" --json`", "`openspec instructions apply --change \"<name>\" --json`",
        "`/opsx:archive`"}},
      {"ff", 812, 812,
       "Fast-forward through artifact creation - generate everything needed to start implementation in one go.",
       {"**Steps**", "**Guardrails**"}, "**Steps**", 5,
       {"`openspec new change \"<name>\"`", "`openspec status --change \"<name>\" --json`"}},
      {"sync", 799, 799, "Sync delta specs from a change to main specs.", {"**Steps**", "**Guardrails**"}, "**Steps**", 4,
       {"`openspec/changes/<name>/specs/*/spec.md`", "idempotent"}},
      {"onboard", 833, 827, "Guide the user through their first complete OpenSpec workflow cycle.",
       {"## Preflight", "## Phases", "## Guardrails"}, "## Phases", 11,
       {"`openspec status --json`", "`openspec new change \"<name>\"`"}},
      {"archive", 716, 716, "Archive a completed change in the experimental workflow.", {"**Steps**", "**Guardrails**"},
       "**Steps**", 6, {"`openspec status --change \"<name>\" --json`"}},
      {"bulk-archive", 653, 653, "Archive multiple completed changes in a single operation.",
       {"**Steps**", "**Guardrails**"}, "**Steps**", 9, {"`openspec list --json`"}},
      {"verify", 650, 650, "Verify that an implementation matches the change artifacts.", {"**Steps**", "**Guardrails**"},
       "**Steps**", 7, {"CRITICAL", "WARNING", "SUGGESTION"}},
      {"feedback", 465, 465, "Help the user submit feedback about OpenSpec.", {"**Process**", "**Guardrails**"},
       "**Process**", 5, {"`openspec feedback \"title\" --body \"body\"`"}},
  };
  // The gap between bytes and characters gives the extra continuation bytes: explore 2000 − 1998 =
  // 2 is one three-byte character, and onboard 833 − 827 = 6 is three, matching the counts checked
  // at the end.
  for (const auto& c : cases) {
    std::string_view body = skills_templates::get_skill_body(c.skill);
    expect_clean_body(c.skill, body);
    EXPECT_EQ(body.size(), c.bytes) << c.skill;
    EXPECT_EQ(chars(body), c.chars) << c.skill;
    auto lines = lines_of(body);
    EXPECT_EQ(lines.front(), c.first_line) << c.skill;
    std::vector<std::string> order(c.sections.begin(), c.sections.end());
    size_t from = 0;
    for (const auto& h : order) {
      auto at = find_line(lines, h, from);
      ASSERT_TRUE(at.has_value()) << c.skill << " lacks " << h;
      from = *at + 1;
    }
    // An empty steps_heading, which only explore has, skips the step count.
    if (!c.steps_heading.empty()) {
      // The section ends at the heading listed after steps_heading in sections, so steps_heading
      // must not be last. For onboard, "## Phases" runs up to "## Guardrails", and 11 phases are
      // counted there.
      auto next = c.sections[std::find(c.sections.begin(), c.sections.end(), c.steps_heading) - c.sections.begin() + 1];
      EXPECT_EQ(numbered(section(lines, c.steps_heading, next)), c.steps) << c.skill;
    }
    for (auto n : c.names) EXPECT_NE(body.find(n), std::string_view::npos) << c.skill << " lacks " << n;
    // The usual pattern names what the user supplies.
    bool has_input = body.find("\n**Input**: ") != std::string_view::npos;
    bool expects_input = c.skill != "explore" && c.skill != "onboard" && c.skill != "bulk-archive" && c.skill != "feedback";
    EXPECT_EQ(has_input, expects_input) << c.skill;
  }
  auto explore = lines_of(skills_templates::get_skill_body("explore"));
  ASSERT_GE(explore.size(), 5u);
  // Indexes 2 and 4 must start with these bold sentences, and the ASSERT on size keeps explore[4]
  // within range.
  EXPECT_TRUE(text::starts_with(explore[2], "**Explore mode is for thinking, not implementing.**"));
  EXPECT_TRUE(text::starts_with(explore[4], "**This is a stance, not a workflow.**"));
  // These counts account for the byte-to-character gaps in the table above: one character in
  // explore and three in onboard.
  EXPECT_EQ(count(skills_templates::get_skill_body("explore"), "\u2014"), 1u);
  EXPECT_EQ(count(skills_templates::get_skill_body("onboard"), "\u2192"), 3u);
}

}  // namespace
}  // namespace veltrix::templates
