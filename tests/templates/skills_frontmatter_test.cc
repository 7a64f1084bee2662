// The skill front matter of each agent format.
#include "templates/skills_frontmatter.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::templates {
namespace {

// For "bulk-archive", the description is looked up from the skill name. Claude and cursor prefix
// the name with "opsx-", and cursor adds a leading slash and an id. Windsurf adds
// auto_execution_mode. Cline writes a heading, capitalising only the first letter, in place of
// front matter.
TEST(SkillsFrontmatter, EachFormat) {
  const std::string d = "Archive multiple changes at once";
  EXPECT_EQ(skills_frontmatter::claude("bulk-archive"), "---\nname: opsx-bulk-archive\ndescription: " + d + "\n---");
  EXPECT_EQ(skills_frontmatter::cursor("bulk-archive"),
            "---\nname: /opsx-bulk-archive\nid: opsx-bulk-archive\ncategory: OpenSpec\ndescription: " + d + "\n---");
  EXPECT_EQ(skills_frontmatter::windsurf("bulk-archive"), "---\ndescription: " + d + "\nauto_execution_mode: 3\n---");
  EXPECT_EQ(skills_frontmatter::plain("bulk-archive"), "---\ndescription: " + d + "\n---");
  EXPECT_EQ(skills_frontmatter::cline("bulk-archive"), "# OPSX - Bulk-archive\n\n" + d);
}

}  // namespace
}  // namespace veltrix::templates
