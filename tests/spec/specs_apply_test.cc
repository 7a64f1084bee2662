/*
 * Tests apply_delta_to_content, which merges a DeltaPlan into a main spec's text and returns the
 * new text with counts of added, modified, removed and renamed requirements. It also tests
 * merge_warnings and the folder scans find_misplaced_delta_specs and find_spec_updates, which run
 * over a temp tree. The expected texts fix one layout: a blank line after the requirements
 * heading, "---" between blocks, LF endings and one final newline. expect_stable merges each
 * result again with an empty plan, from LF and from CRLF, to show the layout is a fixed point that
 * repeated merges do not change.
 */
#include "spec/specs_apply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "test_tree.h"
#include "util/json.h"

namespace veltrix::spec {
namespace {

// Builds a block the way the parser would: the header is "### Requirement: " plus the name, and
// raw is the header, a newline and the body. This lets tests make plans without parsing a delta.
RequirementBlock req(const std::string& name, const std::string& body) {
  std::string header = "### Requirement: " + name;
  return RequirementBlock{header, name, header + "\n" + body};
}

// Turns each LF into CRLF and leaves other bytes alone, so an input already holding "\r\n" would
// become "\r\r\n". The inputs here hold LF only.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// An empty plan must give back merged unchanged, from both LF and CRLF input. So the output is
// always LF, and the merge's normalising is idempotent.
void expect_stable(const std::string& merged) {
  EXPECT_EQ(apply_delta_to_content(merged, {}, "cap", "chg").content, merged);
  EXPECT_EQ(apply_delta_to_content(crlf(merged), {}, "cap", "chg").content, merged);
}

// A main spec that is empty, or only whitespace including U+3000, is replaced by a template that
// names the capability ("auth") and the change ("add-auth"). The added blocks follow in plan order
// with a "---" between them.
TEST(SpecsApply, BlankMainSpecStartsFromTheTemplate) {
  DeltaPlan plan;
  plan.added = {req("A", "body a"), req("B", "body b")};
  for (const char* main : {"", " \n\t\u3000\n"}) {
    auto out = apply_delta_to_content(main, plan, "auth", "add-auth");
    EXPECT_EQ(out.content,
              "# auth Specification\n\n## Purpose\n\nTBD - created by archiving change 'add-auth'. Update Purpose "
              "after archive.\n\n## Requirements\n\n### Requirement: A\nbody a\n\n---\n### Requirement: B\nbody b\n");
    EXPECT_EQ(out.added, 2u);
    EXPECT_EQ(out.modified + out.removed + out.renamed, 0u);
    expect_stable(out.content);
  }
}

// The plan mixes hits with misses. ADDED Login already exists and is not counted, MODIFIED Missing
// has no target, Gone removed twice counts once, and neither Nowhere nor the rename of Unknown
// matches. So each counter ends at 1. Layout also normalises: the doubled blank line before "##
// Requirements" collapses, a blank line is put after the heading, New is appended after the last
// block and before "## Notes", and trailing blank lines go.
TEST(SpecsApply, AllFourOperationsOnOneSpec) {
  const std::string main =
      "# Auth\n\n## Purpose\nAuth things.\n\n\n## Requirements\nIntro text.\n\n"
      "### Requirement: Login\nlogin body\n\n---\n"
      "### Requirement: Logout\nlogout body\n\n---\n"
      "### Requirement: Old Name\nold body\n#### Scenario: s\n- x\n\n---\n"
      "### Requirement: Gone\ngone body\n\n"
      "## Notes\nSome notes.\n\n";
  DeltaPlan plan;
  plan.added = {req("Login", "ignored: exists"), req("New", "new body")};
  plan.modified = {req("Login", "new login body"), req("Missing", "ignored")};
  plan.removed = {"Gone", "Gone", "Nowhere"};
  plan.renamed = {{"Old Name", "Fresh Name"}, {"Unknown", "X"}};
  const std::string expected =
      "# Auth\n\n## Purpose\nAuth things.\n\n## Requirements\n\nIntro text.\n\n"
      "### Requirement: Login\nnew login body\n\n---\n"
      "### Requirement: Logout\nlogout body\n\n---\n"
      "### Requirement: Fresh Name\nold body\n#### Scenario: s\n- x\n\n---\n"
      "### Requirement: New\nnew body\n\n"
      "## Notes\nSome notes.\n";
  // LF and CRLF input must give the same LF output and the same counts.
  for (const std::string& text : {main, crlf(main)}) {
    auto out = apply_delta_to_content(text, plan, "auth", "chg");
    EXPECT_EQ(out.content, expected);
    EXPECT_EQ(out.added, 1u);
    EXPECT_EQ(out.modified, 1u);
    EXPECT_EQ(out.removed, 1u);
    EXPECT_EQ(out.renamed, 1u);
  }
  expect_stable(expected);
  // Merging the same delta again changes nothing and only the modification finds its target.
  auto again = apply_delta_to_content(expected, plan, "auth", "chg");
  EXPECT_EQ(again.content, expected);
  EXPECT_EQ(again.added + again.removed + again.renamed, 0u);
  // modified counts a found target, even when the replacement text is the same as what is already
  // there.
  EXPECT_EQ(again.modified, 1u);
}

// Each case shows where a block sits relative to "## Requirements" and how the gaps and separators
// around it come out.
TEST(SpecsApply, LayoutEdgeCases) {
  struct Case {
    const char* what;
    std::string main;
    DeltaPlan plan;
    std::string expected;
  };
  // Every operation targets X except ADDED Y. Where X lies outside the requirements section, only
  // Y lands.
  DeltaPlan only_y;
  only_y.added = {req("Y", "y")};
  only_y.renamed = {{"X", "Z"}};
  only_y.removed = {"X"};
  only_y.modified = {req("X", "changed")};
  // Renaming A onto B drops the old B, and the ADDED B ("never") is not added because B then
  // exists.
  DeltaPlan rename_onto_b;
  rename_onto_b.renamed = {{"A", "B"}};
  rename_onto_b.added = {req("B", "never")};
  // Worked example, two blocks named D: the merge keeps one D at the first one's place, with the
  // second's text "second". E follows after a "---", and the trailing blank lines are gone.
  const Case cases[] = {
      {"no requirements heading: everything is before, only ADDED lands", "# T\n\n### Requirement: X\nx\n\n\n", only_y,
       "# T\n\n### Requirement: X\nx\n\n## Requirements\n\n### Requirement: Y\ny\n"},
      {"a requirement above the heading is never touched",
       "### Requirement: X\nx\n## Requirements\n### Requirement: W\nw\n", only_y,
       "### Requirement: X\nx\n\n## Requirements\n\n### Requirement: W\nw\n\n---\n### Requirement: Y\ny\n"},
      {"rename onto an existing name leaves only the renamed block",
       "## Requirements\n### Requirement: A\na body\n### Requirement: B\nb body\n", rename_onto_b,
       "## Requirements\n\n### Requirement: B\na body\n"},
      {"two blocks of one name: one block at the first place with the second's text",
       "## Requirements\n### Requirement: D\nfirst\n\n### Requirement: E\ne\n\n### Requirement: D\nsecond\n",
       {},
       "## Requirements\n\n### Requirement: D\nsecond\n\n---\n### Requirement: E\ne\n"},
      {"a last block ending with --- keeps it and gets no second one",
       "## Requirements\n\n### Requirement: A\na\n\n---\n\n",
       {},
       "## Requirements\n\n### Requirement: A\na\n\n---\n"},
      {"a repeated requirements heading before the first block stays in the preamble; heading kept as written",
       "## Requirements (v2)\n## Requirements\n  intro\n### Requirement: A\na\n",
       {},
       "## Requirements (v2)\n\n## Requirements\n  intro\n\n### Requirement: A\na\n"},
      {"a section straight after the heading is after",
       "## Requirements\n## Other\nx",
       {},
       "## Requirements\n\n\n## Other\nx\n"},
      {"removing the only requirement leaves the heading and an empty line",
       "# T\n## Requirements\n### Requirement: A\na\n", DeltaPlan{{}, {}, {"A"}, {}}, "# T\n\n## Requirements\n\n"},
      {"rename keeps a body-less block to just its new heading", "## Requirements\n### Requirement:Old\n",
       DeltaPlan{{}, {}, {}, {{"Old", "New"}}}, "## Requirements\n\n### Requirement: New\n"},
  };
  // Every edge-case result must also survive a second, empty merge unchanged.
  for (const auto& c : cases) {
    auto out = apply_delta_to_content(c.main, c.plan, "cap", "chg");
    EXPECT_EQ(out.content, c.expected) << c.what;
    expect_stable(out.content);
  }
}

// Real-shaped texts where a merge used to lose the author's words without a word: each case gives
// the merged text and everything a preview tells about it (refusals, unmatched, warnings).
TEST(SpecsApply, KeepsTheAuthorsTextOrSaysWhy) {
  // told is the list merge_warnings returns for the result, each entry starting with the
  // capability "cap". The content still shows what the merge produces, including what a warning
  // says would be lost.
  struct Case {
    const char* what;
    std::string main;
    std::string delta;
    std::string expected;
    std::vector<std::string> told;
  };
  // An HTML comment block. The MODIFIED cases expect it carried from the replaced block into the
  // new one, placed before the separator, unless the new text already holds the same block.
  const std::string trace = "<!-- @trace\nsource: first-change\nupdated: 2025-01-01\ncode:\n  - src/a.c\n-->";
  // Worked example, three main blocks named D: they merge into one with the last text, "third",
  // and give a single warning for the name, not one per extra copy.
  const Case cases[] = {
      {"a fenced '## Requirements' sample in the purpose is purpose text",
       "# T\n\n## Purpose\nLayout:\n```md\n## Requirements\n### Requirement: Sample\n```\n\n## Requirements\n"
       "### Requirement: A\nold a\n",
       "## MODIFIED Requirements\n### Requirement: A\nnew a\n",
       "# T\n\n## Purpose\nLayout:\n```md\n## Requirements\n### Requirement: Sample\n```\n\n## Requirements\n\n"
       "### Requirement: A\nnew a\n",
       {}},
      {"a fenced '## Notes' line inside a main block does not end it",
       "## Requirements\n### Requirement: A\n~~~\n## Notes\n---\n~~~\nmore a\n### Requirement: B\nb\n",
       "## MODIFIED Requirements\n### Requirement: B\nnew b\n",
       "## Requirements\n\n### Requirement: A\n~~~\n## Notes\n---\n~~~\nmore a\n\n---\n### Requirement: B\nnew b\n",
       {}},
      {"a fence never closed hides no heading",
       "## Requirements\n### Requirement: A\n```\na\n### Requirement: B\nb\n",
       "## MODIFIED Requirements\n### Requirement: B\nnew b\n",
       "## Requirements\n\n### Requirement: A\n```\na\n\n---\n### Requirement: B\nnew b\n",
       {}},
      {"a byte-order mark before the heading stays in front and hides nothing",
       "\xEF\xBB\xBF## Requirements\n### Requirement: A\na\n",
       "## MODIFIED Requirements\n### Requirement: A\nnew\n",
       "\xEF\xBB\xBF## Requirements\n\n### Requirement: A\nnew\n",
       {}},
      {"renaming onto a name the main spec has is refused",
       "## Requirements\n### Requirement: A\na\n### Requirement: B\nb\n",
       "## RENAMED Requirements\n- FROM: `### Requirement: A`\n- TO: `### Requirement: B`\n",
       "## Requirements\n\n### Requirement: B\na\n",
       {"cap: renaming requirement 'A' to 'B' would delete the requirement 'B' that the main spec already has"}},
      {"two renames onto one new name are refused",
       "## Requirements\n### Requirement: A\na\n### Requirement: B\nb\n",
       "## RENAMED Requirements\nFROM: ### Requirement: A\nTO: ### Requirement: C\n"
       "FROM: ### Requirement: B\nTO: ### Requirement: C\n",
       "## Requirements\n\n### Requirement: C\nb\n",
       {"cap: renaming requirement 'B' to 'C' would delete the requirement 'A', also renamed to 'C'"}},
      {"two main blocks of one name are refused, once per name",
       "## Requirements\n### Requirement: D\nfirst\n### Requirement: D\nsecond\n### Requirement: D\nthird\n",
       "## ADDED Requirements\n### Requirement: E\ne\n",
       "## Requirements\n\n### Requirement: D\nthird\n\n---\n### Requirement: E\ne\n",
       {"cap: the main spec has more than one requirement 'D'; merging would keep only the last of them"}},
      {"MODIFIED keeps the replaced block's trace blocks before its separator",
       "## Requirements\n### Requirement: A\nold\n\n" + trace + "\n\n---\n### Requirement: B\nb\n",
       "## MODIFIED Requirements\n### Requirement: A\nnew\n\n#### Scenario: s\n- x\n\n---\n",
       "## Requirements\n\n### Requirement: A\nnew\n\n#### Scenario: s\n- x\n\n" + trace +
           "\n\n---\n### Requirement: B\nb\n",
       {}},
      {"MODIFIED whose text already holds the old trace block gets no second copy",
       "## Requirements\n### Requirement: A\nold\n\n" + trace + "\n",
       "## MODIFIED Requirements\n### Requirement: A\nnew\n\n" + trace + "\n",
       "## Requirements\n\n### Requirement: A\nnew\n\n" + trace + "\n",
       {}},
      {"MODIFIED that leaves out scenarios is told, fenced sample headings aside",
       "## Requirements\n### Requirement: A\na\n#### Scenario: one\n#### Scenario: two\n```\n#### Scenario: "
       "sample\n```\n"
       "#### Scenario: three\n",
       "## MODIFIED Requirements\n### Requirement: A\nnew\n#### Scenario: two\n",
       "## Requirements\n\n### Requirement: A\nnew\n#### Scenario: two\n",
       {"cap: MODIFIED requirement 'A' drops scenario(s) 'one', 'three' that the main spec has"}},
      {"ADDED for a name the main spec has is told; a repeat within the delta is the validator's",
       "## Requirements\n### Requirement: A\na\n",
       "## ADDED Requirements\n### Requirement: A\nother a\n### Requirement: N\nn\n### Requirement: N\nn2\n",
       "## Requirements\n\n### Requirement: A\na\n\n---\n### Requirement: N\nn\n",
       {"cap: ADDED requirement 'A' already exists in the main spec; it changes nothing"}},
      {"a name removed twice is found; only an absent one is not",
       "## Requirements\n### Requirement: A\na\n### Requirement: B\nb\n",
       "## REMOVED Requirements\n### Requirement: A\n### Requirement: A\n### Requirement: Z\n",
       "## Requirements\n\n### Requirement: B\nb\n",
       {"cap: REMOVED requirement 'Z' not found in the main spec; it changes nothing"}},
  };
  for (const auto& c : cases) {
    // The delta is parsed from real text, so these cases cover the parser and the merge together;
    // ASSERT stops before *plan on a failed parse.
    auto plan = parse_delta_spec(c.delta);
    ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
    auto out = apply_delta_to_content(c.main, *plan, "cap", "chg");
    EXPECT_EQ(out.content, c.expected) << c.what;
    EXPECT_EQ(merge_warnings(out, "cap"), c.told) << c.what;
    // Written out in full rather than through expect_stable, so the failure message carries the
    // case's description.
    EXPECT_EQ(apply_delta_to_content(out.content, {}, "cap", "chg").content, out.content) << c.what;
  }
}

// Only spec.md files count, and only those not directly in specs/<capability>/ are reported. Paths
// are relative to the change folder and come back in the sorted order listed, not in creation
// order. Other files are ignored, and a missing folder gives an empty list.
TEST(SpecsApply, MisplacedDeltaSpecsAreFound) {
  veltrix::testing::TempTree t;
  t.write("c/specs/auth/spec.md", "x");
  t.write("c/specs/identity/sso/spec.md", "x");
  t.write("c/specs/identity/notes.md", "x");
  t.write("c/specs/spec.md", "x");
  t.write("c/specs/a/b/c/d/spec.md", "x");
  EXPECT_EQ(find_misplaced_delta_specs(t.path("c")),
            (std::vector<std::string>{"specs/a/b/c/d/spec.md", "specs/identity/sso/spec.md", "specs/spec.md"}));
  EXPECT_TRUE(find_misplaced_delta_specs(t.path("none")).empty());
  EXPECT_EQ(misplaced_delta_spec_warning("specs/identity/sso/spec.md"),
            "specs/identity/sso/spec.md is not applied: a delta spec sits directly in specs/<capability>/");
}

// root_ is set from tmp_, so tmp_ must stay declared above it: members are built in declaration
// order. write puts placeholder content "x" at a path under the temp root.
class SpecUpdates : public ::testing::Test {
 protected:
  void write(const std::string& rel) { tmp_.write(rel, "x"); }
  veltrix::testing::TempTree tmp_;
  const std::filesystem::path root_ = tmp_.root();
};

// A capability is a direct subfolder of change/specs that holds spec.md. loose.md and the no-spec
// folder are skipped, the symlinked folder is followed, and results are sorted by capability.
// target_path is the specs folder plus "/<capability>/spec.md". exists is true only when that file
// is there, as for alpha.
TEST_F(SpecUpdates, ListsDeltaSpecsSortedWithTheirTargets) {
  write("change/specs/zeta/spec.md");
  write("change/specs/alpha/spec.md");
  write("change/specs/no-spec/notes.md");
  write("change/specs/loose.md");
  write("shared/linked/spec.md");
  std::filesystem::create_directory_symlink(root_ / "shared/linked", root_ / "change/specs/linked");
  write("specs/alpha/spec.md");
  const std::string change = (root_ / "change").string(), specs = (root_ / "specs").string();

  auto updates = find_spec_updates(change, specs);
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0], (SpecUpdate{change + "/specs/alpha/spec.md", specs + "/alpha/spec.md", "alpha", true}));
  EXPECT_EQ(updates[1].capability, "linked");
  EXPECT_FALSE(updates[1].exists);
  EXPECT_EQ(updates[2], (SpecUpdate{change + "/specs/zeta/spec.md", specs + "/zeta/spec.md", "zeta", false}));
  EXPECT_EQ(json::compact(updates[0].to_json()), R"({"source_path":")" + change +
                                                     R"(/specs/alpha/spec.md","target_path":")" + specs +
                                                     R"(/alpha/spec.md","capability":"alpha","exists":true})");

  // Given the specs folder as the change folder, there is no specs/ subfolder under it, so nothing
  // is listed.
  EXPECT_TRUE(find_spec_updates((root_ / "specs").string(), specs).empty());  // no specs/ folder
  EXPECT_TRUE(find_spec_updates((root_ / "missing").string(), specs).empty());
}

// A byte that is not UTF-8 becomes U+FFFD in the capability name. source_path keeps the raw bytes,
// so it still names the real file.
TEST_F(SpecUpdates, CapabilityNamesAreLossyUtf8) {
  write("change/specs/bad\xFFname/spec.md");
  auto updates = find_spec_updates((root_ / "change").string(), (root_ / "specs").string());
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].capability, "bad\uFFFDname");
  EXPECT_EQ(updates[0].source_path, (root_ / "change/specs/bad\xFFname/spec.md").string());
}

}  // namespace
}  // namespace veltrix::spec
