// What archiving writes into the main specs from real-shaped delta specs (fenced examples,
// repeated sections, bullet renames, a byte-order mark, trace history): the author's text
// arrives whole, or the preview and the validation warn before, or the archive refuses and
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "commands/project/deltas.h"
#include "spec/trace_parser.h"

namespace veltrix::commands::project {
namespace {

using testing::Project;
using veltrix::testing::tree_of;
namespace stdfs = std::filesystem;

// Base main spec for most cases: requirement A with scenarios a1 and a2, then a "---" line, then
// requirement B with scenario b1; the expected warnings below name these requirements and
// scenarios.
constexpr const char* kMain =
    "# auth Specification\n\n## Purpose\nSign-in.\n\n## Requirements\n"
    "### Requirement: A\nA SHALL hold.\n\n#### Scenario: a1\n- ok\n\n#### Scenario: a2\n- ok\n\n---\n"
    "### Requirement: B\nB SHALL hold.\n\n#### Scenario: b1\n- ok\n";

// The change's only delta spec becomes `delta` for auth, whose main spec is `main`.
void set_delta(const Project& p, const std::string& main, const std::string& delta) {
  // Removing the billing delta first leaves auth as the only delta, so every expected warning,
  // error and refusal below carries the "auth:" prefix.
  stdfs::remove_all(p.path("openspec/changes/add-2fa/specs/billing"));
  p.write("openspec/specs/auth/spec.md", main);
  p.write("openspec/changes/add-2fa/specs/auth/spec.md", delta);
}

// For each case: preview the archive, validate the change, then archive it; refusal cases check
// the error and an unchanged tree, and the others check the written main spec.
TEST(ArchiveContent, EachFixtureArrivesWholeOrIsToldOrRefused) {
  // One row per fixture; `warnings` is compared twice, against the preview and against validation,
  // so both must report the same texts in the same order.
  struct Case {
    const char* what;
    std::string main, delta;
    std::vector<std::string> warnings;  // of the preview, and of the validation before its task count
    std::string refusal;                // the archive's error; empty: it archives
    std::vector<std::string> written;   // texts the written main spec holds
  };
  const Case cases[] = {
      {"a fenced '## Notes' line in a MODIFIED block keeps its scenarios and the next block",
       kMain,
       "## MODIFIED Requirements\n### Requirement: A\nA SHALL log.\n\n```md\n## Notes\n- kept\n```\n\n"
       "#### Scenario: a1\n- ok\n\n#### Scenario: a2\n- ok\n\n### Requirement: B\nB SHALL change.\n\n"
       "#### Scenario: b1\n- ok\n",
       {},
       "",
       {"```md\n## Notes\n- kept\n```\n\n#### Scenario: a1\n- ok\n\n#### Scenario: a2", "B SHALL change."}},
      {"a fenced '## Requirements' sample in the purpose leaves the requirements where they are",
       std::string("# auth\n\n## Purpose\nWrite specs like:\n~~~\n## Requirements\n### Requirement: X\n~~~\n\n") +
           kMain,
       "## MODIFIED Requirements\n### Requirement: B\nB SHALL change.\n\n#### Scenario: b1\n- ok\n",
       {},
       "",
       {"~~~\n## Requirements\n### Requirement: X\n~~~", "B SHALL change."}},
      {"two ADDED sections both add",
       kMain,
       "## ADDED Requirements\n### Requirement: C\nC SHALL.\n\n## REMOVED Requirements\n### Requirement: B\n\n"
       "## ADDED Requirements\n### Requirement: D\nD SHALL.\n",
       {},
       "",
       {"### Requirement: C\nC SHALL.", "### Requirement: D\nD SHALL."}},
      {"a bullet rename is applied, and a MODIFIED under the new name too",
       kMain,
       "## RENAMED Requirements\n- FROM: `### Requirement: B`\n- TO: `### Requirement: Bee`\n\n"
       "## MODIFIED Requirements\n### Requirement: Bee\nBee SHALL.\n\n#### Scenario: b1\n- ok\n",
       {},
       "",
       {"### Requirement: Bee\nBee SHALL."}},
      {"a delta that starts with a byte-order mark keeps its first section",
       kMain,
       "\xEF\xBB\xBF## ADDED Requirements\n### Requirement: C\nC SHALL.\n",
       {},
       "",
       {"### Requirement: C\nC SHALL."}},
      {"renaming onto a requirement the main spec has is refused",
       kMain,
       "## RENAMED Requirements\n- FROM: `### Requirement: A`\n- TO: `### Requirement: B`\n",
       {"auth: renaming requirement 'A' to 'B' would delete the requirement 'B' that the main spec already has"},
       "Cannot archive: auth: renaming requirement 'A' to 'B' would delete the requirement 'B' that the main spec "
       "already has",
       {}},
      {"a main spec with one name twice is refused",
       std::string(kMain) + "\n---\n### Requirement: A\nA again.\n",
       "## ADDED Requirements\n### Requirement: C\nC SHALL.\n",
       {"auth: the main spec has more than one requirement 'A'; merging would keep only the last of them"},
       "Cannot archive: auth: the main spec has more than one requirement 'A'; merging would keep only the last of "
       "them",
       {}},
      {"MODIFIED that leaves out scenarios is told",
       kMain,
       "## MODIFIED Requirements\n### Requirement: A\nA SHALL change.\n\n#### Scenario: a2\n- ok\n",
       {"auth: MODIFIED requirement 'A' drops scenario(s) 'a1' that the main spec has"},
       "",
       {"A SHALL change."}},
      {"ADDED for a requirement the main spec has is told",
       kMain,
       "## ADDED Requirements\n### Requirement: B\nAnother B.\n",
       {"auth: ADDED requirement 'B' already exists in the main spec; it changes nothing"},
       "",
       {"B SHALL hold."}},
      {"a name removed twice is not called missing",
       kMain,
       "## REMOVED Requirements\n- `### Requirement: B`\n- `### Requirement: B`\n",
       {"auth: Duplicate requirement 'B' in REMOVED section"},
       "Validation failed for auth: [DuplicateInSection { name: \"B\", section: \"REMOVED\" }]",
       {}},
  };
  // A fresh Project per case keeps one case's archive from changing the next case's starting
  // files.
  for (const auto& c : cases) {
    Project p;
    set_delta(p, c.main, c.delta);
    // Every case runs, also when an earlier one fails.
    auto preview = preview_archive(p.root, "add-2fa");
    EXPECT_TRUE(preview.ok()) << c.what << ": " << (preview.ok() ? "" : preview.error());
    if (preview.ok()) {
      EXPECT_EQ(preview->warnings, c.warnings) << c.what;
    }
    auto validated = validate_change(p.root, "add-2fa");
    if (!validated.ok()) {
      ADD_FAILURE() << c.what << ": " << validated.error();
      continue;
    }
    // Errors and warnings are joined with errors first, so an expected text may come from either
    // list; the duplicate-REMOVED case relies on this, since only the joined order is checked.
    std::vector<std::string> told = validated->errors;
    told.insert(told.end(), validated->warnings.begin(), validated->warnings.end());
    std::vector<std::string> expected = c.warnings;
    // Every case expects three unticked tasks from the fixture, so this text always ends the
    // expected list.
    expected.push_back("3 incomplete task(s)");
    EXPECT_EQ(told, expected) << c.what;

    // Snapshot taken before archiving, so a refusal can be shown to have written nothing.
    auto before = tree_of(p.root);
    // The fixed date is passed in rather than read from the clock; the trace test below finds it
    // stamped as "updated".
    auto archived = archive_change_full(p.root, "add-2fa", false, true, "2025-05-01");
    if (!c.refusal.empty()) {
      // A success is turned into the text "archived" so that the mismatch message shows what
      // happened instead of an empty error.
      EXPECT_EQ(archived.ok() ? "archived" : archived.error(), c.refusal) << c.what;
      // Nothing written: no spec, no ticked task, no snapshot, the change still in place.
      // (git may refresh its index; the app's own folder may be made.)
      auto theirs = [](const auto& e) { return e.first.starts_with(".veltrix/") || e.first.starts_with(".git/"); };
      auto after = tree_of(p.root);
      std::erase_if(after, theirs);
      std::erase_if(before, theirs);
      EXPECT_EQ(after, before) << c.what;
      continue;
    }
    if (!archived.ok()) {
      ADD_FAILURE() << c.what << ": " << archived.error();
      continue;
    }
    std::string spec = p.read("openspec/specs/auth/spec.md");
    // Each expected text only has to occur somewhere in the spec as a substring; on failure the
    // whole spec is printed next to the missing text.
    for (const auto& w : c.written) EXPECT_NE(spec.find(w), std::string::npos) << c.what << ": " << w << "\n" << spec;
  }
}

// A delta nested one folder too deep, specs/identity/sso/spec.md, is reported as not applied, and
// the change then counts as having no delta specs.
TEST(ArchiveContent, MisplacedDeltaSpecsAreTold) {
  Project p;
  // Clearing every fixture delta leaves the misplaced file as the only candidate, so the warning
  // list holds just it.
  stdfs::remove_all(p.path("openspec/changes/add-2fa/specs"));
  p.write("openspec/changes/add-2fa/specs/identity/sso/spec.md", "## ADDED Requirements\n### Requirement: S\ns\n");
  const std::string warning =
      "specs/identity/sso/spec.md is not applied: a delta spec sits directly in specs/<capability>/";
  auto preview = preview_archive(p.root, "add-2fa");
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(preview->warnings, std::vector<std::string>{warning});
  EXPECT_FALSE(preview->has_delta_specs);
  EXPECT_EQ(validate_change(p.root, "add-2fa")->warnings, (std::vector<std::string>{warning, "3 incomplete task(s)"}));
}

// A replaced requirement keeps the blocks earlier archives stamped on it, and this archive's
// block follows them.
TEST(ArchiveContent, ModifiedRequirementsKeepTheirTraceHistory) {
  // A trace block as an earlier archive would have left it, placed after requirement A's body in
  // the main spec.
  const std::string older = "<!-- @trace\nsource: older-change\nupdated: 2024-01-01\ncode:\n  - src/old.ts\n-->";
  Project p;
  set_delta(p, "# auth\n\n## Requirements\n### Requirement: A\nA SHALL hold.\n\n" + older + "\n",
            "## MODIFIED Requirements\n### Requirement: A\nA SHALL change.\n");
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-05-01").ok());
  // The merged spec is read back through the trace parser, so the check covers the block format
  // and not just the raw text.
  auto traces = spec::parse_trace_blocks(p.read("openspec/specs/auth/spec.md"));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].requirement, "A");
  // Two traces on A: the older one kept first, then this archive's block, whose updated value is
  // the date passed to the archive.
  ASSERT_EQ(traces[0].traces.size(), 2u);
  EXPECT_EQ(traces[0].traces[0].source, "older-change");
  EXPECT_EQ(traces[0].traces[1].source, "add-2fa");
  EXPECT_EQ(traces[0].traces[1].updated, "2025-05-01");
}

