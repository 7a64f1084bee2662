// What an archive will write, before it writes it: the requirement diff comes from the archive's
// own merge (each `after` is found byte for byte in the spec a real archive writes), and every
// piece of delta text the archive would leave out is listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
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

// The written spec without the trace blocks the archive stamped for `id`, and where each stood in
// what is left: the archive sets a block off by an empty line on each side, or ends the spec with it.
struct Unstamped {
  std::string text;
  std::vector<size_t> blocks;
};
Unstamped without_trace_blocks(const std::string& written, const std::string& id) {
  const std::string head = "\n\n<!-- @trace\nsource: " + id + "\nupdated: " + kDate + "\n";
  Unstamped u;
  size_t from = 0;
  for (size_t at; (at = written.find(head, from)) != std::string::npos;) {
    size_t end = written.find("\n-->", at + head.size());
    if (end == std::string::npos) {
      ADD_FAILURE() << "an unclosed trace block at " << at;
      break;
    }
    end += 4;
    u.text.append(written, from, at + 1 - from);
    u.blocks.push_back(u.text.size());
    if (written.compare(end, 2, "\n\n") == 0) {
      end += 2;
    } else {
      EXPECT_EQ(end, written.size()) << written.substr(end, 200);
    }
    from = end;
  }
  u.text.append(written, from);
  // Stamping joins the spec's lines without giving back its final line feed.
  if (!u.blocks.empty() && !u.text.ends_with('\n')) u.text.push_back('\n');
  return u;
}

// Each `after` stands whole in the spec the archive wrote: a line of its own before it, and after
// it the end of the spec, a "---" separator or the next section. When the archive stamped its
// trace blocks (`stamped`: the change's id), that holds of the spec without them, and each block
// stood in the text of one requirement the archive wrote or after it, only empty lines between,
// one block apiece.
void expect_written_as_diffed(const CapabilityDiff& cap, const std::string& stamped_text,
                              const std::optional<std::string>& stamped) {
  Unstamped u = stamped ? without_trace_blocks(stamped_text, *stamped) : Unstamped{stamped_text, {}};
  const std::string& written = u.text;
  std::set<std::string> written_names;
  for (const auto& r : cap.requirements) {
    SCOPED_TRACE(cap.capability + ": " + r.name);
    if (!r.after) {
      if (r.kind == "removed") {
        EXPECT_EQ(written.find(*r.before), std::string::npos);
      }
      continue;
    }
    written_names.insert(r.name);
    size_t at = written.find("\n" + *r.after + "\n");
    ASSERT_NE(at, std::string::npos) << *r.after << "\n---- in ----\n" << written;
    std::string_view rest = std::string_view(written).substr(at + 1 + r.after->size());
    EXPECT_TRUE(rest == "\n" || rest.starts_with("\n\n---\n") || rest.starts_with("\n\n## "))
        << ::testing::PrintToString(std::string(rest.substr(0, 200)));
    if (stamped) {
      // Within the text, or after it with only empty lines between.
      const size_t end = at + 1 + r.after->size();
      size_t mine = std::count_if(u.blocks.begin(), u.blocks.end(), [&](size_t b) {
        return b > at + 1 && (b <= end || written.find_first_not_of('\n', end) >= b);
      });
      EXPECT_EQ(mine, 1u) << stamped_text;
    }
  }
  if (stamped) {
    EXPECT_EQ(u.blocks.size(), written_names.size());
  }
}

