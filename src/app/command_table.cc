#include "app/command_table.h"

// GCC 12 reports moves of the decoded-argument variant as maybe-uninitialized; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/builtin_commands.h"
#include "commands/backup.h"
#include "commands/project/openspec_setup.h"
#include "commands/project/openspec_cli.h"
#include "commands/project/config_context.h"
#include "commands/project/agent_registry.h"
#include "commands/project/agent_management.h"
#include "app/index_commands.h"
#include "commands/cli.h"
#include "commands/preferences.h"
#include "commands/project/archive.h"
#include "commands/project/deltas.h"
#include "commands/project/files.h"
#include "commands/project/lists.h"
#include "commands/project/memos.h"
#include "commands/project/project_info.h"
#include "commands/project/recent_projects.h"
#include "commands/project/search.h"
#include "util/fs.h"
#include "util/log.h"

namespace veltrix::app {

namespace {

using T = ArgType;
namespace backup = commands::backup;
namespace project = commands::project;

const std::vector<Command>& table() {
  static const std::vector<Command> rows = {
      {"get_project_info", {{"path", T::text}}, project::cmd_get_project_info},
      {"list_specs", {{"projectPath", T::text}}, project::cmd_list_specs},
      {"list_changes", {{"projectPath", T::text}}, project::cmd_list_changes},
      {"list_archived", {{"projectPath", T::text}}, project::cmd_list_archived},
      {"get_change_deltas", {{"changePath", T::text}}, project::cmd_get_change_deltas},
      {"get_spec_traces", {{"specPath", T::text}}, project::cmd_get_spec_traces},
      {"read_file", {{"filePath", T::text}}, project::cmd_read_file},
      {"write_file", {{"filePath", T::text}, {"content", T::text}}, project::cmd_write_file},
      {"search_content", {{"projectPath", T::text}, {"query", T::text}, {"scope", T::optional_text}}, commands::project::cmd_search_content},
      {"read_config_context", {{"projectPath", T::text}}, commands::project::cmd_read_config_context},
      {"write_config_context", {{"projectPath", T::text}, {"context", T::text}}, commands::project::cmd_write_config_context},
      {"validate_change_cmd", {{"projectPath", T::text}, {"changeId", T::text}}, project::cmd_validate_change},
      {"validate_delta_spec_content", {{"content", T::text}}, project::cmd_validate_delta_spec_content},
      {"preview_archive", {{"projectPath", T::text}, {"changeId", T::text}}, project::cmd_preview_archive},
      {"archive_change_full",
       {{"projectPath", T::text}, {"changeId", T::text}, {"skipSpecs", T::boolean}, {"markTasksComplete", T::boolean}},
       project::cmd_archive_change_full},
      {"can_unarchive", {{"projectPath", T::text}, {"archivedId", T::text}}, project::cmd_can_unarchive},
      {"unarchive_change", {{"projectPath", T::text}, {"archivedId", T::text}}, project::cmd_unarchive_change},
      {"delete_change", {{"projectPath", T::text}, {"changeId", T::text}}, project::cmd_delete_change},
      {"delete_archived", {{"projectPath", T::text}, {"archivedId", T::text}}, project::cmd_delete_archived},
      {"get_todos", {{"projectPath", T::text}}, project::cmd_get_todos},
      {"save_todos", {{"projectPath", T::text}, {"todos", T::todo_list}}, project::cmd_save_todos},
      {"load_recent_projects", {}, project::cmd_load_recent_projects},
      {"save_recent_projects", {{"projects", T::recent_project_list}}, project::cmd_save_recent_projects},
      {"update_recent_project",
       {{"path", T::text}, {"name", T::optional_text}, {"starred", T::optional_bool}},
       project::cmd_update_recent_project},
      {"close_search_db", {}, cmd_close_search_db},
      {"init_search_db", {{"projectPath", T::text}, {"appHandle", T::app_handle}}, cmd_init_search_db},
      {"start_file_watcher", {{"app", T::app_handle}, {"projectPath", T::text}}, cmd_start_file_watcher},
      {"stop_file_watcher", {}, cmd_stop_file_watcher},
      {"list_installed_agents", {{"projectPath", T::text}}, commands::project::cmd_list_installed_agents},
      {"add_agents", {{"projectPath", T::text}, {"agents", T::text_list}}, commands::project::cmd_add_agents},
      {"remove_agents", {{"projectPath", T::text}, {"agents", T::text_list}}, commands::project::cmd_remove_agents},
      {"init_openspec", {{"projectPath", T::text}, {"tools", T::text_list}}, commands::project::cmd_init_openspec},
      {"detect_legacy_openspec", {{"projectPath", T::text}}, commands::project::cmd_detect_legacy_openspec},
      {"migrate_to_opsx", {{"projectPath", T::text}, {"tools", T::text_list}}, commands::project::cmd_migrate_to_opsx},
      {"refresh_openspec_skills", {{"projectPath", T::text}, {"tools", T::text_list}}, commands::project::cmd_refresh_openspec_skills},
      {"detect_openspec_cli", {}, commands::project::cmd_detect_openspec_cli},
      {"export_openspec", {{"projectPath", T::text}, {"targetPath", T::text}}, commands::backup::cmd_export_openspec},
      {"import_openspec", {{"projectPath", T::text}, {"zipPath", T::text}}, commands::backup::cmd_import_openspec},
      {"get_default_export_filename", {{"projectPath", T::text}}, commands::backup::cmd_get_default_export_filename},
      {"get_preferences", {}, backup::cmd_get_preferences},
      {"set_preference", {{"key", T::text}, {"value", T::text}}, backup::cmd_set_preference},
      {"get_initial_project_path_cmd", {}, cmd_get_initial_project_path},
      {"get_cli_status", {}, commands::cli::cmd_get_cli_status},
      {"install_cli_command", {}, commands::cli::cmd_install_cli_command},
      {"uninstall_cli_command", {}, commands::cli::cmd_uninstall_cli_command},
      {"open_url", {{"url", T::text}}, cmd_open_url},
      {"ping", {}, cmd_ping},
  };
  return rows;
}

std::string_view expected_of(ArgType type) {
  switch (type) {
    case T::text:
    case T::optional_text: return "a string";
    case T::boolean:
    case T::optional_bool: return "a boolean";
    default: return "a sequence";
  }
}

// Keys whose text becomes a path or a path component.
bool names_a_path(std::string_view key) {
  return key == "path" || key == "changeId" || key == "archivedId" ||
         (key.size() > 4 && key.substr(key.size() - 4) == "Path");
}

// Decodes one argument into `out`; an error text describes the mismatch.
Result<void> decode(const ArgSpec& spec, const json::Json* value, Args& out) {
  bool absent = value == nullptr || value->is_null();
  switch (spec.type) {
    case T::app_handle:
      return ok_status();
    case T::optional_text:
    case T::optional_bool:
      if (absent) {
        out.set(spec.key, std::monostate{});
        return ok_status();
      }
      break;
    default:
      if (absent) return make_error(fmt::format("missing required key {}", spec.key));
  }
  switch (spec.type) {
    case T::text:
    case T::optional_text: {
      if (!value->is_string()) return json::invalid_type(*value, expected_of(spec.type));
      std::string text = value->get<std::string>();
      if (names_a_path(spec.key)) {
        // The system's file calls would stop at the NUL and act on a shorter path.
        if (text.find('\0') != std::string::npos) return make_error("a path may not contain a NUL character");
        // A name listed in its lossy form must not act on another entry literally so named.
        if (spec.key != "changeId" && spec.key != "archivedId")
          if (auto alias = fs::lossy_alias(text)) return make_error(fs::lossy_alias_text(*alias));
      }
      out.set(spec.key, std::move(text));
      return ok_status();
    }
    case T::boolean:
    case T::optional_bool:
      if (!value->is_boolean()) return json::invalid_type(*value, expected_of(spec.type));
      out.set(spec.key, value->get<bool>());
      return ok_status();
    case T::text_list: {
      auto list = json::as_text_list(*value);
      if (!list.ok()) return std::move(list).take_error();
      out.set(spec.key, std::move(*list));
      return ok_status();
    }
    case T::todo_list:
    case T::recent_project_list:
      if (!value->is_array()) return json::invalid_type(*value, "a sequence");
      out.set(spec.key, *value);
      return ok_status();
    case T::app_handle:
      break;
  }
  return ok_status();
}

}  // namespace

const Args::Value& Args::get(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  static const Value none;
  return none;
}

const std::string& Args::text(std::string_view key) const { return std::get<std::string>(get(key)); }
bool Args::boolean(std::string_view key) const { return std::get<bool>(get(key)); }
const std::vector<std::string>& Args::text_list(std::string_view key) const {
  return std::get<std::vector<std::string>>(get(key));
}
const json::Json& Args::records(std::string_view key) const { return std::get<json::Json>(get(key)); }
std::optional<std::string> Args::optional_text(std::string_view key) const {
  const Value& v = get(key);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}
std::optional<bool> Args::optional_bool(std::string_view key) const {
  const Value& v = get(key);
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}

std::span<const Command> command_table() { return table(); }

const Command* find_command(std::string_view name) {
  for (const auto& row : table())
    if (row.name == name) return &row;
  return nullptr;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("command {} not found", name); }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

namespace {

// Test seam: the named command throws inside its guard, as a slip in a handler would.
bool fault_injected(std::string_view name) {
  static const std::string faulty = [] {
    const char* v = std::getenv("VELTRIX_TEST_THROWING_COMMAND");
    return std::string(v ? v : "");
  }();
  return !faulty.empty() && faulty == name;
}

Outcome failed(std::string_view name, std::string_view what) {
  std::fprintf(stderr, "veltrix: command %.*s threw: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(what.size()), what.data());
  log::error("command {} threw: {}", name, what);
  Outcome outcome;
  outcome.kind = Outcome::Kind::error;
  outcome.error = internal_error_text(name, what);
  return outcome;
}

}  // namespace

Outcome dispatch_row(const Command& row, const json::Json& args, AppHandle& app) {
  Outcome outcome;
  if (!row.handler) return outcome;
  try {
    Args decoded;
    for (const ArgSpec& spec : row.args) {
      const json::Json* value = nullptr;
      if (args.is_object()) {
        auto it = args.find(spec.key);
        if (it != args.end()) value = &*it;
      }
      auto st = decode(spec, value, decoded);
      if (!st.ok()) {
        outcome.kind = Outcome::Kind::error;
        outcome.error = invalid_args_text(row.name, spec.key, st.error());
        return outcome;
      }
    }
    if (fault_injected(row.name)) throw std::runtime_error("injected test fault");

    auto answer = row.handler(decoded, app);
    if (answer.ok()) {
      outcome.kind = Outcome::Kind::ok;
      outcome.value = std::move(*answer);
    } else {
      outcome.kind = Outcome::Kind::error;
      outcome.error = answer.error();
    }
    return outcome;
  } catch (const std::exception& e) {
    return failed(row.name, e.what());
  } catch (...) {
    return failed(row.name, "unknown exception");
  }
}

Outcome dispatch_command(std::string_view name, const json::Json& args, AppHandle& app) {
  const Command* row = find_command(name);
  if (!row) return Outcome{};
  return dispatch_row(*row, args, app);
}

std::string internal_error_text(std::string_view command, std::string_view what) {
  return fmt::format("command {} failed with an internal error: {}", command, what);
}

}  // namespace veltrix::app
