// What an archive will write, before it writes it: the requirement diff comes from the archive's
// own merge (each `after` is found byte for byte in the spec a real archive writes), and every
// piece of delta text the archive would leave out is listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/project/archive.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/lowercase.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::TempTree;

constexpr const char* kDate = "2025-12-01";

// A main spec of three requirements, with a fence holding a heading-like line.
constexpr const char* kMain =
    "# auth Specification\n\n## Purpose\nSign-in.\n\n## Requirements\n"
    "### Requirement: Password\nUsers SHALL sign in.\n\n#### Scenario: Ok\n- **WHEN** right\n- **THEN** in\n\n"
    "#### Scenario: Wrong\n- **WHEN** wrong\n- **THEN** refused\n\n"
    "### Requirement: Session\nSessions SHALL last a day.\n\n```md\n### Requirement: Not one\n```\n\n"
    "#### Scenario: Expire\n- **WHEN** a day passes\n- **THEN** signed out\n\n"
    "### Requirement: Legacy\nIt SHALL be old.\n\n#### Scenario: Old\n- **WHEN** old\n- **THEN** old\n";

struct Fixture {
  const char* what;
  std::string main;  // empty: the capability has no main spec yet
  std::string delta;
  // kind:name in the diff's order
  std::vector<std::string> expected;
};

std::string crlf(std::string s) { return text::replace_all(s, "\n", "\r\n"); }

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all{
      {"added",
       kMain,
       "## ADDED Requirements\n### Requirement: Passkey\nUsers SHALL sign in with a passkey.\n\n#### Scenario: Key\n- "
       "**WHEN** key\n- **THEN** in\n",
       {"added:Passkey"}},
      {"modified with changed scenarios",
       kMain,
       "## MODIFIED Requirements\n### Requirement: Password\nUsers SHALL sign in with a long password.\n\n#### "
       "Scenario: Ok\n- **WHEN** right and long\n- **THEN** in\n\n#### Scenario: Wrong\n- **WHEN** wrong\n- **THEN** "
       "refused twice\n",
       {"modified:Password"}},
      {"removed", kMain, "## REMOVED Requirements\n### Requirement: Legacy\n", {"removed:Legacy"}},
      {"renamed",
       kMain,
       "## RENAMED Requirements\n- FROM: `### Requirement: Session`\n- TO: `### Requirement: Session length`\n",
       {"renamed:Session length"}},
      {"renamed and modified",
       kMain,
       "## RENAMED Requirements\n- FROM: `### Requirement: Session`\n- TO: `### Requirement: Session length`\n\n"
       "## MODIFIED Requirements\n### Requirement: Session length\nSessions SHALL last an hour.\n\n#### Scenario: "
       "Expire\n- **WHEN** an hour passes\n- **THEN** signed out\n",
       {"renamed:Session length"}},
      {"all four, in the main spec's order then added",
       kMain,
       "## ADDED Requirements\n### Requirement: Audit\nSign-ins SHALL be logged.\n\n#### Scenario: Log\n- **WHEN** "
       "in\n- **THEN** logged\n\n## MODIFIED Requirements\n### Requirement: Legacy\nIt SHALL be newer.\n\n#### "
       "Scenario: Old\n- **WHEN** old\n- **THEN** new\n\n## REMOVED Requirements\n### Requirement: Password\n\n## "
       "RENAMED Requirements\n- FROM: `### Requirement: Session`\n- TO: `### Requirement: Sessions`\n",
       {"removed:Password", "renamed:Sessions", "modified:Legacy", "added:Audit"}},
      {"a created capability",
       "",
       "## ADDED Requirements\n### Requirement: Invoice\nThe system SHALL send invoices.\n\n```\n## not a "
       "section\n```\n\n#### Scenario: Monthly\n- **WHEN** month ends\n- **THEN** sent\n",
       {"added:Invoice"}},
      {"CRLF and a byte-order mark",
       "\xEF\xBB\xBF" + crlf(kMain),
       crlf("## MODIFIED Requirements\n### Requirement: Session\nSessions SHALL last a week.\n\n#### Scenario: "
            "Expire\n- **WHEN** a week passes\n- **THEN** signed out\n"),
       {"modified:Session"}},
  };
  return all;
}

struct Project {
  TempTree t;
  std::string root = t.path("p");
  explicit Project(const Fixture& f) {
    if (!f.main.empty()) t.write("p/openspec/specs/auth/spec.md", f.main);
    t.write("p/openspec/changes/rework/proposal.md", "# Rework\n");
    t.write("p/openspec/changes/rework/specs/auth/spec.md", f.delta);
  }
};