// Changed files with a line feed, a carriage return or "-->" in their names stay out of the
// blocks; the rest is stamped.
TEST(ArchiveContent, HostileFileNamesNeverReachTheSpec) {
  Project p;
  set_delta(p, kMain, "## ADDED Requirements\n### Requirement: C\nC SHALL.\n");
  // The names hold a line feed followed by a fake requirement heading, a comment terminator "-->",
  // and a carriage return; each could break the HTML comment block or the requirement structure if
  // it were written out.
  p.write("src/evil\n### Requirement: Injected\n.ts", "x");
  p.write("src/end-->x.ts", "x");
  p.write("src/cr\r.ts", "x");
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-05-01").ok());
  std::string spec = p.read("openspec/specs/auth/spec.md");
  EXPECT_EQ(spec.find("Injected"), std::string::npos) << spec;
  EXPECT_EQ(spec.find("end--"), std::string::npos) << spec;
  EXPECT_EQ(spec.find('\r'), std::string::npos) << spec;
  // Only requirement C, the one added, gets a block, and that block holds just one trace.
  auto traces = spec::parse_trace_blocks(spec);
  ASSERT_EQ(traces.size(), 1u);
  ASSERT_EQ(traces[0].traces.size(), 1u);
  // The stamped code and test lists name only the fixture's own files, so all three hostile names
  // were filtered out while the normal files were still stamped.
  EXPECT_EQ(traces[0].traces[0].code, std::vector<std::string>{"src/login.ts"});
  EXPECT_EQ(traces[0].traces[0].tests, std::vector<std::string>{"tests/login.test.ts"});
}

