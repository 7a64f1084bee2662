// The page's copies of what the native side answers: the command table's description
// (`veltrix-cmd --describe`) and the shapes of real answers on the sample project. The page's
// tests (ui/src/lib/commands.test.ts) hold commands.ts and records.ts against these copies, so
// these tests hold the copies against the native side. VELTRIX_UPDATE_PAGE_CONTRACT=1 writes
// the copies afresh instead.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/fake_app.h"
#include "test_tree.h"
#include "util/json.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::app {
namespace {

using json::Json;
using veltrix::testing::TempTree;

const std::string kContractDir = VELTRIX_PAGE_CONTRACT_DIR;

// Compares a fresh text with the page's copy line by line, or replaces the copy when asked to.
void expect_page_copy(const std::string& name, const std::string& fresh) {
  const std::string path = kContractDir + "/" + name;
  if (const char* update = std::getenv("VELTRIX_UPDATE_PAGE_CONTRACT"); update && std::string(update) == "1") {
    veltrix::testing::write_file(path, fresh);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::string copy = veltrix::testing::read_file(path);
  if (copy == fresh) return;
  auto have = text::lines(copy);
  auto want = text::lines(fresh);
  std::string differences;
  for (size_t i = 0; i < std::max(have.size(), want.size()); ++i) {
    std::string_view h = i < have.size() ? have[i] : "(none)";
    std::string_view w = i < want.size() ? want[i] : "(none)";
    if (h != w) differences += fmt::format("line {}\n  copy:   {}\n  native: {}\n", i + 1, h, w);
  }
  ADD_FAILURE() << path << " is behind the native side; VELTRIX_UPDATE_PAGE_CONTRACT=1 build/veltrix_tests "
                << "--gtest_filter='PageContract.*' writes it afresh, and the page's tests then say what the page "
                << "must follow.\n"
                << differences;
}

TEST(PageContract, TheDriverDescribesEveryRowInTableOrder) {
  auto r = process::run({VELTRIX_CMD_PATH, "--describe"});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->exit_code, 0) << r->err;
  auto described = json::parse(r->out);
  ASSERT_TRUE(described.ok()) << described.error();
  ASSERT_TRUE(described->is_array());

  auto rows = command_table();
  ASSERT_EQ(described->size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& d = (*described)[i];
    SCOPED_TRACE(std::string(rows[i].name));
    EXPECT_EQ(d.at("name").get<std::string>(), rows[i].name);
    const Json& args = d.at("args");
    ASSERT_EQ(args.size(), rows[i].args.size());
    for (size_t k = 0; k < args.size(); ++k) {
      EXPECT_EQ(args[k].at("key").get<std::string>(), rows[i].args[k].key);
      EXPECT_EQ(args[k].at("type").get<std::string>(), arg_type_name(rows[i].args[k].type));
      EXPECT_NE(args[k].at("type").get<std::string>(), "unknown");
    }
  }
  // Spot checks of the table as the page sends it.
  EXPECT_EQ(json::compact((*described)[0]), R"({"name":"get_project_info","args":[{"key":"path","type":"path"}]})");
  auto row = std::find_if(described->begin(), described->end(),
                          [](const Json& d) { return d.at("name") == "update_recent_project"; });
  ASSERT_NE(row, described->end());
  EXPECT_EQ(json::compact(row->at("args")), R"([{"key":"path","type":"path"},{"key":"name","type":"optional_text"},)"
                                            R"({"key":"starred","type":"optional_bool"}])");
  expect_page_copy("commands.json", r->out);
}

TEST(PageContract, TypeNamesAreDistinctAndAValueOutsideTheEnumIsUnknown) {
  const ArgType all[] = {ArgType::text,        ArgType::boolean,       ArgType::text_list,
                         ArgType::record_list, ArgType::optional_text, ArgType::optional_bool};
  std::vector<std::string_view> names;
  for (ArgType t : all) names.push_back(arg_type_name(t));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), "unknown"), 0);
  EXPECT_EQ(arg_type_name(static_cast<ArgType>(200)), "unknown");
}

// ---- the shapes of real answers ----

// A value's shape: "string", "number", "boolean" or "null"; {"fields": {key: shape}} for an
// object, keys in the order sent; {"items": [shape, ...]} for an array, each distinct element
// shape once, sorted, so that the order of the elements does not matter.
Json shape_of(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) {
    Json items = Json::array();
    for (const auto& e : v) {
      Json s = shape_of(e);
      if (std::find(items.begin(), items.end(), s) == items.end()) items.push_back(std::move(s));
    }
    std::sort(items.begin(), items.end(),
              [](const Json& a, const Json& b) { return json::compact(a) < json::compact(b); });
    return Json::object({{"items", std::move(items)}});
  }
  Json fields = Json::object();
  for (const auto& [key, e] : v.items()) fields[key] = shape_of(e);
  return Json::object({{"fields", std::move(fields)}});
}

constexpr const char* kDuplicateDelta =
    "## ADDED Requirements\n### Requirement: Pin a note\nUsers SHALL pin notes.\n\n"
    "### Requirement: Pin a note\nAgain.\n";

