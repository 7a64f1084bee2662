// The one table of the page's named commands and the dispatcher that decodes their arguments
// by camelCase key, calls the handler and encodes its answer. A name not in the table, or one
// whose handler is not built, is declined: the caller answers with its unknown-command error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_handle.h"
#include "util/json.h"
#include "util/result.h"

namespace veltrix::app {

enum class ArgType {
  text,
  boolean,
  text_list,
  todo_list,            // array of TodoItem records, each decoded by the memo store
  recent_project_list,  // array of RecentProject records, each decoded by the recent-projects store
  optional_text,
  optional_bool,
  app_handle,           // supplied by the shell, never read from the arguments
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Decoded arguments, looked up by key. Only keys of the command's row are present.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, bool, std::vector<std::string>, json::Json>;

  const std::string& text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;
  // todo_list and recent_project_list: the array as received, already checked to be one.
  const json::Json& records(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::optional<bool> optional_bool(std::string_view key) const;

  void set(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

 private:
  const Value& get(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

using Handler = Result<json::Json> (*)(const Args& args, AppHandle& app);

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  Handler handler;  // null until the handler is built
};

// All 47 commands, in the table's order.
std::span<const Command> command_table();

// The row for an exact, case-sensitive name, or null.
const Command* find_command(std::string_view name);

struct Outcome {
  enum class Kind { declined, ok, error };
  Kind kind = Kind::declined;
  json::Json value;   // ok
  std::string error;  // error
};

// Decodes the arguments by the row's keys and runs its handler. Nothing thrown inside leaves:
// it is logged to standard error and answered as internal_error_text, so a slip in one handler
// costs that call, never the process.
Outcome dispatch_command(std::string_view name, const json::Json& args, AppHandle& app);
Outcome dispatch_row(const Command& row, const json::Json& args, AppHandle& app);

// The texts of the caller's own rejections.
std::string unknown_command_text(std::string_view name);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);
std::string internal_error_text(std::string_view command, std::string_view what);

}  // namespace veltrix::app
