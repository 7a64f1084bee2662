/*
 * Provides the ping, open_url and launch-path handlers over Args: ping answers pong, and open_url
 * reads its url key.
 */
#include "app/builtin_commands.h"

#include "app/answer.h"
#include "app/launch_arg.h"
#include "app/open_url.h"

namespace veltrix::app {

Result<json::Json> cmd_ping(const Args&, AppHandle&) { return json::Json("pong"); }

Result<json::Json> cmd_open_url(const Args& args, AppHandle&) {
  return answer(open_url(args.text("url")));
}

Result<json::Json> cmd_get_initial_project_path(const Args&, AppHandle&) {
  auto path = get_initial_project_path_cmd();
  // A launch path that is absent answers JSON null.
  return path ? json::Json(*path) : json::Json(nullptr);
}

}  // namespace veltrix::app