// A generated project of several capabilities whose specs and deltas hold fenced examples (with
// "## " and "### Requirement:" lines inside), repeated sections, renames and trace blocks:
// archive then unarchive gives every byte back.
TEST(ArchiveContent, RoundTripGivesEveryByteBack) {
  Project p;
  stdfs::remove_all(p.path("openspec/changes/add-2fa/specs"));
  // The fence holds "## Requirements", a requirement heading, a scenario heading and "---", all of
  // which must stay example text and never be treated as structure.
  const std::string fence = "```markdown\n## Requirements\n### Requirement: Example\n#### Scenario: sample\n---\n```\n";
  for (int cap = 0; cap < 4; ++cap) {
    std::string name = "cap" + std::to_string(cap);
    // Each main spec starts with a byte-order mark and has a fenced sample in its Purpose, ahead
    // of the real Requirements section.
    std::string main = "\xEF\xBB\xBF# " + name + "\n\n## Purpose\nHow to write one:\n" + fence + "\n## Requirements\n";
    std::string delta = "## ADDED Requirements\n";
    for (int r = 0; r < 6; ++r) {
      std::string req = "R" + std::to_string(r);
      // Scenario lines end in CRLF, so the round trip must keep carriage returns that the merge
      // itself never produces.
      main += "### Requirement: " + req + "\n" + req + " SHALL hold.\n\n" + fence + "\n#### Scenario: s\n- ok\r\n\n";
      if (r == 2) main += "<!-- @trace\nsource: older\nupdated: 2024-01-01\ncode:\n  - src/a.ts\n-->\n\n";
      // "---" separates requirements and is not written after the last one, R5.
      if (r + 1 < 6) main += "---\n";
    }
    main += "\n## Notes\n~~~\n## Not a section\n~~~\n";
    // Per capability: ADDED New, MODIFIED R2, a second ADDED section with Later, RENAMED R4 to
    // Four, and REMOVED R5.
    delta += "### Requirement: New\nNew SHALL.\n\n" + fence + "\n## MODIFIED Requirements\n### Requirement: R2\n" +
             "R2 SHALL change.\n\n" + fence + "\n#### Scenario: s\n- ok\n\n## ADDED Requirements\n" +
             "### Requirement: Later\nLater SHALL.\n\n## RENAMED Requirements\n- FROM: `### Requirement: R4`\n" +
             "- TO: `### Requirement: Four`\n\n## REMOVED Requirements\n- `### Requirement: R5`\n";
    // cap3 gets no main spec, so its archive creates one and its unarchive must delete it again.
    if (cap != 3) p.write("openspec/specs/" + name + "/spec.md", main);
    p.write("openspec/changes/add-2fa/specs/" + name + "/spec.md", delta);
  }
  auto specs_before = tree_of(p.specs());
  auto change_before = tree_of(p.path("openspec/changes/add-2fa"));
  auto archived = archive_change_full(p.root, "add-2fa", false, false, "2025-06-01");
  ASSERT_TRUE(archived.ok()) << archived.error();
  // Worked: 4 capabilities × 2 ADDED requirements = 8; the other three totals are 3 each, one per
  // capability written with a main spec.
  EXPECT_EQ(archived->total_added, 8u);
  EXPECT_EQ(archived->total_modified, 3u);
  EXPECT_EQ(archived->total_renamed, 3u);
  EXPECT_EQ(archived->total_removed, 3u);
  std::string merged = p.read("openspec/specs/cap0/spec.md");
  EXPECT_TRUE(merged.starts_with("\xEF\xBB\xBF# cap0"));
  // The new R2 body and fence come first, then the delta's scenario line without a carriage
  // return, and then R2's older trace block, which is carried over.
  EXPECT_NE(merged.find("R2 SHALL change.\n\n" + fence + "\n#### Scenario: s\n- ok\n\n<!-- @trace\nsource: older"),
            std::string::npos)
      << merged;
  EXPECT_NE(merged.find("### Requirement: Later"), std::string::npos);

  // The archived folder name is the archive date, a hyphen, and the change name.
  auto restored = unarchive_change(p.root, "2025-06-01-add-2fa");
  ASSERT_TRUE(restored.ok()) << restored.error();
  // Byte-for-byte equality, so the byte-order marks, the CRLF lines, cap3's absent spec and the
  // trace blocks must all come back exactly.
  EXPECT_EQ(tree_of(p.specs()), specs_before);
  EXPECT_EQ(tree_of(p.path("openspec/changes/add-2fa")), change_before);
}

}  // namespace
}  // namespace veltrix::commands::project
