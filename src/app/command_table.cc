/*
 * Keeps the page's commands as one ordered table of name, argument keys and bound invoker, and
 * dispatches calls to them by exact name. A lookup scans the table in order, so the first row with
 * a name wins. dispatch_row runs the row's invoker under a catch-all that turns any exception into
 * an internal-error answer. The waiting form fills an Outcome through its reply's sink, and
 * describe_commands turns the same rows into JSON for the page's tests.
 */
#include "app/command_table.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/index_commands.h"
#include "commands/backup.h"
#include "commands/cli.h"
#include "commands/preferences.h"
#include "commands/project/agent_management.h"
#include "commands/project/agent_registry.h"
#include "commands/project/archive.h"
#include "commands/project/config_context.h"
#include "commands/project/deltas.h"
#include "commands/project/files.h"
#include "commands/project/lists.h"
#include "commands/project/memos.h"
#include "commands/project/openspec_cli.h"
#include "commands/project/openspec_setup.h"
#include "commands/project/project_info.h"
#include "commands/project/recent_projects.h"
#include "commands/project/search.h"
#include "core/launch_arg.h"
#include "core/open_url.h"
#include "util/json.h"
#include "util/log.h"

namespace veltrix::app {

namespace {

namespace backup = commands::backup;
namespace cli = commands::cli;
namespace project = commands::project;

// Has no parameters, so its row has no keys and describe_commands lists it with an empty args
// array.
std::string ping() { return "pong"; }

// Built once on first call and never changed, so every span and row pointer handed out stays
// valid. Each name is a string literal that Command keeps only as a view. A repeated name would be
// reachable only through its first row.
const std::vector<Command>& table() {
  // A row passing pick<signature>(&function) gives the function by an explicit signature. The keys
  // that follow name its parameters in order, as search_content takes projectPath, query and
  // scope.
  static const std::vector<Command> rows = {
      {"get_project_info", bind<&project::get_project_info>("path")},
      {"list_specs", bind<&project::list_specs>("projectPath")},
      {"list_changes", bind<&project::list_changes>("projectPath")},
      {"list_archived", bind<&project::list_archived>("projectPath")},
      {"get_change_deltas", bind<&project::get_change_deltas>("changePath")},
      {"get_spec_traces", bind<&project::get_spec_traces>("specPath")},
      {"read_file", bind<&project::read_file>("filePath")},
      {"write_file", bind<&project::write_file>("filePath", "content", "createFolders")},
      {"search_content",
       bind<pick<std::vector<project::SearchResult>(const FsPath&, const std::string&,
                                                    const std::optional<std::string>&)>(&project::search_content)>(
           "projectPath", "query", "scope")},
      {"read_config_context", bind<&project::read_config_context>("projectPath")},
      {"write_config_context", bind<&project::write_config_context>("projectPath", "context")},
      {"validate_change_cmd", bind<&project::validate_change>("projectPath", "changeId")},
      {"validate_delta_spec_content", bind<&project::validate_delta_spec_content>("content")},
      {"preview_archive", bind<&project::preview_archive>("projectPath", "changeId")},
      {"get_change_diff", bind<&project::get_change_diff>("projectPath", "changeId")},
      {"archive_change_full",
       bind<pick<Result<project::ArchiveFullResult>(const FsPath&, const project::ChangeId&, bool, bool)>(
           &project::archive_change_full)>("projectPath", "changeId", "skipSpecs", "markTasksComplete")},
      {"can_unarchive", bind<&project::can_unarchive>("projectPath", "archivedId")},
      {"unarchive_change", bind<&project::unarchive_change>("projectPath", "archivedId")},
      {"delete_change", bind<&project::delete_change>("projectPath", "changeId")},
      {"delete_archived", bind<&project::delete_archived>("projectPath", "archivedId")},
      {"get_todos", bind<&project::get_todos>("projectPath")},
      {"save_todos", bind<&project::save_todos>("projectPath", "todos")},
      {"load_recent_projects", bind<&project::load_recent_projects>()},
      {"save_recent_projects", bind<&project::save_recent_projects>("projects")},
      {"update_recent_project", bind<&project::update_recent_project>("path", "name", "starred")},
      {"close_search_db", bind<&close_search_db>()},
      {"init_search_db", bind<&start_index>("projectPath")},
      {"start_file_watcher", bind<&start_file_watcher>("projectPath")},
      {"stop_file_watcher", bind<&stop_file_watcher>()},
      {"list_installed_agents", bind<&project::list_installed_agents>("projectPath")},
      {"add_agents", bind<&project::add_agents>("projectPath", "agents")},
      {"remove_agents", bind<&project::remove_agents>("projectPath", "agents")},
      {"init_openspec", bind<&project::init_openspec>("projectPath", "tools")},
      {"detect_legacy_openspec", bind<&project::detect_legacy_openspec>("projectPath")},
      {"migrate_to_opsx", bind<&project::migrate_to_opsx>("projectPath", "tools")},
      {"refresh_openspec_skills", bind<&project::refresh_openspec_skills>("projectPath", "tools")},
      {"detect_openspec_cli", bind<pick<project::CliStatus()>(&project::detect_openspec_cli)>()},
      {"export_openspec", bind<&backup::export_openspec>("projectPath", "targetPath")},
      {"import_openspec", bind<&backup::import_openspec>("projectPath", "zipPath")},
      {"get_default_export_filename", bind<&backup::get_default_export_filename>("projectPath")},
      {"get_preferences", bind<&backup::get_preferences>()},
      {"set_preference", bind<&backup::set_preference>("key", "value")},
      {"get_initial_project_path_cmd", bind<&core::get_initial_project_path_cmd>()},
      {"get_cli_status", bind<pick<Result<cli::CliStatus>()>(&cli::platform_status)>()},
      {"install_cli_command", bind<pick<Result<cli::CliCommandResult>()>(&cli::install_cli_command)>()},
      {"uninstall_cli_command", bind<pick<Result<cli::CliCommandResult>()>(&cli::uninstall_cli_command)>()},
      {"open_url", bind<&core::open_url>("url")},
      {"ping", bind<&ping>()},
  };
  return rows;
}

}  // namespace

namespace bind_detail {

// The key appears as the page sends it: projectPath gives "missing required key projectPath".
Error missing_key(std::string_view key) { return make_error(fmt::format("missing required key {}", key)); }

// Strict, unlike the Lenient reads: another JSON type, such as the number 5, is an invalid_type
// error, never a default.
Result<std::string> decode_text(const json::Json& value) {
  if (!value.is_string()) return json::invalid_type(value, "a string");
  return value.get<std::string>();
}

// Only a JSON true or false decodes; the string "true" or the number 1 is refused.
Result<bool> decode_bool(const json::Json& value) {
  if (!value.is_boolean()) return json::invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::vector<std::string>> decode_text_list(const json::Json& value) { return json::as_text_list(value); }

void inject_fault(std::string_view command) {
  // Read once, on the first call, so setting the variable later in the process has no effect.
  static const std::string faulty = [] {
    const char* v = std::getenv("VELTRIX_TEST_THROWING_COMMAND");
    return std::string(v ? v : "");
  }();
  // An unset or empty variable never throws; otherwise only the command with exactly that name
  // throws.
  if (!faulty.empty() && faulty == command) throw std::runtime_error("injected test fault");
}

}  // namespace bind_detail

std::span<const Command> command_table() { return table(); }

// Each ArgType maps to its enumerator's spelling, and describe_commands writes these strings as
// each key's type.
std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::text: return "text";
    case ArgType::boolean: return "boolean";
    case ArgType::text_list: return "text_list";
    case ArgType::record_list: return "record_list";
    case ArgType::optional_text: return "optional_text";
    case ArgType::optional_bool: return "optional_bool";
    case ArgType::path: return "path";
    case ArgType::change_id: return "change_id";
    case ArgType::archived_id: return "archived_id";
    case ArgType::optional_integer: return "optional_integer";
  }
  // Only a value cast from outside the enum gets here; the page's tests refuse the name.
  return "unknown";
}

