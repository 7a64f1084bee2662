// The one table of the page's named commands and the dispatcher that decodes their arguments
// by camelCase key, calls the command's function and encodes its answer (app/bind.h). A name not
// in the table is declined: the caller answers with its unknown-command error.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/bind.h"
#include "util/json.h"
#include "util/result.h"

namespace veltrix::app {

struct Command {
  Command(std::string_view name, Bound bound) : name(name), args(std::move(bound.args)), invoke(bound.invoke) {}

  std::string_view name;
  std::vector<ArgSpec> args;  // the keys, in the function's parameter order
  Invoker invoke;
};

// All 47 commands, in the table's order.
std::span<const Command> command_table();

// The table as data, for the page's tests to hold their own types against: an array of
// {"name", "args": [{"key", "type"}]} in the table's order, each key in decoding order.
json::Json describe_commands();

// The row for an exact, case-sensitive name, or null.
const Command* find_command(std::string_view name);

struct Outcome {
  enum class Kind { declined, ok, error };
  Kind kind = Kind::declined;
  json::Json value;   // ok
  std::string error;  // error
};

// Decodes the arguments by the row's keys and runs its function. Nothing thrown inside leaves:
// it is logged to standard error and answered as internal_error_text, so a slip in one command
// costs that call, never the process.
Outcome dispatch_command(std::string_view name, const json::Json& args, AppHandle& app);
Outcome dispatch_row(const Command& row, const json::Json& args, AppHandle& app);

// The texts of the caller's own rejections (invalid_args_text is in app/bind.h).
std::string unknown_command_text(std::string_view name);
std::string internal_error_text(std::string_view command, std::string_view what);

}  // namespace veltrix::app