TEST(ChangeDiff, EachRequirementIsWhatTheArchiveWrites) {
  veltrix::testing::ScopedPath no_git("");
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.what);
    Project p(f);
    auto diff = get_change_diff(p.root, "rework");
    ASSERT_TRUE(diff.ok()) << diff.error();
    ASSERT_EQ(diff->capabilities.size(), 1u);
    const auto& cap = diff->capabilities[0];
    EXPECT_EQ(cap.capability, "auth");
    EXPECT_EQ(cap.exists, !f.main.empty());
    EXPECT_TRUE(cap.refusals.empty());
    std::vector<std::string> got;
    for (const auto& r : cap.requirements) got.push_back(r.kind + ":" + r.name);
    EXPECT_EQ(got, f.expected);
    // Before: the main spec's block as it stands (its lines, without the CR); after: found whole
    // in what the archive writes, standing as a block there.
    std::string main = text::replace_all(f.main, "\r\n", "\n");
    auto archived = archive_change_full(p.root, "rework", false, false, kDate);
    ASSERT_TRUE(archived.ok()) << archived.error();
    std::string written = veltrix::testing::read_file(p.root + "/openspec/specs/auth/spec.md");
    for (const auto& r : cap.requirements) {
      SCOPED_TRACE(r.name);
      EXPECT_EQ(r.before.has_value(), r.kind != "added");
      EXPECT_EQ(r.after.has_value(), r.kind != "removed");
      EXPECT_EQ(r.from.has_value(), r.kind == "renamed");
      if (r.before) {
        EXPECT_NE(main.find(*r.before + "\n"), std::string::npos) << *r.before;
      }
      if (r.after) {
        size_t at = written.find("\n" + *r.after + "\n");
        ASSERT_NE(at, std::string::npos) << *r.after << "\n---- in ----\n" << written;
        std::string_view rest = std::string_view(written).substr(at + 1 + r.after->size());
        EXPECT_TRUE(rest == "\n" || rest.starts_with("\n\n---\n") || rest.starts_with("\n\n## ")) << rest;
      }
      if (r.kind == "removed") {
        EXPECT_EQ(written.find(*r.before), std::string::npos);
      }
    }
  }
}

// The outside tool's `show --json --deltas-only` on the same fixtures: per capability the same
// operations (a rename that also changes the text is its RENAMED and a MODIFIED there), and the
// same renames.
TEST(ChangeDiff, KindsAndRenamesAgreeWithTheOutsideTool) {
  const std::string tool = std::string(VELTRIX_OUTSIDE_OPENSPEC_DIR) + "/node_modules/.bin/openspec";
  if (!fs::exists(tool)) GTEST_SKIP() << "the outside openspec tool is not installed (scripts/setup installs it)";
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.what);
    Project p(f);
    p.t.write("p/openspec/changes/rework/proposal.md", "# Rework\n\n## Why\nBecause.\n\n## What Changes\n- Auth.\n");
    auto diff = get_change_diff(p.root, "rework");
    ASSERT_TRUE(diff.ok()) << diff.error();
    std::multiset<std::string> ours, theirs;
    for (const auto& c : diff->capabilities)
      for (const auto& r : c.requirements) {
        std::string kind = text::to_upper(r.kind);
        ours.insert(c.capability + " " + kind + (r.from ? " " + *r.from + " -> " + r.name : ""));
        if (r.kind == "renamed" && r.before && r.after &&
            r.before->substr(r.before->find('\n') + 1) != r.after->substr(r.after->find('\n') + 1))
          ours.insert(c.capability + " MODIFIED");
      }
    auto run = process::run({"/usr/bin/env", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + p.t.path("home"), tool,
                             "show", "rework", "--json", "--deltas-only"},
                            {.cwd = p.root});
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->exit_code, 0) << run->err;
    auto shown = json::parse(run->out.substr(run->out.find('{')));
    ASSERT_TRUE(shown.ok()) << run->out;
    for (const auto& d : (*shown)["deltas"]) {
      std::string entry = d["spec"].get<std::string>() + " " + d["operation"].get<std::string>();
      if (d.contains("rename"))
        entry += " " + d["rename"]["from"].get<std::string>() + " -> " + d["rename"]["to"].get<std::string>();
      theirs.insert(entry);
    }
    EXPECT_EQ(ours, theirs);
  }
}

