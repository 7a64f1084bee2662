// A change's delta specs with their plans, and the checks of a change's (or one editor text's)
// delta specs before anything is archived.
#include "commands/project/deltas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "test_tree.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using testing::kBillingDelta;
using testing::kDuplicateDelta;
using veltrix::testing::TempTree;

// Five entries sit under specs, but only folders holding a spec.md are listed, so the folder
// without one and the loose file.md are skipped; the result comes back sorted, "a" before "a-long"
// before "b", whatever order the disk gives.
TEST(Deltas, SortedByCapabilityWithEmptyPlansForProse) {
  TempTree t;
  t.write("c/specs/b/spec.md", kBillingDelta);
  t.write("c/specs/a-long/spec.md", "just prose\n");
  t.write("c/specs/a/spec.md", kBillingDelta);
  t.mkdir("c/specs/no-spec");
  t.write("c/specs/file.md", "x");
  auto deltas = get_change_deltas(t.path("c"));
  ASSERT_TRUE(deltas.ok());
  std::vector<std::string> caps;
  for (const auto& d : *deltas) caps.push_back(d.capability);
  EXPECT_EQ(caps, (std::vector<std::string>{"a", "a-long", "b"}));
  // Index 1 is "a-long" after sorting; text with no operation headers still yields a delta, whose
  // plan has all four lists empty rather than failing.
  EXPECT_EQ((*deltas)[1].to_json()["plan"].dump(), R"({"added":[],"modified":[],"removed":[],"renamed":[]})");
  EXPECT_EQ((*deltas)[1].content, "just prose\n");
  // One spec.md with a byte that is not valid UTF-8 fails the whole listing instead of being
  // skipped.
  t.write("c/specs/z/spec.md", "\xFF");
  EXPECT_EQ(get_change_deltas(t.path("c")).error(), "stream did not contain valid UTF-8");
  // A change folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(get_change_deltas(t.path("nothing"))->empty());
  EXPECT_TRUE(get_spec_traces(t.path("nothing"))->empty());
}

TEST(Validation, ChangeAnswers) {
  TempTree t;
  t.write("p/openspec/changes/c/specs/auth/spec.md", "prose only\n");
  t.write("p/openspec/changes/c/specs/billing/spec.md", kDuplicateDelta);
  // Both "- [ ]" and "* [ ]" count as unfinished tasks and "- [x]" does not, which gives the "2
  // incomplete task(s)" warning below.
  t.write("p/openspec/changes/c/tasks.md", "- [ ] one\n* [ ] two\n- [x] done\n");
  // A change with no specs and no tasks passes with no errors and no warnings.
  t.mkdir("p/openspec/changes/empty");
  auto r = validate_change(t.path("p"), "c");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(
      r->to_json().dump(),
      R"x({"is_valid":false,"errors":["auth: Failed to parse delta spec: Invalid format: Delta spec must contain )x"
      R"x(at least one operation (ADDED, MODIFIED, REMOVED, or RENAMED)","billing: Duplicate requirement 'A' in )x"
      R"x(ADDED section"],"warnings":["2 incomplete task(s)"]})x");
  EXPECT_EQ(validate_change(t.path("p"), "empty")->to_json().dump(), R"({"is_valid":true,"errors":[],"warnings":[]})");
  // An unknown change is an error of the call itself, not an invalid result.
  EXPECT_EQ(validate_change(t.path("p"), "nope").error(), "Change 'nope' does not exist");
}