// The places of lists that are empty wherever they occur: their elements' shapes are unseen.
void never_filled(const Json& shape, const std::string& where, std::map<std::string, bool>& filled) {
  if (!shape.is_object()) return;
  if (shape.contains("items")) {
    filled[where] = filled[where] || !shape.at("items").empty();
    for (const auto& item : shape.at("items")) never_filled(item, where + "[]", filled);
    return;
  }
  for (const auto& [key, field] : shape.at("fields").items()) never_filled(field, where + "." + key, filled);
}

struct Call {
  std::string name;
  Json args;
};

// The sample project, a git repository, with code changed since its commit (so an archive
// writes trace blocks) and a change whose delta has all four sections.
std::string sample_project(const TempTree& t) {
  std::string root = t.path("project");
  std::filesystem::copy(VELTRIX_SAMPLE_PROJECT, root, std::filesystem::copy_options::recursive);
  t.write("project/src/auth.ts", "export {};\n");
  veltrix::testing::git(root, {"init", "-q"});
  veltrix::testing::git(root, {"add", "."});
  veltrix::testing::git(root, {"commit", "-qm", "start"});
  t.write("project/src/auth.ts", "export const factor = true;\n");
  t.write("project/tests/auth.test.ts", "test\n");
  t.write("project/openspec/changes/rework-notes/proposal.md", "# Rework notes\n");
  t.write("project/openspec/changes/rework-notes/specs/notes/spec.md",
          "## ADDED Requirements\n### Requirement: Pin a note\nUsers SHALL pin notes.\n\n#### Scenario: Pin\n"
          "- **WHEN** a user pins a note\n- **THEN** it is listed first\n\n"
          "## MODIFIED Requirements\n### Requirement: Create a note\nUsers SHALL create notes.\n\n"
          "#### Scenario: Create\n- **WHEN** a user saves\n- **THEN** the note is kept\n\n"
          "## REMOVED Requirements\n### Requirement: Delete a note\n\n"
          "## RENAMED Requirements\n- FROM: `### Requirement: Create a note`\n- TO: `### Requirement: Write a note`\n");
  // One that validation and the archive preview find fault with.
  t.write("project/openspec/changes/broken-notes/proposal.md", "# Broken notes\n");
  t.write("project/openspec/changes/broken-notes/tasks.md", "- [ ] open\n");
  t.write("project/openspec/changes/broken-notes/specs/notes/spec.md", kDuplicateDelta);
  // And one whose archive would refuse one merge and leave text of the others unapplied.
  t.write("project/openspec/changes/lossy-notes/proposal.md", "# Lossy notes\n");
  t.write("project/openspec/changes/lossy-notes/specs/notes/spec.md",
          "## MODIFIED Requirements\n### Requirement: Create a note\nUsers SHALL create notes.\n\n"
          "## RENAMED Requirements\n- FROM: `### Requirement: Create a note`\n"
          "- TO: `### Requirement: Delete a note`\n");
  t.write("project/openspec/changes/lossy-notes/specs/notes/deep/spec.md", "## ADDED Requirements\n");
  // Agent files of other hands: the outside tool's, and the user's at this app's names.
  t.write("project/.cursor/commands/opsx-propose.md", "the outside tool's command\n");
  t.write("project/.cursor/commands/openspec-apply.md", "my own apply\n");
  t.write("project/.claude/skills/openspec-propose/SKILL.md", "the outside tool's skill\n");
  t.write("project/.roo/skills/openspec-ff.md", "my own ff\n");
  t.write("project/openspec/AGENTS.md", "the older tool's instructions\n");
  // A folder to set up, where the outside tool keeps Copilot's skills.
  t.write("fresh/.github/skills/openspec-propose/SKILL.md", "the outside tool's skill\n");
  t.write("fresh/.github/prompts/openspec-apply.prompt.md", "my own prompt\n");
  return root;
}

