/*
 * Decides whether an id from the page names exactly one folder: a single plain component that, for
 * changes, is not "archive".
 */
#include "commands/project/ids.h"

namespace veltrix::commands::project {

bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool is_valid_change_id(std::string_view id) { return is_plain_component(id) && id != "archive"; }

}  // namespace veltrix::commands::project