// Every piece the archive would leave out is a warning of a passing validation, so the page
// never says "passed" plainly over it.
TEST(Validation, WarnsOfEveryTextTheArchiveWouldNotApply) {
  TempTree t;
  // The main spec gives Password two scenarios, and the delta's MODIFIED copy keeps only "Ok", so
  // "Wrong" is reported as dropped.
  t.write("p/openspec/specs/auth/spec.md",
          "# auth\n\n## Requirements\n### Requirement: Password\nx\n\n#### Scenario: Ok\n- ok\n\n#### Scenario: "
          "Wrong\n- no\n");
  t.write("p/openspec/changes/c/specs/auth/spec.md",
          "## MODIFIED Requirements\n### Requirement: Password\ny\n\n#### Scenario: Ok\n- ok\n\n"
          "## added requirements\n### Requirement: Lost\nz\n");
  // A spec.md one folder deeper than specs/<capability>/ is reported as not applied.
  t.write("p/openspec/changes/c/specs/auth/sso/spec.md", "## ADDED Requirements\n### Requirement: Deep\nd\n");
  auto r = validate_change(t.path("p"), "c");
  ASSERT_TRUE(r.ok());
  // All three texts are warnings only, so the change still passes.
  EXPECT_TRUE(r->is_valid);
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "auth: MODIFIED requirement 'Password' drops scenario(s) 'Wrong' that the main spec has",
                "auth: the section '## added requirements' is not applied: only 'ADDED Requirements', 'MODIFIED "
                "Requirements', 'REMOVED Requirements' and 'RENAMED Requirements' are, in this letter case",
                "specs/auth/sso/spec.md is not applied: a delta spec sits directly in specs/<capability>/"}));
}

// What the archive would refuse, and a main spec it cannot read, fail the validation: a change
// that cannot be archived has not passed.
TEST(Validation, WhatTheArchiveWouldRefuseFailsIt) {
  TempTree t;
  // The main spec already holds both the FROM and the TO name of the rename, and that is the case
  // the archive refuses.
  t.write("p/openspec/specs/auth/spec.md",
          "# auth\n\n## Requirements\n### Requirement: Session\ns\n\n### Requirement: Sessions\nt\n");
  t.write("p/openspec/changes/c/specs/auth/spec.md",
          "## RENAMED Requirements\n- FROM: `### Requirement: Session`\n- TO: `### Requirement: Sessions`\n");
  t.write("p/openspec/changes/c/specs/notes/spec.md", "## ADDED Requirements\n### Requirement: N\nn\n");
  t.write("p/openspec/specs/notes/spec.md", "\xFF");
  t.write("p/openspec/changes/c/proposal.md", "# c\n");
  auto r = validate_change(t.path("p"), "c");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->is_valid);
  // Errors come in capability order, so auth's refusal is first and the unreadable notes main spec
  // is second.
  ASSERT_EQ(r->errors.size(), 2u) << r->to_json().dump();
  EXPECT_EQ(r->errors[1], "notes: Failed to read main spec: stream did not contain valid UTF-8");
  EXPECT_TRUE(r->warnings.empty()) << r->to_json().dump();
  // The refusal is the archive's own words.
  t.write("p/openspec/specs/notes/spec.md", "# notes\n\n## Requirements\n");
  auto archived = archive_change_full(t.path("p"), "c", false, true);
  ASSERT_FALSE(archived.ok());
  // The archive's message is "Cannot archive: " followed by exactly the validation's first error.
  EXPECT_EQ(archived.error(), "Cannot archive: " + r->errors[0]);
}

TEST(Validation, EditorTextAnswers) {
  struct Case {
    std::string text;
    std::string json;
  };
  // In editor text, the no-operation error carries its own prefix, while the duplicate error
  // further down has none.
  const std::string no_op =
      "解析錯誤: Invalid format: Delta spec must contain at least one operation (ADDED, MODIFIED, REMOVED, or RENAMED)";
  const Case cases[] = {
      {"", R"({"is_valid":false,"errors":[")" + no_op + R"("],"has_content":false})"},
      {" \n\u3000\n", R"({"is_valid":false,"errors":[")" + no_op + R"("],"has_content":false})"},
      {"some prose", R"({"is_valid":false,"errors":[")" + no_op + R"("],"has_content":true})"},
      {kBillingDelta, R"({"is_valid":true,"errors":[],"has_content":true})"},
      {kDuplicateDelta,
       R"({"is_valid":false,"errors":["Duplicate requirement 'A' in ADDED section"],"has_content":true})"},
  };
  // Printing the case text on failure shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(validate_delta_spec_content(c.text).to_json().dump(), c.json) << c.text;
}

}  // namespace
}  // namespace veltrix::commands::project
