// Ids the page sends for changes and archived changes name one folder under the project's
// openspec/ tree. Anything that could reach another folder is treated as not existing.
#pragma once

#include <string_view>

namespace veltrix::commands::project {

// One plain path component: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_component(std::string_view name);

// A change id: a plain component that is not the archive folder itself.
bool is_valid_change_id(std::string_view id);

// An archived change's id: a plain component.
inline bool is_valid_archived_id(std::string_view id) { return is_plain_component(id); }

}  // namespace veltrix::commands::project
