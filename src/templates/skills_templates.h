// The Markdown bodies of the eleven OPSX skills.
#pragma once

#include <string_view>

namespace veltrix::templates::skills_templates {

// The body for a skill name of OPSX_SKILLS; empty for any other name.
std::string_view get_skill_body(std::string_view skill);

}  // namespace veltrix::templates::skills_templates