std::vector<Call> calls_on(const std::string& p) {
  const std::string change = p + "/openspec/changes/rework-notes";
  const Json todo = {
      {"id", "t1"}, {"text", "Write the guide"}, {"completed", false}, {"created_at", 1700000000}, {"order", 0}};
  const Json recent = {{"path", p}, {"name", "Inkwell"}, {"starred", true}, {"last_opened_at", "2026-01-02T03:04:05Z"}};
  return {
      {"ping", Json::object()},
      {"get_project_info", {{"path", p}}},
      {"list_specs", {{"projectPath", p}}},
      {"list_changes", {{"projectPath", p}}},
      {"list_archived", {{"projectPath", p}}},
      {"get_change_deltas", {{"changePath", change}}},
      {"read_file", {{"filePath", change + "/proposal.md"}}},
      {"search_content", {{"projectPath", p}, {"query", "session"}, {"scope", nullptr}}},
      {"read_config_context", {{"projectPath", p}}},
      {"validate_change_cmd", {{"projectPath", p}, {"changeId", "broken-notes"}}},
      {"validate_delta_spec_content", {{"content", kDuplicateDelta}}},
      {"preview_archive", {{"projectPath", p}, {"changeId", "lossy-notes"}}},
      {"get_change_diff", {{"projectPath", p}, {"changeId", "lossy-notes"}}},
      {"archive_change_full",
       {{"projectPath", p}, {"changeId", "add-two-factor"}, {"skipSpecs", false}, {"markTasksComplete", false}}},
      {"get_spec_traces", {{"specPath", p + "/openspec/specs/auth"}}},
      {"can_unarchive", {{"projectPath", p}, {"archivedId", "2026-11-20-add-login"}}},
      {"unarchive_change", {{"projectPath", p}, {"archivedId", "2026-11-20-add-login"}}},
      {"save_todos", {{"projectPath", p}, {"todos", Json::array({todo})}}},
      {"get_todos", {{"projectPath", p}}},
      {"save_recent_projects", {{"projects", Json::array({recent})}}},
      {"load_recent_projects", Json::object()},
      {"list_installed_agents", {{"projectPath", p}}},
      {"add_agents", {{"projectPath", p}, {"agents", {"cursor"}}}},
      {"remove_agents", {{"projectPath", p}, {"agents", {"cursor"}}}},
      {"refresh_openspec_skills", {{"projectPath", p}, {"tools", {"claude", "roocode"}}}},
      {"migrate_to_opsx", {{"projectPath", p}, {"tools", {"claude"}}}},
      {"init_openspec", {{"projectPath", fs::parent(p) + "/fresh"}, {"tools", {"github-copilot"}}}},
      {"detect_legacy_openspec", {{"projectPath", p}}},
      {"detect_openspec_cli", Json::object()},
      {"get_default_export_filename", {{"projectPath", p}}},
      {"get_initial_project_path_cmd", Json::object()},
      {"get_cli_status", Json::object()},
      {"install_cli_command", Json::object()},
      {"uninstall_cli_command", Json::object()},
  };
}

TEST(PageContract, RealAnswersOnTheSampleProjectHaveThePageCopysShapes) {
  TempTree t;
  const std::string project = sample_project(t);
  const std::string home = t.mkdir("home");
  // An openspec tool of our own on the search path, so the answer does not depend on the machine.
  const std::string tool = t.write("bin/openspec", "#!/bin/sh\necho 1.2.0\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // And a `veltrix` of its own, which the shell command's status names whatever the machine has.
  const std::string packaged = t.write("bin/veltrix", "#!/bin/sh\n");
  std::filesystem::permissions(packaged, std::filesystem::perms::owner_all);

  const auto calls = calls_on(project);
  // veltrix-cmd refuses to install the shell command (the script would start veltrix-cmd), so
  // that answer comes from the table in this process, which has no such refusal.
  const std::string in_process = "install_cli_command";
  std::string lines;
  for (const auto& c : calls)
    if (c.name != in_process) lines += c.name + " " + json::compact(c.args) + "\n";
  // Installed first, in the batch's home, so that the batch's status and removal find it; with no
  // other `veltrix` on the PATH, as that would be shadowed.
  std::string installed;
  {
    veltrix::testing::ScopedHome own_home(home);
    veltrix::testing::ScopedPath path(t.mkdir("no-veltrix"));
    testing::FakeApp app;
    auto install = dispatch_command(in_process, Json::object(), app);
    ASSERT_EQ(install.kind, Outcome::Kind::ok) << install.error;
    installed = json::compact(install.value);
  }
  t.write("batch.txt", lines);
  auto r =
      process::run({"/usr/bin/env", "-i", "PATH=" + t.path("bin") + ":/usr/bin:/bin", "HOME=" + home, "SHELL=/bin/sh",
                    "/bin/sh", "-c", "exec \"$0\" --batch < \"$1\"", VELTRIX_CMD_PATH, t.path("batch.txt")});
  ASSERT_TRUE(r.ok());
  auto answers = text::lines(r->out);
  ASSERT_EQ(answers.size() + 1, calls.size()) << r->out << r->err;
  auto at = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.name == in_process; });
  answers.insert(answers.begin() + (at - calls.begin()), installed);

  std::string fresh = "{\n";
  std::map<std::string, bool> filled;
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].name);
    auto answer = json::parse(answers[i]);
    ASSERT_TRUE(answer.ok()) << answers[i];
    Json shape = shape_of(*answer);
    never_filled(shape, calls[i].name, filled);
    fresh +=
        "  " + json::compact(Json(calls[i].name)) + ": " + json::compact(shape) + (i + 1 < calls.size() ? ",\n" : "\n");
  }
  fresh += "}\n";
  // Every list has elements somewhere, so the page's types are held against what they hold.
  for (const auto& [where, any] : filled) EXPECT_TRUE(any) << where << " is empty in every answer";
  EXPECT_NE(fresh.find(R"("renamed":{"items":[{"fields":{"from":"string","to":"string"}}]})"), std::string::npos)
      << fresh;
  EXPECT_NE(fresh.find(R"("code":{"items":["string"]},"tests":{"items":["string"]})"), std::string::npos) << fresh;
  expect_page_copy("answers.json", fresh);
}

}  // namespace
}  // namespace veltrix::app
