// The eleven OPSX skills (`OPSX_SKILLS`, in their fixed order) with their one-line
// descriptions, and the front matter of each skill-file format. Front matters end without a
// line feed.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veltrix::templates::skills_frontmatter {

// explore, new, continue, apply, ff, sync, onboard, archive, bulk-archive, verify, feedback.
std::span<const std::string_view> opsx_skills();

// The description for a skill name; empty for any other name.
std::string_view get_skill_description(std::string_view skill);

std::string claude(std::string_view skill);    // "name: opsx-{skill}"
std::string cursor(std::string_view skill);    // "name: /opsx-{skill}", "id: opsx-{skill}"
std::string windsurf(std::string_view skill);  // with "auto_execution_mode: 3"
std::string plain(std::string_view skill);     // description only
std::string cline(std::string_view skill);     // a heading, "# OPSX - {Skill}"

}  // namespace veltrix::templates::skills_frontmatter
