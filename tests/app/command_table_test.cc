/*
 * Checks the command table and its dispatcher: each expected name is present once, with the
 * camel-case keys and argument types the page sends. Names must match exactly. Each parameter is
 * decoded and checked by its type before the function runs: paths and ids refuse a NUL, and paths
 * also refuse a name that collides with a non-UTF-8 entry. Thrown exceptions and mishandled
 * replies still end in exactly one answer per call. Static asserts pin that bind takes one key per
 * parameter other than the app handle and the reply. A fake app's events show whether a function
 * ran, and temporary trees give the path checks real folders to find.
 */
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "fake_app.h"
#include "test_tree.h"
#include "util/json.h"

namespace veltrix::app {
namespace {

using json::Json;

// The expected set lists 48 names; the loop below fails on a duplicate row, set equality fails on
// a missing or extra name, and every name must also resolve through find_command.
TEST(CommandTable, HoldsEachExpectedNameExactlyOnce) {
  const std::set<std::string> expected = {"get_project_info",
                                          "list_specs",
                                          "list_changes",
                                          "list_archived",
                                          "get_change_deltas",
                                          "get_spec_traces",
                                          "read_file",
                                          "write_file",
                                          "search_content",
                                          "read_config_context",
                                          "write_config_context",
                                          "validate_change_cmd",
                                          "validate_delta_spec_content",
                                          "preview_archive",
                                          "get_change_diff",
                                          "archive_change_full",
                                          "can_unarchive",
                                          "unarchive_change",
                                          "delete_change",
                                          "delete_archived",
                                          "get_todos",
                                          "save_todos",
                                          "load_recent_projects",
                                          "save_recent_projects",
                                          "update_recent_project",
                                          "close_search_db",
                                          "init_search_db",
                                          "start_file_watcher",
                                          "stop_file_watcher",
                                          "list_installed_agents",
                                          "add_agents",
                                          "remove_agents",
                                          "init_openspec",
                                          "detect_legacy_openspec",
                                          "migrate_to_opsx",
                                          "refresh_openspec_skills",
                                          "detect_openspec_cli",
                                          "export_openspec",
                                          "import_openspec",
                                          "get_default_export_filename",
                                          "get_preferences",
                                          "set_preference",
                                          "get_initial_project_path_cmd",
                                          "get_cli_status",
                                          "install_cli_command",
                                          "uninstall_cli_command",
                                          "open_url",
                                          "ping"};
  std::set<std::string> names;
  // insert returns false in .second for a name already seen, so a duplicate row fails here and the
  // message carries its name.
  for (const auto& row : command_table()) EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name;
  EXPECT_EQ(names, expected);
  // Set equality alone would hide a duplicate; checking the row count against the 48 expected
  // names shows there is no extra row.
  EXPECT_EQ(command_table().size(), 48u);
  for (const auto& name : expected) EXPECT_NE(find_command(name), nullptr) << name;
}

// Keys and types are compared in order, so a renamed, reordered or retyped argument fails; order
// matters because decoding stops at the first key that fails.
TEST(CommandTable, ArgumentKeysAreTheCamelCaseKeysThePageSends) {
  struct Case {
    const char* command;
    std::vector<std::pair<std::string, ArgType>> args;
  };
  const Case cases[] = {
      {"archive_change_full",
       {{"projectPath", ArgType::path},
        {"changeId", ArgType::change_id},
        {"skipSpecs", ArgType::boolean},
        {"markTasksComplete", ArgType::boolean}}},
      {"search_content", {{"projectPath", ArgType::path}, {"query", ArgType::text}, {"scope", ArgType::optional_text}}},
      {"update_recent_project",
       {{"path", ArgType::path}, {"name", ArgType::optional_text}, {"starred", ArgType::optional_bool}}},
      {"save_todos", {{"projectPath", ArgType::path}, {"todos", ArgType::record_list}}},
      {"save_recent_projects", {{"projects", ArgType::record_list}}},
      // The app handle is supplied by the caller and takes no key.
      {"start_file_watcher", {{"projectPath", ArgType::path}}},
      {"init_search_db", {{"projectPath", ArgType::path}}},
      {"add_agents", {{"projectPath", ArgType::path}, {"agents", ArgType::text_list}}},
      {"ping", {}},
  };
  for (const auto& c : cases) {
    const Command* row = find_command(c.command);
    ASSERT_NE(row, nullptr);
    std::vector<std::pair<std::string, ArgType>> got;
    for (const auto& a : row->args) got.emplace_back(std::string(a.key), a.type);
    EXPECT_EQ(got, c.args) << c.command;
  }
}

// Case, a trailing space, a prefix, a near plural and the empty name all count as unknown: the
// outcome is declined, not an error.
TEST(Dispatch, NamesMatchExactly) {
  testing::FakeApp app;
  for (const char* name : {"Ping", "pin", "ping ", "PING", "list_Specs", "list_spec", "nope", ""})
    EXPECT_EQ(dispatch_command(name, Json::object(), app).kind, Outcome::Kind::declined) << name;
}

TEST(Dispatch, PingAnswersPongWhateverItIsGiven) {
  testing::FakeApp app;
  // ping reads no keys, so extra keys and even a null value for the whole arguments are never
  // looked at.
  for (const Json& args : {Json::object(), Json{{"extra", 1}, {"more", "x"}}, Json(nullptr)}) {
    auto out = dispatch_command("ping", args, app);
    ASSERT_EQ(out.kind, Outcome::Kind::ok);
    EXPECT_EQ(out.value, "pong");
  }
}

// A key set to null counts as missing, and each wrong JSON type is named by kind, and by value
// where it has one, in the error.
TEST(Dispatch, RejectsMissingAndIllTypedArgumentsBeforeTheHandler) {
  testing::FakeApp app;
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {Json::object(), "invalid args `url` for command `open_url`: missing required key url"},
      {Json{{"url", nullptr}}, "invalid args `url` for command `open_url`: missing required key url"},
      {Json{{"url", 3}}, "invalid args `url` for command `open_url`: invalid type: integer `3`, expected a string"},
      {Json{{"url", Json::array()}},
       "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
      {Json{{"url", true}},
       "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a string"},
  };
  // Set for the duration of these cases and removed afterwards, so later tests do not see it.
  setenv("VELTRIX_TEST_OPEN_LOG", "/nonexistent-dir/never-written", 1);
  for (const auto& c : cases) {
    auto out = dispatch_command("open_url", c.args, app);
    ASSERT_EQ(out.kind, Outcome::Kind::error) << c.args.dump();
    EXPECT_EQ(out.error, c.error);
  }
  unsetenv("VELTRIX_TEST_OPEN_LOG");
}

// A NUL would end the path early at the system call: "/p\0/../victim" would act on "/p".
TEST(Dispatch, PathArgumentsHoldingANulAreRefused) {
  testing::FakeApp app;
  // The length 9 takes the whole literal, its inner NUL and the terminating one; building from the
  // pointer alone would stop at "with".
  const std::string nul("with\0nul", 9);
  struct Case {
    const char* command;
    Json args;
    const char* key;
  };
  const Case cases[] = {
      {"read_file", Json{{"filePath", "/tmp/" + nul}}, "filePath"},
      {"write_file", Json{{"filePath", "/tmp/x" + nul}, {"content", "c"}}, "filePath"},
      {"delete_change", Json{{"projectPath", "/tmp"}, {"changeId", nul}}, "changeId"},
      {"delete_archived", Json{{"projectPath", "/tmp"}, {"archivedId", nul}}, "archivedId"},
      {"get_project_info", Json{{"path", nul}}, "path"},
      {"export_openspec", Json{{"projectPath", "/tmp"}, {"targetPath", nul}}, "targetPath"},
  };
  for (const auto& c : cases) {
    auto out = dispatch_command(c.command, c.args, app);
    ASSERT_EQ(out.kind, Outcome::Kind::error) << c.command;
    // The error names the command and the key that held the NUL, through the same
    // invalid_args_text the dispatcher uses.
    EXPECT_EQ(out.error, invalid_args_text(c.command, c.key, "a path may not contain a NUL character"));
  }
  // Text that is not a path may hold one.
  auto checked = dispatch_command("validate_delta_spec_content", Json{{"content", nul}}, app);
  EXPECT_EQ(checked.kind, Outcome::Kind::ok);
}

// Every argument that names a path or a change, by row: what the page may not send there.
struct PathArg {
  const char* command;
  const char* key;
  ArgType type;
};
// One row per checked argument: the first loop below tries a NUL in every row, and a lossy name in
// every row that is not an id.
const PathArg kPathArgs[] = {
    {"get_project_info", "path", ArgType::path},
    {"list_specs", "projectPath", ArgType::path},
    {"list_changes", "projectPath", ArgType::path},
    {"list_archived", "projectPath", ArgType::path},
    {"get_change_deltas", "changePath", ArgType::path},
    {"get_spec_traces", "specPath", ArgType::path},
    {"read_file", "filePath", ArgType::path},
    {"write_file", "filePath", ArgType::path},
    {"search_content", "projectPath", ArgType::path},
    {"read_config_context", "projectPath", ArgType::path},
    {"write_config_context", "projectPath", ArgType::path},
    {"validate_change_cmd", "projectPath", ArgType::path},
    {"validate_change_cmd", "changeId", ArgType::change_id},
    {"preview_archive", "projectPath", ArgType::path},
    {"preview_archive", "changeId", ArgType::change_id},
    {"get_change_diff", "projectPath", ArgType::path},
    {"get_change_diff", "changeId", ArgType::change_id},
    {"archive_change_full", "projectPath", ArgType::path},
    {"archive_change_full", "changeId", ArgType::change_id},
    {"can_unarchive", "projectPath", ArgType::path},
    {"can_unarchive", "archivedId", ArgType::archived_id},
    {"unarchive_change", "projectPath", ArgType::path},
    {"unarchive_change", "archivedId", ArgType::archived_id},
    {"delete_change", "projectPath", ArgType::path},
    {"delete_change", "changeId", ArgType::change_id},
    {"delete_archived", "projectPath", ArgType::path},
    {"delete_archived", "archivedId", ArgType::archived_id},
    {"get_todos", "projectPath", ArgType::path},
    {"save_todos", "projectPath", ArgType::path},
    {"update_recent_project", "path", ArgType::path},
    {"init_search_db", "projectPath", ArgType::path},
    {"start_file_watcher", "projectPath", ArgType::path},
    {"list_installed_agents", "projectPath", ArgType::path},
    {"add_agents", "projectPath", ArgType::path},
    {"remove_agents", "projectPath", ArgType::path},
    {"init_openspec", "projectPath", ArgType::path},
    {"detect_legacy_openspec", "projectPath", ArgType::path},
    {"migrate_to_opsx", "projectPath", ArgType::path},
    {"refresh_openspec_skills", "projectPath", ArgType::path},
    {"export_openspec", "projectPath", ArgType::path},
    {"export_openspec", "targetPath", ArgType::path},
    {"import_openspec", "projectPath", ArgType::path},
    {"import_openspec", "zipPath", ArgType::path},
    {"get_default_export_filename", "projectPath", ArgType::path},
};

// Ids are told apart by key name here, matching the two id keys this table uses; every other key
// in kPathArgs is treated as a path.
bool is_id(const PathArg& a) {
  return std::string_view(a.key) == "changeId" || std::string_view(a.key) == "archivedId";
}

// The call with `bad` at the argument and the project before it (every key before a path or an
// id names the project), so decoding stops there before the function runs.
Json call_with(const Command& row, const PathArg& a, const std::string& project, const std::string& bad) {
  Json args = Json::object();
  for (const auto& spec : row.args) {
    // The loop stops at the tested key, so keys after it are left out; decoding fails at `bad`
    // before it would look for them.
    if (spec.key == a.key) break;
    // Each earlier key gets the project folder, which fits every row here because those keys all
    // name the project.
    args[std::string(spec.key)] = project;
  }
  args[a.key] = bad;
  return args;
}

TEST(Dispatch, EveryPathAndIdArgumentRefusesANulAndEveryPathALossyName) {
  veltrix::testing::TempTree t;
  t.mkdir("project/openspec/changes/archive");
  const std::string project = t.path("project");
  // "\xFF" is listed as U+FFFD, so a path through a U+FFFD folder here could mean either.
  t.mkdir("\xFF");
  // U+FFFD encoded in UTF-8: the name the 0xFF folder is shown under, so a path through a folder
  // of this name is ambiguous.
  const std::string shown = "\xEF\xBF\xBD";
  const std::string lossy = t.path(shown + "/x");
  const std::string nul("a\0b", 3);
  testing::FakeApp app;
  for (const auto& a : kPathArgs) {
    const Command* row = find_command(a.command);
    ASSERT_NE(row, nullptr) << a.command;
    // dispatch_row runs the row directly, skipping name lookup, so the row found above is the one
    // tested.
    auto refused = dispatch_row(*row, call_with(*row, a, project, nul), app);
    ASSERT_EQ(refused.kind, Outcome::Kind::error) << a.command << " " << a.key;
    EXPECT_EQ(refused.error, invalid_args_text(a.command, a.key, "a path may not contain a NUL character"));
    if (is_id(a)) continue;  // an id is one name, answered by its command (below)
    auto aliased = dispatch_row(*row, call_with(*row, a, project, lossy), app);
    ASSERT_EQ(aliased.kind, Outcome::Kind::error) << a.command << " " << a.key;
    EXPECT_EQ(aliased.error, invalid_args_text(a.command, a.key,
                                               "\"" + shown + "\" also names an entry whose name is not valid UTF-8"));
  }
  // No event was emitted, so every refusal happened during decoding, before any function ran.
  EXPECT_TRUE(app.events.empty());
}

// An id that is not one plain name under the project's changes is answered by the command as a
// change that is not there, whether or not a folder of that name can be reached.
TEST(Dispatch, EveryIdArgumentAnswersAnIdThatNamesNoChangeInItsCommandsWords) {
  veltrix::testing::TempTree t;
  t.mkdir("project/openspec/changes/archive");
  // A change folder named by the single byte 0xFF gives the U+FFFD id a real folder it could be
  // mistaken for.
  t.mkdir("project/openspec/changes/\xFF");
  const std::string project = t.path("project");
  // A snapshot of the whole tree, compared at the end to show that no command created, moved or
  // removed anything for these ids.
  const auto before = veltrix::testing::tree(t.root());
  const std::string shown = "\xEF\xBF\xBD";
  struct Case {
    const char* command;
    Json extra;
    std::string (*answer)(const std::string& id);  // empty: the answer is `false`
  };
  const Case cases[] = {
      {"validate_change_cmd", Json::object(),
       [](const std::string& id) { return "Change '" + id + "' does not exist"; }},
      {"preview_archive", Json::object(), [](const std::string& id) { return "Change '" + id + "' does not exist"; }},
      {"get_change_diff", Json::object(), [](const std::string& id) { return "Change '" + id + "' does not exist"; }},
      {"archive_change_full", Json{{"skipSpecs", false}, {"markTasksComplete", false}},
       [](const std::string& id) { return "Change '" + id + "' does not exist"; }},
      {"delete_change", Json::object(),
       [](const std::string& id) {
         // The archive folder sits among the changes, so delete_change gives it its own message
         // instead of "not found".
         return id == "archive" ? std::string("Cannot delete the archive directory") : "Change '" + id + "' not found";
       }},
      {"can_unarchive", Json::object(), [](const std::string&) { return std::string(); }},
      {"unarchive_change", Json::object(),
       [](const std::string& id) { return "Archived change '" + id + "' does not exist"; }},
      {"delete_archived", Json::object(), [](const std::string& id) { return "Archived item '" + id + "' not found"; }},
  };
  testing::FakeApp app;
  for (const auto& c : cases) {
    const Command* row = find_command(c.command);
    ASSERT_NE(row, nullptr) << c.command;
    // The id key is read from the row's second argument; each of these rows has projectPath first
    // and its id second.
    const std::string key(row->args.at(1).key);
    // Empty, a single dot, a climb, a nested path, a climb back into changes, the archive folder
    // and the lossy name: none is a plain change name, though several would reach a real folder if
    // joined below changes.
    for (const std::string id : {"", ".", "..", "a/b", "../changes", "archive", shown.c_str()}) {
      // The extra object supplies the two booleans archive_change_full needs, so decoding reaches
      // its id.
      Json args = c.extra;
      args["projectPath"] = project;
      args[key] = id;
      auto out = dispatch_row(*row, args, app);
      std::string expected = c.answer(id);
      if (expected.empty()) {
        ASSERT_EQ(out.kind, Outcome::Kind::ok) << c.command << " " << id << ": " << out.error;
        EXPECT_EQ(out.value, Json(false)) << c.command << " " << id;
      } else {
        ASSERT_EQ(out.kind, Outcome::Kind::error) << c.command << " " << id;
        EXPECT_EQ(out.error, expected) << c.command << " " << id;
      }
    }
  }
  EXPECT_EQ(veltrix::testing::tree(t.root()), before);
}

// Only unknown names are declined: every row runs its decoding, which stops at its first key.
TEST(Dispatch, EveryRowWithKeysRejectsAnEmptyCallAtItsFirstKey) {
  testing::FakeApp app;
  size_t checked = 0;
  for (const auto& row : command_table()) {
    if (row.args.empty()) continue;
    const ArgSpec& first = row.args.front();
    // An optional first key would decode as absent and let the empty call through, so each row's
    // first key must be required for the check below to hold.
    ASSERT_NE(first.type, ArgType::optional_text) << row.name;
    ASSERT_NE(first.type, ArgType::optional_bool) << row.name;
    auto out = dispatch_command(row.name, Json::object(), app);
    ASSERT_EQ(out.kind, Outcome::Kind::error) << row.name;
    EXPECT_EQ(out.error, invalid_args_text(row.name, first.key, "missing required key " + std::string(first.key)))
        << row.name;
    ++checked;
  }
  // 38 of the 48 rows take keys; the other 10, ping among them, take none and are skipped.
  EXPECT_EQ(checked, 38u);
}

TEST(Dispatch, TextsForTheCallersOwnRejections) {
  // These texts are for rejections the caller makes itself, outside dispatch, worded like the
  // dispatcher's own.
  EXPECT_EQ(unknown_command_text("nope"), "command nope not found");
  EXPECT_EQ(invalid_args_text("write_file", "content", "missing required key content"),
            "invalid args `content` for command `write_file`: missing required key content");
}

// Functions for ad hoc rows: one that answers and three that throw, one of them after a key is
// decoded and one with something that is not a std::exception.
std::string ping_for_test() { return "pong"; }
Status throws_runtime_error() { throw std::runtime_error("disk on fire"); }
Result<std::string> throws_after_decoding(const std::string& path) { throw std::runtime_error("lost " + path); }
// A thrown int carries no what(), so its error ends in the fixed "unknown exception".
void throws_something_else(AppHandle&) { throw 42; }

// A function that throws costs its own call only.
TEST(Dispatch, ExceptionsInACommandBecomeItsErrorAnswer) {
  testing::FakeApp app;
  struct Case {
    Command row;
    std::string expected;
  };
  // The error text is "command <name> failed with an internal error: " followed by the exception's
  // what().
  const Case cases[] = {
      {{"boom", bind<&throws_runtime_error>()}, "command boom failed with an internal error: disk on fire"},
      {{"decoded", bind<&throws_after_decoding>("path")}, "command decoded failed with an internal error: lost /p"},
      {{"odd", bind<&throws_something_else>()}, "command odd failed with an internal error: unknown exception"},
  };
  for (const auto& c : cases) {
    // Every call carries path for the row that decodes one; the other rows declare no keys and
    // never read it.
    auto out = dispatch_row(c.row, Json{{"path", "/p"}}, app);
    EXPECT_EQ(out.kind, Outcome::Kind::error) << c.row.name;
    EXPECT_EQ(out.error, c.expected) << c.row.name;
  }
  // The dispatcher still answers afterwards.
  EXPECT_EQ(dispatch_command("ping", Json::object(), app).value, Json("pong"));
}

// Rows whose function takes the reply, each doing with it what a slip could.
core::Reply held;
// Started by keeps_it; each case releases the promise and joins it, so a late answer lands before
// the final check.
std::thread answering;
std::promise<void> release;  // lets the answering thread go
// Counts runs of these functions, reset for each case, to show whether decoding let the call
// through.
int calls = 0;

// The reply moves into a thread that answers only once release is set, so the answer comes after
// dispatch_row has returned.
void keeps_it(core::Reply reply, const std::string& text) {
  ++calls;
  answering = std::thread([reply = std::move(reply), text, go = release.get_future()]() mutable {
    go.wait();
    reply.ok(text);
  });
}
// The reply is parked in a global; it answers only when the test overwrites held and destroys it
// unanswered.
void keeps_it_quietly(core::Reply reply) {
  ++calls;
  held = std::move(reply);
}
// The reply is destroyed at return without an answer, and that destruction gives the answer.
void drops_it(core::Reply) { ++calls; }
// The second answer is ignored: the answers show only "ok 1".
void answers_twice(core::Reply reply) {
  ++calls;
  reply.ok(1);
  reply.err("second");
}
// Taking the reply before throwing leaves the dispatcher without it, so the answer is the
// dropped-reply text, not the exception's.
void throws_after_taking_it(core::Reply reply, const std::string& path) {
  ++calls;
  core::Reply inside = std::move(reply);
  throw std::runtime_error("lost " + path);
}

// Every call through the dispatcher gets exactly one answer, whoever gives it and when.
TEST(Dispatch, ACallIsAnsweredExactlyOnce) {
  testing::FakeApp app;
  // The text a reply gives when destroyed without an answer, after "command <name> ".
  const std::string dropped = "failed with an internal error: no answer was given";
  struct Case {
    const char* what;
    Command row;
    Json args;
    std::vector<std::string> at_once;  // when the dispatcher returns
    std::vector<std::string> at_end;   // once whoever kept the reply is done with it
    int calls;
  };
  const Case cases[] = {
      {"answered later on another thread",
       {"later", bind<&keeps_it>("text")},
       Json{{"text", "t"}},
       {},
       {R"(ok "t")"},
       1},
      {"kept, then dropped",
       {"kept", bind<&keeps_it_quietly>()},
       Json::object(),
       {},
       {"err command kept " + dropped},
       1},
      {"dropped unanswered", {"drop", bind<&drops_it>()}, Json::object(), {"err command drop " + dropped}, {}, 1},
      {"answered twice: the first stands", {"twice", bind<&answers_twice>()}, Json::object(), {"ok 1"}, {}, 1},
      {"thrown after reading, the reply taken",
       {"taken", bind<&throws_after_taking_it>("path")},
       Json{{"path", "/p"}},
       {"err command taken " + dropped},
       {},
       1},
      {"thrown after reading, the reply still the dispatcher's",
       {"decoded", bind<&throws_after_decoding>("path")},
       Json{{"path", "/p"}},
       {"err command decoded failed with an internal error: lost /p"},
       {},
       0},
      {"refused by its decoding",
       {"later", bind<&keeps_it>("text")},
       Json{{"text", 1}},
       {"err invalid args `text` for command `later`: invalid type: integer `1`, expected a string"},
       {},
       0},
  };
  for (const auto& c : cases) {
    calls = 0;
    // A fresh promise for each case, since a promise's value can be set only once.
    release = std::promise<void>();
    testing::Answers answers;
    // Answers records, as "ok ..." or "err ...", each answer given through the reply it hands out,
    // so the test can compare what came when.
    dispatch_row(c.row, c.args, app, answers.reply(std::string(c.row.name)));
    EXPECT_EQ(answers.given(), c.at_once) << c.what;
    // This lets a waiting thread answer; when no thread is waiting it changes nothing.
    release.set_value();
    if (answering.joinable()) answering.join();
    // Overwriting held destroys a parked reply, which then answers with the dropped text.
    held = core::Reply();
    std::vector<std::string> all = c.at_once;
    all.insert(all.end(), c.at_end.begin(), c.at_end.end());
    // The answers so far must be exactly those given at once followed by those given at the end,
    // with nothing given twice.
    EXPECT_EQ(answers.given(), all) << c.what;
    // A count of 0 shows the function never ran: the call failed at decoding.
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

// dispatch answers from the table it is given: a name missing from it is answered, not declined,
// and one starting with "shell:" gets the shell service wording.
TEST(Dispatch, ATableAnswersANameItLacksWithTheUnknownNameText) {
  testing::FakeApp app;
  const Command rows[] = {{"ping", bind<&ping_for_test>()}};
  struct Case {
    const char* name;
    const char* answer;
  };
  const Case cases[] = {
      {"ping", R"(ok "pong")"},
      {"Ping", "err command Ping not found"},
      {"shell:nope", "err shell service shell:nope not found"},
  };
  for (const auto& c : cases) {
    testing::Answers answers;
    dispatch(rows, c.name, Json::object(), app, answers.reply(c.name));
    EXPECT_EQ(answers.given(), std::vector<std::string>{c.answer}) << c.name;
  }
}

// A row names exactly one key per parameter other than the app handle and the reply; any other
// count does not compile. (Reading a key the row does not declare used to throw inside the call.)
template <auto F, typename... Keys>
concept binds = requires(Keys... keys) {
  // This is satisfied only when bind<F> accepts exactly these key arguments; any other count makes
  // the expression ill-formed.
  bind<F>(keys...);
};

Status two_texts(const std::string&, const std::string&) { return ok_status(); }
Status handle_and_text(AppHandle&, const std::string&) { return ok_status(); }
void reply_and_text(core::Reply, AppHandle&, const std::string&) {}

// Two string parameters need two keys: one or three do not compile.
static_assert(binds<&two_texts, const char*, const char*>);
static_assert(!binds<&two_texts, const char*>);
static_assert(!binds<&two_texts, const char*, const char*, const char*>);
// The AppHandle& parameter takes no key, so one key binds and two do not.
static_assert(binds<&handle_and_text, const char*>);
static_assert(!binds<&handle_and_text, const char*, const char*>);
static_assert(key_count<&handle_and_text> == 1);
// Neither the reply nor the handle counts, which leaves the single string and one key.
static_assert(binds<&reply_and_text, const char*>);
static_assert(key_count<&reply_and_text> == 1);

// Each parameter is decoded by its type and the function sees the decoded values in order.
Result<Json> echo(const std::string& text, bool flag, const std::optional<std::string>& maybe,
                  std::optional<bool> perhaps, const std::vector<std::string>& list, AppHandle& app) {
  // One event per call, so the test can count how many calls reached the function.
  app.emit("echo", nullptr);
  return Json{text, flag, maybe ? Json(*maybe) : Json(nullptr), perhaps ? Json(*perhaps) : Json(nullptr), list};
}

TEST(Bind, DecodesEachParameterByItsTypeAndPassesTheHandle) {
  testing::FakeApp app;
  // Keys are given in parameter order; the handle, last, takes none.
  const Command row("echo", bind<&echo>("text", "flag", "maybe", "perhaps", "list"));
  auto full = dispatch_row(
      row, Json{{"text", "t"}, {"flag", true}, {"maybe", "m"}, {"perhaps", false}, {"list", {"a", "b"}}}, app);
  ASSERT_EQ(full.kind, Outcome::Kind::ok) << full.error;
  EXPECT_EQ(full.value, (Json{"t", true, "m", false, {"a", "b"}}));
  ASSERT_EQ(app.events.size(), 1u);

  // perhaps is absent and maybe is null; both decode to empty optionals, and the list may be
  // empty.
  auto bare = dispatch_row(row, Json{{"text", "t"}, {"flag", false}, {"maybe", nullptr}, {"list", Json::array()}}, app);
  ASSERT_EQ(bare.kind, Outcome::Kind::ok) << bare.error;
  EXPECT_EQ(bare.value, (Json{"t", false, nullptr, nullptr, Json::array()}));

  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {Json{{"flag", true}, {"list", Json::array()}},
       "invalid args `text` for command `echo`: missing required key text"},
      {Json{{"text", "t"}, {"flag", "yes"}, {"list", Json::array()}},
       "invalid args `flag` for command `echo`: invalid type: string \"yes\", expected a boolean"},
      {Json{{"text", "t"}, {"flag", true}, {"maybe", 1}, {"list", Json::array()}},
       "invalid args `maybe` for command `echo`: invalid type: integer `1`, expected a string"},
      {Json{{"text", "t"}, {"flag", true}, {"perhaps", "no"}, {"list", Json::array()}},
       "invalid args `perhaps` for command `echo`: invalid type: string \"no\", expected a boolean"},
      {Json{{"text", "t"}, {"flag", true}, {"list", "a"}},
       "invalid args `list` for command `echo`: invalid type: string \"a\", expected a sequence"},
      {Json{{"text", "t"}, {"flag", true}}, "invalid args `list` for command `echo`: missing required key list"},
  };
  for (const auto& c : cases) {
    auto out = dispatch_row(row, c.args, app);
    ASSERT_EQ(out.kind, Outcome::Kind::error) << c.args.dump();
    EXPECT_EQ(out.error, c.error) << c.args.dump();
  }
  // A call that fails to decode never reaches the function.
  EXPECT_EQ(app.events.size(), 2u);
}

// What is checked follows a parameter's type, whatever its key is called: a new key naming a
// folder is checked because it is an FsPath, and text under a key that reads like a path is not.
Result<Json> paths_by_type(const FsPath& dir, const std::string& something_path,
                           const commands::project::ChangeId& pick) {
  // pick.valid() is returned next to the raw values, so the test sees which ids pass decoding yet
  // are not plain names.
  return Json{dir.str(), something_path, pick.str(), pick.valid()};
}

TEST(Bind, PathsAndIdsAreCheckedByTheirTypeNotByTheirKeysName) {
  veltrix::testing::TempTree t;
  t.mkdir("\xFF");
  const std::string lossy = t.path("\xEF\xBF\xBD");
  const std::string nul("a\0b", 3);
  const std::string lossy_text = "\"\xEF\xBF\xBD\" also names an entry whose name is not valid UTF-8";
  testing::FakeApp app;
  const Command row("typed", bind<&paths_by_type>("dir", "somethingPath", "pick"));
  std::vector<std::pair<std::string, ArgType>> types;
  for (const auto& a : row.args) types.emplace_back(std::string(a.key), a.type);
  // somethingPath is typed text because its parameter is a std::string, whatever its key suggests.
  EXPECT_EQ(types, (std::vector<std::pair<std::string, ArgType>>{
                       {"dir", ArgType::path}, {"somethingPath", ArgType::text}, {"pick", ArgType::change_id}}));
  struct Case {
    Json args;
    std::string error;  // empty: the function runs and answers its arguments
  };
  // For pick only a NUL is refused at decoding; ".." and the lossy name reach the function, where
  // valid() reports false.
  const Case cases[] = {
      {Json{{"dir", nul}, {"somethingPath", "p"}, {"pick", "c"}},
       invalid_args_text("typed", "dir", "a path may not contain a NUL character")},
      {Json{{"dir", lossy}, {"somethingPath", "p"}, {"pick", "c"}}, invalid_args_text("typed", "dir", lossy_text)},
      {Json{{"dir", "/d"}, {"somethingPath", nul}, {"pick", "c"}}, ""},
      {Json{{"dir", "/d"}, {"somethingPath", lossy}, {"pick", "c"}}, ""},
      {Json{{"dir", "/d"}, {"somethingPath", "p"}, {"pick", nul}},
       invalid_args_text("typed", "pick", "a path may not contain a NUL character")},
      {Json{{"dir", "/d"}, {"somethingPath", "p"}, {"pick", ".."}}, ""},
      {Json{{"dir", "/d"}, {"somethingPath", "p"}, {"pick", lossy}}, ""},
  };
  for (const auto& c : cases) {
    auto out = dispatch_row(row, c.args, app);
    if (c.error.empty()) {
      ASSERT_EQ(out.kind, Outcome::Kind::ok) << c.args.dump() << ": " << out.error;
      const std::string pick = c.args["pick"].get<std::string>();
      // The expected valid() is false exactly for ".." and the lossy name, the only non-plain ids
      // among the cases that run.
      EXPECT_EQ(out.value, (Json{c.args["dir"], c.args["somethingPath"], pick, pick != ".." && pick != lossy}));
    } else {
      ASSERT_EQ(out.kind, Outcome::Kind::error) << c.args.dump();
      EXPECT_EQ(out.error, c.error);
    }
  }
}

}  // namespace
}  // namespace veltrix::app
