// This app beside the outside openspec tool: the files it did not write are kept and named, and
// against the real tool (installed by scripts/setup; skipped without it) neither tool undoes
// the other, and the layout table is the one the installed tool writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "../../app/fake_app.h"
#include "app/command_table.h"
#include "commands/project/agent_registry.h"
#include "commands/project/outside_layout.h"
#include "commands/project/skill_files.h"
#include "commands/project/tool_files.h"
#include "project_fixture.h"
#include "util/json.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

namespace stdfs = std::filesystem;
using json::Json;

// Adds a command runner and an agent query on top of the project fixture, which supplies project_,
// home_, path, write, mkdir and exists.
class BesideOpenspecTest : public testing::ProjectTest {
 protected:
  // Adds projectPath so the command runs on this test's project and dispatches through the app's
  // command table. When the outcome is not ok it records a failure naming the command and its
  // error, then returns the value anyway.
  Json call(const std::string& name, Json args) {
    args["projectPath"] = project_;
    auto out = app::dispatch_command(name, args, app_);
    EXPECT_EQ(out.kind, app::Outcome::Kind::ok) << name << ": " << out.error;
    return out.value;
  }

  // Ids of the listed agents with the given flag set.
  std::set<std::string> agents_where(bool AgentInfo::*flag) {
    // A pointer to a member flag lets one helper serve installed, by_openspec and by_veltrix
    // alike.
    std::set<std::string> ids;
    for (const auto& a : list_installed_agents(project_))
      if (a.*flag) ids.insert(a.id);
    return ids;
  }

  // The fake app is handed to every dispatched command.
  app::testing::FakeApp app_;
};

// ---- a file this app did not write is kept ----

TEST_F(BesideOpenspecTest, FilesThisAppDidNotWriteAreKeptAndNamed) {
  // The file opens a marked block that no end marker closes.
  const std::string lone_marker = "# Mine\n<!-- OPENSPEC:START -->\nmine\n";
  // kept is the expected "kept" answer, openspec_skills the agents whose skills are expected to be
  // left to the tool, and written this app's files that must exist afterwards.
  struct Case {
    const char* name;
    std::map<std::string, std::string> before;  // relative to the project; "~/" in the home folder
    const char* command;
    Json args;
    std::vector<std::string> kept;
    std::vector<std::string> openspec_skills;
    std::vector<std::string> written;  // this app's files that must be there afterwards
  } cases[] = {
      {"a command file at one of this app's names",
       {{".claude/commands/openspec/proposal.md", "the older tool's proposal"}},
       "add_agents",
       {{"agents", {"claude"}}},
       {".claude/commands/openspec/proposal.md"},
       {},
       {".claude/commands/openspec/apply.md", "CLAUDE.md"}},
      {"a root file with a lone marker",
       {{".cursorrules", lone_marker}},
       "add_agents",
       {{"agents", {"cursor"}}},
       {".cursorrules"},
       {},
       {".cursor/commands/openspec-proposal.md"}},
      {"a command file in the home folder",
       {{"~/.codex/prompts/openspec-apply.md", "my prompt"}},
       "add_agents",
       {{"agents", {"codex"}}},
       {"~/.codex/prompts/openspec-apply.md"},
       {},
       {"~/.codex/prompts/openspec-archive.md"}},
      {"a skill file at one of this app's names",
       {{".roo/skills/openspec-ff.md", "my ff"}},
       "refresh_openspec_skills",
       {{"tools", {"roocode"}}},
       {".roo/skills/openspec-ff.md"},
       {},
       {".roo/skills/openspec-new.md"}},
      {"the tool's skills, one of them at a name both write",
       {{".claude/skills/openspec-explore/SKILL.md", "the tool's explore"},
        {".claude/skills/openspec-propose/SKILL.md", "the tool's propose"}},
       "refresh_openspec_skills",
       {{"tools", {"claude", "cursor"}}},
       {},
       {"claude"},
       {".cursor/skills/openspec-new.md"}},
      {"the tool's skills on a new project",
       {{".github/skills/openspec-apply-change/SKILL.md", "the tool's apply"},
        {".cursor/commands/openspec-apply.md", "mine"}},
       "init_openspec",
       {{"tools", {"github-copilot", "cursor"}}},
       {".cursor/commands/openspec-apply.md"},
       {"github-copilot"},
       {".github/prompts/openspec-proposal.prompt.md", ".cursor/skills/openspec-new.md"}},
      {"a root file without a block, on removal",
       {{"QWEN.md", "my notes\n"}},
       "remove_agents",
       {{"agents", {"qwen"}}},
       {"QWEN.md"},
       {},
       {}},
      {"another's file in this app's command folder, on removal",
       {{".claude/commands/openspec/mine.md", "mine"}, {".gemini/commands/openspec/apply.toml", "edited"}},
       "remove_agents",
       {{"agents", {"claude", "gemini"}}},
       {".claude/commands/openspec/mine.md", ".gemini/commands/openspec/apply.toml"},
       {},
       {}},
      {"the older tool's instructions, on migration",
       {{"openspec/AGENTS.md", "old instructions"}, {".claude/commands/openspec/archive.md", "old archive"}},
       "migrate_to_opsx",
       {{"tools", Json::array()}},
       {".claude/commands/openspec/archive.md", "openspec/AGENTS.md"},
       {},
       {}},
  };
  // Each case starts from an empty project and home. The openspec folder is made for every command
  // except init_openspec, so init runs on a project without one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(project_);
    stdfs::remove_all(home_);
    mkdir("");
    ASSERT_TRUE(fs::create_dir_all(home_).ok());
    if (std::string(c.command) != "init_openspec") mkdir("openspec");
    // Paths starting with "~/" go into the test's home folder; all others go into the project.
    auto place = [&](const std::string& p) {
      return text::starts_with(p, "~/") ? fs::join(home_, p.substr(2)) : path(p);
    };
    for (const auto& [p, bytes] : c.before) veltrix::testing::write_file(place(p), bytes);
    Json answer = call(c.command, c.args);
    EXPECT_EQ(answer["kept"], Json(c.kept));
    // Only the commands that write skills answer which were left to the tool.
    Json skills = answer.contains("openspec_skills") ? answer["openspec_skills"] : Json::array();
    EXPECT_EQ(skills, Json(c.openspec_skills));
    // Every seeded file must come back with the same bytes, whatever the command wrote around it.
    for (const auto& [p, bytes] : c.before) EXPECT_EQ(veltrix::testing::read_file(place(p)), bytes) << p;
    for (const auto& p : c.written) EXPECT_TRUE(fs::exists(place(p))) << p;
  }
}

