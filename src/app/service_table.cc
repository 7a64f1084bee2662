// The shell's services as rows of the command table's binder. Linked into the window, and into
// the tests, which stand in for the shell's functions.
#include "app/bind_lenient.h"
#include "app/command_table.h"
#include "shell/services.h"

namespace veltrix::app {

std::span<const Command> service_table() {
  static const std::vector<Command> rows = {
      {"shell:app_version", bind<&shell::app_version>()},
      {"shell:open_dialog", bind<&shell::open_dialog>("directory", "multiple", "title", "filters")},
      {"shell:save_dialog", bind<&shell::save_dialog>("title", "defaultPath", "filters")},
      {"shell:start_dragging", bind<&shell::start_dragging>()},
      {"shell:toggle_maximize", bind<&shell::toggle_maximize>()},
      {"shell:set_badge_count", bind<&shell::set_badge_count>("count")},
      {"shell:relaunch", bind<&shell::relaunch>()},
      {"shell:update_configured", bind<&shell::update_configured>()},
      {"shell:update_managed", bind<&shell::update_managed>()},
      {"shell:update_check", bind<&shell::update_check>()},
      {"shell:update_download_and_install", bind<&shell::update_download_and_install>("rid", "channel")},
      {"shell:first_paint", bind<&shell::record_first_paint>("mark", "detail")},
  };
  return rows;
}

}  // namespace veltrix::app
