/*
 * Builds the front matter for each skill-file format from two fixed tables: the ordered skill
 * names and a list pairing names with descriptions. Every formatter looks up the description by
 * name, so an unknown name yields an empty description instead of an error.
 */
#include "templates/skills_frontmatter.h"

#include <fmt/format.h>

#include <utility>

#include "templates/text_case.h"

namespace veltrix::templates::skills_frontmatter {

namespace {

constexpr std::string_view kSkills[] = {"explore", "new",     "continue",     "apply",  "ff",      "sync",
                                        "onboard", "archive", "bulk-archive", "verify", "feedback"};

// This list is searched linearly and separately from kSkills. A name added to kSkills without a
// row here gets an empty description in every format.
constexpr std::pair<std::string_view, std::string_view> kDescriptions[] = {
    {"explore", "Enter explore mode - think through ideas and investigate problems"},
    {"new", "Start a new OpenSpec change with artifact workflow"},
    {"continue", "Continue working on an OpenSpec change"},
    {"apply", "Implement tasks from an OpenSpec change"},
    {"ff", "Fast-forward through artifact creation"},
    {"sync", "Sync delta specs to main specs"},
    {"onboard", "Guided onboarding for OpenSpec workflow"},
    {"archive", "Archive a completed change"},
    {"bulk-archive", "Archive multiple changes at once"},
    {"verify", "Verify implementation matches artifacts"},
    {"feedback", "Submit feedback about OpenSpec"},
};

}  // namespace

std::span<const std::string_view> opsx_skills() { return kSkills; }

std::string_view get_skill_description(std::string_view skill) {
  for (const auto& [name, description] : kDescriptions)
    if (name == skill) return description;
  // This is a default-constructed view with size zero, so the formatters write "description: "
  // with nothing after it.
  return {};
}

std::string claude(std::string_view skill) {
  return fmt::format("---\nname: opsx-{}\ndescription: {}\n---", skill, get_skill_description(skill));
}

std::string cursor(std::string_view skill) {
  // {0} appears twice, so the skill name fills both name and id. For example, "ff" gives name:
  // /opsx-ff and id: opsx-ff.
  return fmt::format("---\nname: /opsx-{0}\nid: opsx-{0}\ncategory: OpenSpec\ndescription: {1}\n---", skill,
                     get_skill_description(skill));
}

std::string windsurf(std::string_view skill) {
  return fmt::format("---\ndescription: {}\nauto_execution_mode: 3\n---", get_skill_description(skill));
}

std::string plain(std::string_view skill) {
  return fmt::format("---\ndescription: {}\n---", get_skill_description(skill));
}

std::string cline(std::string_view skill) {
  return fmt::format("# OPSX - {}\n\n{}", upper_first(skill), get_skill_description(skill));
}

}  // namespace veltrix::templates::skills_frontmatter