// Once the tool's own skill is present for an agent, refresh leaves that agent to the tool: the
// answer names it and the project tree is unchanged. After that folder is removed, refresh writes
// this app's skills again and names no agent.
TEST_F(BesideOpenspecTest, SkillsLeftToTheToolAreNotWrittenBesideIt) {
  mkdir("openspec");
  write(".claude/skills/openspec-propose/SKILL.md", "the tool's");
  auto before = testing::tree(project_);
  Json answer = call("refresh_openspec_skills", {{"tools", {"claude"}}});
  EXPECT_EQ(answer["openspec_skills"], Json::array({"claude"}));
  EXPECT_EQ(testing::tree(project_), before);  // none of the eleven older-named skills
  // Without the tool's set, this app's skills are written as before.
  stdfs::remove_all(path(".claude"));
  answer = call("refresh_openspec_skills", {{"tools", {"claude"}}});
  EXPECT_EQ(answer["openspec_skills"], Json::array());
  EXPECT_TRUE(exists(".claude/skills/openspec-onboard/SKILL.md"));
}

// ---- against the real tool ----

// Every file outside openspec/: its bytes and the identity of its last write.
struct FileState {
  // Inode and mtime catch a file rewritten with identical bytes; the defaulted == compares all
  // three fields.
  std::string bytes;
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

// Walks the whole project, skipping the top-level openspec folder and anything that is not a
// regular file. lstat supplies the inode and the mtime in nanoseconds; for example, 2 s and 5 ns
// gives 2000000005.
Snapshot snapshot(const std::string& root) {
  Snapshot out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = stdfs::relative(it->path(), root).string();
    // Only the path exactly equal to "openspec" matches; disable_recursion_pending stops the
    // iterator from entering it.
    if (rel == "openspec") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    out[rel] = {veltrix::testing::read_file(it->path().string()), st.st_ino,
                int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

// Each path is reported as added if new, changed if its bytes differ, rewritten if the bytes match
// but the inode or mtime differ, and removed if gone. An empty result means no file was touched at
// all.
std::string changes(const Snapshot& was, const Snapshot& is) {
  std::string out;
  for (const auto& [p, s] : is) {
    auto w = was.find(p);
    if (w == was.end()) out += " added " + p + ";";
    else if (w->second.bytes != s.bytes) out += " changed " + p + ";";
    else if (!(w->second == s)) out += " rewritten " + p + ";";
  }
  for (const auto& [p, s] : was)
    if (!is.count(p)) out += " removed " + p + ";";
  return out;
}

// The tool's id for a registry id.
std::string tool_id(std::string_view id) { return id == "windsurf" ? "devin" : std::string(id); }

// Skips every test when the tool's binary is not in the install folder given at build time.
class RealOpenspecTest : public BesideOpenspecTest {
 protected:
  void SetUp() override {
    BesideOpenspecTest::SetUp();
    dir_ = VELTRIX_OUTSIDE_OPENSPEC_DIR;
    if (!fs::exists(dir_ + "/node_modules/.bin/openspec"))
      GTEST_SKIP() << "the outside openspec tool is not installed in " << dir_ << " (scripts/setup installs it)";
  }

  // Runs the tool in the project, non-interactively, with its settings in the test's home.
  process::Output openspec(std::vector<std::string> args) {
    // env -i clears the inherited environment, so the tool sees only these variables. PATH puts
    // the installed tool first, HOME and the XDG folders keep its settings inside the test's home,
    // and the rest turn off telemetry and interactive behaviour.
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "-i",
                                     "PATH=" + dir_ + "/node_modules/.bin:/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + home_,
                                     "XDG_CONFIG_HOME=" + home_ + "/.config",
                                     "XDG_DATA_HOME=" + home_ + "/.local/share",
                                     "OPENSPEC_TELEMETRY=0",
                                     "DO_NOT_TRACK=1",
                                     "CI=1",
                                     "openspec"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = process::run(argv, {.cwd = project_});
    EXPECT_TRUE(r.ok()) << r.error();
    // On a failed run an empty Output is returned, so callers read empty output instead of
    // stopping.
    if (!r.ok()) return {};
    // A nonzero exit is reported together with the tool's stdout and stderr.
    EXPECT_EQ(r->exit_code, 0) << "openspec " << args.front() << ":\n" << r->out << r->err;
    return *r;
  }

  void init_with(const std::string& tools) {
    openspec({"init", "--tools", tools, "--no-animation", "--no-copilot-cloud", "."});
  }

  // The agents `openspec update` names as its tools, in registry ids.
  std::set<std::string> tools_of_update(const std::string& output) {
    std::set<std::string> ids;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // 7 is the length of "Tools: ", so a line ending in "Tools: a, b" yields the trimmed names a
      // and b, each mapped back to a registry id.
      auto at = line.find("Tools: ");
      if (at == std::string::npos) continue;
      std::istringstream names(line.substr(at + 7));
      for (std::string name; std::getline(names, name, ',');) {
        std::string id(text::trim(name));
        ids.insert(id == "devin" ? "windsurf" : id);
      }
    }
    return ids;
  }

  std::string dir_;
};

TEST_F(RealOpenspecTest, TheLayoutTableIsWhatTheInstalledToolWrites) {
  // Only the first two characters of the version are checked, pinning the major version 1.
  EXPECT_EQ(text::trim(openspec({"--version"}).out).substr(0, 2), "1.");
  // Every workflow, so that every name of the table is written.
  std::string workflows;
  for (auto w : outside_workflow_ids())
    workflows += std::string(workflows.empty() ? "" : ",") + "\"" + std::string(w) + "\"";
  veltrix::testing::write_file(home_ + "/.config/openspec/config.json",
                               R"({"profile":"custom","delivery":"both","workflows":[)" + workflows + "]}");
  std::string all;
  for (const auto& a : agent_registry()) all += (all.empty() ? "" : ",") + tool_id(a.id);
  init_with(all);

  // The union of the files outside_files predicts for every agent must equal exactly the files
  // found outside openspec/. Every agent must then show as set up by the tool and none by this
  // app.
  std::set<std::string> predicted;
  for (const auto& a : agent_registry()) {
    auto files = outside_files(project_, a.id);
    EXPECT_FALSE(files.empty()) << a.id;
    predicted.insert(files.begin(), files.end());
  }
  std::set<std::string> written;
  for (const auto& [p, s] : snapshot(project_)) written.insert(p);
  EXPECT_EQ(written, predicted);
  EXPECT_EQ(agents_where(&AgentInfo::by_openspec).size(), agent_registry().size());
  EXPECT_TRUE(agents_where(&AgentInfo::by_veltrix).empty());
}

// The tool sets up five agents. This app's add, remove, refresh and migrate must then leave every
// file of that set-up with the same bytes, inode and mtime.
TEST_F(RealOpenspecTest, NeitherToolUndoesTheOtherOnAProjectTheToolSetUp) {
  init_with("claude,cursor,codex,github-copilot,windsurf");
  const std::set<std::string> theirs = {"claude", "codex", "cursor", "github-copilot", "windsurf"};
  const Snapshot set_up = snapshot(project_);
  EXPECT_EQ(agents_where(&AgentInfo::installed), theirs);
  EXPECT_EQ(agents_where(&AgentInfo::by_openspec), theirs);
  EXPECT_EQ(call("detect_legacy_openspec", Json::object()), false);

  // This app's round: add, remove, refresh, migrate.
  Json added = call("add_agents", {{"agents", {"claude", "gemini"}}});
  EXPECT_EQ(added["kept"], Json::array());
  // Removing an agent the tool installed is answered with code installed_by_openspec. Only that
  // agent is listed, with exactly the files the tool wrote under its folder; the other agent was
  // added by this app and is not listed.
  Json removed = call("remove_agents", {{"agents", {"cursor", "gemini"}}});
  EXPECT_EQ(removed["code"], "installed_by_openspec");
  ASSERT_EQ(removed["openspec_files"].size(), 1u);
  EXPECT_EQ(removed["openspec_files"][0]["agent"], "cursor");
  std::set<std::string> cursor_files, tool_cursor_files;
  for (const auto& f : removed["openspec_files"][0]["files"]) cursor_files.insert(f.get<std::string>());
  for (const auto& [p, s] : set_up)
    if (text::starts_with(p, ".cursor/")) tool_cursor_files.insert(p);
  EXPECT_EQ(cursor_files, tool_cursor_files);
  Json installed = Json::array();
  for (const auto& a : list_installed_agents(project_))
    if (a.installed) installed.push_back(a.id);
  // Refresh is given every installed id; the answer lists the four agents whose skills are left to
  // the tool.
  Json refreshed = call("refresh_openspec_skills", {{"tools", installed}});
  EXPECT_EQ(refreshed["openspec_skills"], Json::array({"claude", "cursor", "github-copilot", "windsurf"}));
  call("migrate_to_opsx", {{"tools", installed}});
  const Snapshot after_app = snapshot(project_);
  for (const auto& [p, s] : set_up) {
    auto now = after_app.find(p);
    EXPECT_TRUE(now != after_app.end() && now->second == s) << "this app changed the tool's " << p;
  }

  // The tool's second round, then this app's: neither rewrites anything.
  auto update = openspec({"update", "."});
  const Snapshot after_update = snapshot(project_);
  EXPECT_EQ(changes(after_app, after_update), "");
  call("refresh_openspec_skills", {{"tools", installed}});
  EXPECT_EQ(changes(after_update, snapshot(project_)), "");

  // Settings lists what the tool lists.
  EXPECT_EQ(tools_of_update(update.out), theirs) << update.out;
  EXPECT_EQ(agents_where(&AgentInfo::installed), theirs);
  EXPECT_EQ(agents_where(&AgentInfo::by_openspec), theirs);
  // openspec() checks that validation exits with 0.
  openspec({"validate", "--all"});
}

TEST_F(RealOpenspecTest, NeitherToolUndoesTheOtherOnAProjectThisAppSetUp) {
  call("init_openspec", {{"tools", {"claude", "cursor", "gemini"}}});
  // The comparisons start after this first update, since it may change files; from then on, this
  // app's refresh and a second update must each change nothing.
  openspec({"update", "."});  // the tool's first round may take over what it recognises
  const Snapshot after_update = snapshot(project_);
  Json refreshed = call("refresh_openspec_skills", {{"tools", {"claude", "cursor", "gemini"}}});
  EXPECT_EQ(changes(after_update, snapshot(project_)), "");
  const Snapshot after_refresh = snapshot(project_);
  openspec({"update", "."});
  EXPECT_EQ(changes(after_refresh, snapshot(project_)), "");
  // Whatever the tool took over is left to it from then on.
  for (const auto& id : refreshed["openspec_skills"])
    EXPECT_TRUE(outside_skills_present(project_, id.get<std::string>()));
  openspec({"validate", "--all"});
}

}  // namespace
}  // namespace veltrix::commands::project
