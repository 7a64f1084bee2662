// Case changes the agent templates need: {Cmd} and {Skill} are a name with its first character
// upper-cased.
#pragma once

#include <string>
#include <string_view>

namespace veltrix::templates {

// The first character upper-cased by the full Unicode mapping (which may give more than one
// character), the rest unchanged.
std::string upper_first(std::string_view name);

}  // namespace veltrix::templates
