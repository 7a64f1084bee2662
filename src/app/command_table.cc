#include "app/command_table.h"

#include <fmt/format.h>

#include "app/builtin_commands.h"
#include "commands/backup.h"

namespace veltrix::app {

namespace {

using T = ArgType;

const std::vector<Command>& table() {
  static const std::vector<Command> rows = {
      {"get_project_info", {{"path", T::text}}, nullptr},
      {"list_specs", {{"projectPath", T::text}}, nullptr},
      {"list_changes", {{"projectPath", T::text}}, nullptr},
      {"list_archived", {{"projectPath", T::text}}, nullptr},
      {"get_change_deltas", {{"changePath", T::text}}, nullptr},
      {"get_spec_traces", {{"specPath", T::text}}, nullptr},
      {"read_file", {{"filePath", T::text}}, nullptr},
      {"write_file", {{"filePath", T::text}, {"content", T::text}}, nullptr},
      {"search_content", {{"projectPath", T::text}, {"query", T::text}, {"scope", T::optional_text}}, nullptr},
      {"read_config_context", {{"projectPath", T::text}}, nullptr},
      {"write_config_context", {{"projectPath", T::text}, {"context", T::text}}, nullptr},
      {"validate_change_cmd", {{"projectPath", T::text}, {"changeId", T::text}}, nullptr},
      {"validate_delta_spec_content", {{"content", T::text}}, nullptr},
      {"preview_archive", {{"projectPath", T::text}, {"changeId", T::text}}, nullptr},
      {"archive_change_full",
       {{"projectPath", T::text}, {"changeId", T::text}, {"skipSpecs", T::boolean}, {"markTasksComplete", T::boolean}},
       nullptr},
      {"can_unarchive", {{"projectPath", T::text}, {"archivedId", T::text}}, nullptr},
      {"unarchive_change", {{"projectPath", T::text}, {"archivedId", T::text}}, nullptr},
      {"delete_change", {{"projectPath", T::text}, {"changeId", T::text}}, nullptr},
      {"delete_archived", {{"projectPath", T::text}, {"archivedId", T::text}}, nullptr},
      {"get_todos", {{"projectPath", T::text}}, nullptr},
      {"save_todos", {{"projectPath", T::text}, {"todos", T::todo_list}}, nullptr},
      {"load_recent_projects", {}, nullptr},
      {"save_recent_projects", {{"projects", T::recent_project_list}}, nullptr},
      {"update_recent_project", {{"path", T::text}, {"name", T::optional_text}, {"starred", T::optional_bool}}, nullptr},
      {"close_search_db", {}, nullptr},
      {"init_search_db", {{"projectPath", T::text}, {"appHandle", T::app_handle}}, nullptr},
      {"start_file_watcher", {{"app", T::app_handle}, {"projectPath", T::text}}, nullptr},
      {"stop_file_watcher", {}, nullptr},
      {"list_installed_agents", {{"projectPath", T::text}}, nullptr},
      {"add_agents", {{"projectPath", T::text}, {"agents", T::text_list}}, nullptr},
      {"remove_agents", {{"projectPath", T::text}, {"agents", T::text_list}}, nullptr},
      {"init_openspec", {{"projectPath", T::text}, {"tools", T::text_list}}, nullptr},
      {"detect_legacy_openspec", {{"projectPath", T::text}}, nullptr},
      {"migrate_to_opsx", {{"projectPath", T::text}, {"tools", T::text_list}}, nullptr},
      {"refresh_openspec_skills", {{"projectPath", T::text}, {"tools", T::text_list}}, nullptr},
      {"detect_openspec_cli", {}, nullptr},
      {"export_openspec", {{"projectPath", T::text}, {"targetPath", T::text}}, commands::backup::cmd_export_openspec},
      {"import_openspec", {{"projectPath", T::text}, {"zipPath", T::text}}, commands::backup::cmd_import_openspec},
      {"get_default_export_filename", {{"projectPath", T::text}}, commands::backup::cmd_get_default_export_filename},
      {"get_preferences", {}, nullptr},
      {"set_preference", {{"key", T::text}, {"value", T::text}}, nullptr},
      {"get_initial_project_path_cmd", {}, cmd_get_initial_project_path},
      {"get_cli_status", {}, nullptr},
      {"install_cli_command", {}, nullptr},
      {"uninstall_cli_command", {}, nullptr},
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
    case T::optional_text:
      if (!value->is_string()) return json::invalid_type(*value, expected_of(spec.type));
      out.set(spec.key, value->get<std::string>());
      return ok_status();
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

Outcome dispatch_command(std::string_view name, const json::Json& args, AppHandle& app) {
  Outcome outcome;
  const Command* row = find_command(name);
  if (!row || !row->handler) return outcome;

  Args decoded;
  for (const ArgSpec& spec : row->args) {
    const json::Json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(spec.key);
      if (it != args.end()) value = &*it;
    }
    auto st = decode(spec, value, decoded);
    if (!st.ok()) {
      outcome.kind = Outcome::Kind::error;
      outcome.error = invalid_args_text(name, spec.key, st.error());
      return outcome;
    }
  }

  auto answer = row->handler(decoded, app);
  if (answer.ok()) {
    outcome.kind = Outcome::Kind::ok;
    outcome.value = std::move(*answer);
  } else {
    outcome.kind = Outcome::Kind::error;
    outcome.error = answer.error();
  }
  return outcome;
}

}  // namespace veltrix::app
