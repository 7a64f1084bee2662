// Commands that have no other home: ping, open_url and the launch-path hand-out.
#pragma once

#include "app/command_table.h"

namespace veltrix::app {

Result<json::Json> cmd_ping(const Args& args, AppHandle& app);
Result<json::Json> cmd_open_url(const Args& args, AppHandle& app);
Result<json::Json> cmd_get_initial_project_path(const Args& args, AppHandle& app);

}  // namespace veltrix::app
