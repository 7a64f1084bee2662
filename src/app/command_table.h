// The one table of the page's named commands, the table of the shell's own services beside it,
// and the dispatcher that serves both: it decodes a call's arguments by camelCase key, calls the
// row's function and answers the call's Reply exactly once (app/bind.h, core/call.h).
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

// Every command the page can call, in the table's order.
std::span<const Command> command_table();

// The table as data, for the page's tests to hold their own types against: an array of
// {"name", "args": [{"key", "type"}]} in the table's order, each key in decoding order.
json::Json describe_commands();

// The row for an exact, case-sensitive name, or null.
const Command* find_command(std::string_view name);

// The shell's "shell:*" services (app/service_table.cc, over shell/services.h): rows of the same
// binder, whose arguments are Lenient. Linked only into the window, which has the shell, and
// into the tests, which stand in for it.
std::span<const Command> service_table();

// Decodes the arguments by the row's keys, runs its function and answers the reply, now or, for a
// function that takes the reply, when that function does. Nothing thrown inside leaves: it is
// logged to standard error and answered as internal_error_text, so a slip in one call costs that
// call, never the process.
void dispatch_row(const Command& row, const json::Json& args, AppHandle& app, core::Reply reply);
// The row of `table` with that exact, case-sensitive name; an unknown name is answered with
// unknown_command_text. Both bridge doors call this.
void dispatch(std::span<const Command> table, std::string_view name, const json::Json& args, AppHandle& app,
              core::Reply reply);

// The answer as a caller that waits for it sees it (veltrix-cmd, tests). A name not in the command
// table is declined: the caller answers with its unknown-command error.
struct Outcome {
  enum class Kind { declined, ok, error };
  Kind kind = Kind::declined;
  json::Json value;   // ok
  std::string error;  // error
};

// For rows that answer before they return, as every command does.
Outcome dispatch_command(std::string_view name, const json::Json& args, AppHandle& app);
Outcome dispatch_row(const Command& row, const json::Json& args, AppHandle& app);

// The one text of an unknown name: "command NAME not found", and for a "shell:" name "shell
// service NAME not found", as the page has always been told. (invalid_args_text is in app/bind.h,
// internal_error_text in core/call.h.)
std::string unknown_command_text(std::string_view name);
using core::internal_error_text;

}  // namespace veltrix::app