// Once with git out of reach, where nothing is stamped, and once in a git repository with a
// changed source file, where the archive stamps its trace block after each requirement it writes.
TEST(ChangeDiff, EachRequirementIsWhatTheArchiveWrites) {
  for (bool stamped : {false, true}) {
    std::optional<veltrix::testing::ScopedPath> no_git;
    if (!stamped) no_git.emplace("");
    for (const auto& f : fixtures()) {
      SCOPED_TRACE(std::string(f.what) + (stamped ? ", stamped" : ""));
      Project p(f);
      if (stamped) {
        veltrix::testing::git(p.root, {"init", "-q"});
        veltrix::testing::git(p.root, {"add", "."});
        veltrix::testing::git(p.root, {"commit", "-qm", "start"});
        p.t.write("p/src/login.ts", "x");
      }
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
      // Before: the main spec's block as it stands (its lines, without the CR).
      std::string main = text::replace_all(f.main, "\r\n", "\n");
      for (const auto& r : cap.requirements) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.before.has_value(), r.kind != "added");
        EXPECT_EQ(r.after.has_value(), r.kind != "removed");
        EXPECT_EQ(r.from.has_value(), r.kind == "renamed");
        if (r.before) {
          EXPECT_NE(main.find(*r.before + "\n"), std::string::npos) << *r.before;
        }
      }
      auto archived = archive_change_full(p.root, "rework", false, false, kDate);
      ASSERT_TRUE(archived.ok()) << archived.error();
      std::string written = veltrix::testing::read_file(p.root + "/openspec/specs/auth/spec.md");
      // Only what the archive writes is stamped: a change that only removes gets no block.
      bool writes =
          std::any_of(cap.requirements.begin(), cap.requirements.end(), [](const auto& r) { return r.after; });
      EXPECT_EQ(written.find("<!-- @trace") != std::string::npos, stamped && writes);
      expect_written_as_diffed(cap, written, stamped ? std::optional<std::string>("rework") : std::nullopt);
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

// The outside tool's own repository (tests/fixtures/openspec-repo, see its README): real changes
// over real main specs, copied into a temporary folder so archiving them leaves the fixture be.
struct Corpus {
  TempTree t;
  std::string root = t.path("repo");
  // A plain copy: the app's own copy makes every file durable, which twenty copies pay for in
  // minutes on a busy disk.
  Corpus() {
    std::error_code ec;
    std::filesystem::copy(VELTRIX_OPENSPEC_REPO_FIXTURE, root, std::filesystem::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  std::string read(const std::string& rel) const { return veltrix::testing::read_file(root + "/" + rel); }
};

std::vector<std::string> corpus_changes() {
  auto names = fs::list_dir(std::string(VELTRIX_OPENSPEC_REPO_FIXTURE) + "/openspec/changes");
  EXPECT_TRUE(names.ok());
  std::vector<std::string> out;
  for (const auto& n : names.ok() ? *names : std::vector<std::string>{})
    if (n != "archive") out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a delta spec holds a section heading the archive's grammar knows.
bool names_a_section(const std::string& delta) {
  for (auto line : text::lines(delta))
    for (const char* op : {"ADDED", "MODIFIED", "REMOVED", "RENAMED"})
      if (text::trim(line) == std::string("## ") + op + " Requirements") return true;
  return false;
}

std::vector<std::string> delta_specs_of(const Corpus& c, const std::string& change) {
  std::vector<std::string> out;
  auto caps = fs::list_dir(c.root + "/openspec/changes/" + change + "/specs");
  for (const auto& cap : caps.ok() ? *caps : std::vector<std::string>{})
    out.push_back(c.read("openspec/changes/" + change + "/specs/" + cap + "/spec.md"));
  return out;
}

// Every real change answers but one kind: a change none of whose delta specs names a section the
// grammar knows (a translated "## 新增要求", a whole spec written before deltas were): the archive
// refuses it rather than drop its text, and the diff fails with the archive's own words.
TEST(ChangeDiffCorpus, EveryRealChangeAnswersAsItsArchiveWould) {
  veltrix::testing::ScopedPath no_git("");
  const auto changes = corpus_changes();
  ASSERT_FALSE(changes.empty());
  size_t answered = 0;
  for (const auto& id : changes) {
    SCOPED_TRACE(id);
    Corpus c;
    auto diff = get_change_diff(c.root, id);
    auto preview = preview_archive(c.root, id);
    auto deltas = delta_specs_of(c, id);
    EXPECT_FALSE(deltas.empty());
    EXPECT_EQ(diff.ok(), std::any_of(deltas.begin(), deltas.end(), names_a_section)) << (diff.ok() ? "" : diff.error());
    if (!diff.ok()) {
      ASSERT_FALSE(preview.ok());
      EXPECT_EQ(preview.error(), diff.error());
      auto archived = archive_change_full(c.root, id, false, false, kDate);
      ASSERT_FALSE(archived.ok());
      EXPECT_EQ(archived.error(), diff.error());
      continue;
    }
    ++answered;
    ASSERT_TRUE(preview.ok()) << preview.error();
    ASSERT_EQ(diff->capabilities.size(), preview->spec_updates.size());
    for (size_t i = 0; i < diff->capabilities.size(); ++i) {
      const auto& cap = diff->capabilities[i];
      EXPECT_EQ(cap.capability, preview->spec_updates[i].capability);
      EXPECT_EQ(cap.exists, fs::exists(c.root + "/openspec/specs/" + cap.capability + "/spec.md"));
      EXPECT_FALSE(cap.requirements.empty() && cap.warnings.empty()) << cap.capability;
    }
    ASSERT_EQ(diff->unapplied.size(), preview->unapplied.size());
    for (size_t i = 0; i < diff->unapplied.size(); ++i)
      EXPECT_EQ(diff->unapplied[i].reason, preview->unapplied[i].reason);
  }
  // The two changes the outside tool refuses for their dropped scenarios answer too.
  EXPECT_NE(std::find(changes.begin(), changes.end(), "add-global-install-scope"), changes.end());
  EXPECT_NE(std::find(changes.begin(), changes.end(), "add-skill-cli-auto-approval"), changes.end());
  EXPECT_GT(answered, 0u);
}

// Archiving each real change in a git repository with a changed source file: every `after` is
// the written block byte for byte, the stamped trace block right after it.
TEST(ChangeDiffCorpus, EachRealAfterIsTheWrittenBlockBesideItsTraceBlock) {
  for (const auto& id : corpus_changes()) {
    SCOPED_TRACE(id);
    Corpus c;
    veltrix::testing::git(c.root, {"init", "-q"});
    veltrix::testing::git(c.root, {"add", "."});
    veltrix::testing::git(c.root, {"commit", "-qm", "start"});
    c.t.write("repo/src/scope.ts", "x");
    auto diff = get_change_diff(c.root, id);
    if (!diff.ok()) continue;  // refused as a whole; the test above holds it to the archive's words
    auto archived = archive_change_full(c.root, id, false, false, kDate);
    ASSERT_TRUE(archived.ok()) << archived.error();
    for (const auto& cap : diff->capabilities) {
      std::string written = c.read("openspec/specs/" + cap.capability + "/spec.md");
      expect_written_as_diffed(cap, written, id);
    }
  }
}

// The statement `show --json` gives for a requirement sits in the delta block it came from; the
// heading above it is the block's name. A block without a body is told by its heading.
std::string peer_name(const std::string& delta, const std::string& statement) {
  if (statement.starts_with("Requirement:")) return std::string(text::trim(statement.substr(12)));
  std::string first(text::lines(statement).front());
  size_t at = delta.find(first);
  if (at == std::string::npos) return "?" + first;
  size_t heading = delta.rfind("### Requirement:", at);
  if (heading == std::string::npos) return "?" + first;
  size_t eol = delta.find('\n', heading);
  return std::string(text::trim(std::string_view(delta).substr(heading + 16, eol - heading - 16)));
}

// The outside tool's `show <id> --json --deltas-only` on each real change lists the same
// operations on the same requirements, capability by capability. The tool names ADDED, MODIFIED
// and REMOVED requirements by their statement, which `peer_name` turns back into the heading's
// name. Where the two legitimately differ, the rule is stated here:
// - the tool reads only changes whose proposal has a "## Why" section; for the others only this
//   app's answer (the test above) is checked;
// - a change this app refuses whole (no section its grammar knows) is one the tool lists no
//   operations for;
// - an operation the archive would not apply (a MODIFIED, REMOVED or RENAMED name the main spec
//   lacks, an ADDED name already there) is among the diff's unapplied pieces under its name
//   instead of among its requirements;
// - a rename whose block is also MODIFIED is one `renamed` entry here and two operations there.
TEST(ChangeDiffCorpus, KindsAndNamesAgreeWithTheOutsideTool) {
  const std::string tool = std::string(VELTRIX_OUTSIDE_OPENSPEC_DIR) + "/node_modules/.bin/openspec";
  if (!fs::exists(tool)) GTEST_SKIP() << "the outside openspec tool is not installed (scripts/setup installs it)";
  size_t compared = 0;
  for (const auto& id : corpus_changes()) {
    SCOPED_TRACE(id);
    Corpus c;
    auto run = process::run({"/usr/bin/env", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + c.t.path("home"),
                             "OPENSPEC_TELEMETRY=0", tool, "show", id, "--json", "--deltas-only"},
                            {.cwd = c.root});
    ASSERT_TRUE(run.ok());
    auto shown = json::parse(run->out.substr(std::min(run->out.find('{'), run->out.size())));
    ASSERT_TRUE(shown.ok()) << run->out << run->err;
    std::string proposal = c.read("openspec/changes/" + id + "/proposal.md");
    bool has_why = false;
    for (auto line : text::lines(proposal)) has_why = has_why || text::trim(line) == "## Why";
    if (run->exit_code != 0) {
      EXPECT_FALSE(has_why) << run->out;
      EXPECT_NE(run->out.find("Change must have a Why section"), std::string::npos) << run->out;
      continue;
    }
    auto diff = get_change_diff(c.root, id);
    if (!diff.ok()) {
      EXPECT_TRUE((*shown)["deltas"].empty()) << diff.error();
      continue;
    }
    ++compared;
    std::multiset<std::string> applied, unapplied;
    for (const auto& cap : diff->capabilities)
      for (const auto& r : cap.requirements) {
        if (r.kind != "renamed") {
          applied.insert(cap.capability + " " + text::to_upper(r.kind) + " " + r.name);
          continue;
        }
        applied.insert(cap.capability + " RENAMED " + *r.from + " -> " + r.name);
        if (r.before && r.after &&
            r.before->substr(r.before->find('\n') + 1) != r.after->substr(r.after->find('\n') + 1))
          applied.insert(cap.capability + " MODIFIED " + r.name);
      }
    for (const auto& u : diff->unapplied)
      if (u.requirement && !u.scenario) unapplied.insert(u.capability + " " + *u.requirement);
    for (const auto& d : (*shown)["deltas"]) {
      std::string cap = d["spec"].get<std::string>(), op = d["operation"].get<std::string>();
      std::string entry, name;
      if (d.contains("rename")) {
        name = d["rename"]["from"].get<std::string>();
        entry = cap + " " + op + " " + name + " -> " + d["rename"]["to"].get<std::string>();
      } else {
        name = peer_name(c.read("openspec/changes/" + id + "/specs/" + cap + "/spec.md"),
                         d["requirement"]["text"].get<std::string>());
        entry = cap + " " + op + " " + name;
      }
      if (auto it = applied.find(entry); it != applied.end()) applied.erase(it);
      else if (auto un = unapplied.find(cap + " " + name); un != unapplied.end()) unapplied.erase(un);
      else ADD_FAILURE() << "the outside tool lists " << entry << ", the diff does not";
    }
    EXPECT_TRUE(applied.empty()) << "the diff lists " << *applied.begin() << ", the outside tool does not";
    EXPECT_TRUE(unapplied.empty()) << "unapplied " << *unapplied.begin() << " is no operation of the outside tool's";
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace veltrix::commands::project