TEST(ChangeDiff, TextTheArchiveWouldLeaveOutIsListedPieceByPiece) {
  veltrix::testing::ScopedPath no_git("");
  struct Case {
    const char* what;
    std::string main;
    std::map<std::string, std::string> files;  // below the change folder
    // capability|requirement|scenario, "-" for none
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases{
      {"a MODIFIED block without scenarios the main spec has",
       kMain,
       {{"specs/auth/spec.md",
         "## MODIFIED Requirements\n### Requirement: Password\nUsers SHALL sign in.\n\n#### Scenario: Ok\n- **WHEN** "
         "right\n- **THEN** in\n"}},
       {"auth|Password|Wrong"}},
      {"MODIFIED, REMOVED and RENAMED names the main spec lacks",
       kMain,
       {{"specs/auth/spec.md",
         "## MODIFIED Requirements\n### Requirement: Nope\nx\n\n## REMOVED Requirements\n### Requirement: Gone\n\n## "
         "RENAMED Requirements\n- FROM: `### Requirement: Never`\n- TO: `### Requirement: Ever`\n"}},
       {"auth|Never|-", "auth|Gone|-", "auth|Nope|-"}},
      {"an ADDED name that already exists",
       kMain,
       {{"specs/auth/spec.md", "## ADDED Requirements\n### Requirement: Legacy\nAgain.\n"}},
       {"auth|Legacy|-"}},
      {"MODIFIED and RENAMED on a capability with no main spec",
       "",
       {{"specs/auth/spec.md",
         "## MODIFIED Requirements\n### Requirement: Password\nx\n\n## RENAMED Requirements\n- FROM: `### "
         "Requirement: A`\n- TO: `### Requirement: B`\n"}},
       {"auth|A|-", "auth|Password|-"}},
      {"a delta spec nested below its capability",
       kMain,
       {{"specs/auth/spec.md", "## ADDED Requirements\n### Requirement: Fine\nOk.\n"},
        {"specs/auth/sso/spec.md", "## ADDED Requirements\n### Requirement: Lost\nx\n"}},
       {"specs/auth/sso/spec.md|-|-"}},
      {"a section heading in other letter case",
       kMain,
       {{"specs/auth/spec.md",
         "## ADDED Requirements\n### Requirement: Fine\nOk.\n\n## added requirements\n### Requirement: Lost\nx\n"}},
       {"auth|-|-"}},
      {"nothing left out", kMain, {{"specs/auth/spec.md", "## ADDED Requirements\n### Requirement: Fine\nOk.\n"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    std::string root = t.path("p");
    if (!c.main.empty()) t.write("p/openspec/specs/auth/spec.md", c.main);
    for (const auto& [rel, text] : c.files) t.write("p/openspec/changes/rework/" + rel, text);
    auto preview = preview_archive(root, "rework");
    ASSERT_TRUE(preview.ok()) << preview.error();
    auto diff = get_change_diff(root, "rework");
    ASSERT_TRUE(diff.ok()) << diff.error();
    std::vector<std::string> pieces;
    for (const auto& u : preview->unapplied) {
      pieces.push_back(u.capability + "|" + u.requirement.value_or("-") + "|" + u.scenario.value_or("-"));
      // Each is among the preview's warnings too, word for word.
      EXPECT_NE(std::find(preview->warnings.begin(), preview->warnings.end(), u.reason), preview->warnings.end())
          << u.reason;
    }
    EXPECT_EQ(pieces, c.pieces);
    ASSERT_EQ(diff->unapplied.size(), preview->unapplied.size());
    for (size_t i = 0; i < diff->unapplied.size(); ++i)
      EXPECT_EQ(diff->unapplied[i].reason, preview->unapplied[i].reason);
  }
}

TEST(ChangeDiff, ARefusedMergeShowsItsRefusalAndAMissingChangeFailsAsThePreviewDoes) {
  TempTree t;
  std::string root = t.path("p");
  t.write("p/openspec/specs/auth/spec.md", kMain);
  t.write("p/openspec/changes/rework/specs/auth/spec.md",
          "## RENAMED Requirements\n- FROM: `### Requirement: Session`\n- TO: `### Requirement: Legacy`\n");
  auto diff = get_change_diff(root, "rework");
  ASSERT_TRUE(diff.ok()) << diff.error();
  ASSERT_EQ(diff->capabilities.at(0).refusals.size(), 1u);
  EXPECT_EQ(diff->capabilities[0].refusals[0],
            "auth: renaming requirement 'Session' to 'Legacy' would delete the requirement 'Legacy' that the main "
            "spec already has");
  auto archived = archive_change_full(root, "rework", false, false, kDate);
  ASSERT_FALSE(archived.ok());
  EXPECT_EQ(archived.error(), "Cannot archive: " + diff->capabilities[0].refusals[0]);
  EXPECT_EQ(get_change_diff(root, "nope").error(), "Change 'nope' does not exist");
  EXPECT_EQ(preview_archive(root, "nope").error(), "Change 'nope' does not exist");
}

}  // namespace
}  // namespace veltrix::commands::project