// Each row becomes name plus key/type pairs in the row's ArgSpec order; ping gives
// {"name":"ping","args":[]}.
json::Json describe_commands() {
  json::Json rows = json::Json::array();
  for (const auto& row : table()) {
    json::Json args = json::Json::array();
    for (const auto& spec : row.args) args.push_back({{"key", spec.key}, {"type", arg_type_name(spec.type)}});
    rows.push_back({{"name", row.name}, {"args", std::move(args)}});
  }
  return rows;
}

// Exact byte comparison, so "Ping" or a name with a trailing space is not found.
const Command* find_command(std::string_view name) {
  for (const auto& row : table())
    if (row.name == name) return &row;
  return nullptr;
}

// The prefix stays in the text: "shell:x" gives "shell service shell:x not found", and "x" gives
// "command x not found".
std::string unknown_command_text(std::string_view name) {
  if (name.starts_with("shell:")) return fmt::format("shell service {} not found", name);
  return fmt::format("command {} not found", name);
}

// The key comes first in the message: (read_file, filePath, DETAIL) gives "invalid args `filePath`
// for command `read_file`: DETAIL".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

namespace {

// The %.*s form prints each string_view by its length, since a view need not end in a null
// character.
void failed(std::string_view name, std::string_view what, core::Reply& reply) {
  std::fprintf(stderr, "veltrix: command %.*s threw: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(what.size()), what.data());
  log::error("command {} threw: {}", name, what);
  // A function that had taken the reply has answered it, or its reply answered as it was
  // destroyed on the way here; then this is ignored.
  reply.err(internal_error_text(name, what));
}

}  // namespace

void dispatch_row(const Command& row, const json::Json& args, AppHandle& app, core::Reply reply) {
  try {
    row.invoke(row.name, row.args, args, app, reply);
  } catch (const std::exception& e) {
    failed(row.name, e.what(), reply);
  } catch (...) {
    failed(row.name, "unknown exception", reply);
  }
}

// The reply moves only into the matching row's call, so after the loop it is still whole and can
// carry the unknown-name error.
void dispatch(std::span<const Command> table, std::string_view name, const json::Json& args, AppHandle& app,
              core::Reply reply) {
  for (const auto& row : table)
    if (row.name == name) return dispatch_row(row, args, app, std::move(reply));
  reply.err(unknown_command_text(name));
}

// Kind starts as declined, so a row that returns without answering yields a declined Outcome, like
// an unknown name.
Outcome dispatch_row(const Command& row, const json::Json& args, AppHandle& app) {
  // Held with the sink: a row that kept its reply would answer nobody here, never freed memory.
  auto outcome = std::make_shared<Outcome>();
  dispatch_row(row, args, app, core::Reply(std::string(row.name), [outcome](Result<json::Json> answer) {
                 if (answer.ok()) {
                   outcome->kind = Outcome::Kind::ok;
                   outcome->value = std::move(*answer);
                 } else {
                   outcome->kind = Outcome::Kind::error;
                   outcome->error = answer.error();
                 }
               }));
  return std::move(*outcome);
}

Outcome dispatch_command(std::string_view name, const json::Json& args, AppHandle& app) {
  const Command* row = find_command(name);
  // Outcome{} is declined; veltrix-cmd answers it with unknown_command_text and exit code 2.
  if (!row) return Outcome{};
  return dispatch_row(*row, args, app);
}

}  // namespace veltrix::app
