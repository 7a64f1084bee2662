// Which ids name a change or an archived change.
#include "commands/project/ids.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::commands::project {
namespace {

TEST(Ids, OnlyPlainComponentsNameAChange) {
  struct Case {
    std::string id;
    bool change, archived;
  };
  const Case cases[] = {{"add-login", true, true}, {"", false, false},
                        {".", false, false},       {"..", false, false},
                        {"a/b", false, false},     {"/x", false, false},
                        {"archive", false, true},  {std::string("a\0b", 3), false, false},
                        {"..hidden", true, true},  {"2024-01-01-x", true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_change_id(c.id), c.change) << c.id;
    EXPECT_EQ(is_valid_archived_id(c.id), c.archived) << c.id;
    // The types decide it once, by the same rule, however they are made.
    EXPECT_EQ(ChangeId(c.id).valid(), c.change) << c.id;
    EXPECT_EQ(ArchivedId(c.id).valid(), c.archived) << c.id;
    EXPECT_EQ(ChangeId(c.id).str(), c.id);
  }
}

// From the page only a NUL is refused; an id that names no folder reaches its command, which
// answers it as a change that does not exist.
TEST(Ids, FromThePageOnlyANulIsRefused) {
  const std::string nul("a\0b", 3);
  for (auto made : {ChangeId::from_page(nul), ChangeId::from_page("x" + nul)}) {
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "a path may not contain a NUL character");
  }
  EXPECT_FALSE(ArchivedId::from_page(nul).ok());
  for (const std::string id : {"..", "a/b", "", "archive", "add-login", "\xEF\xBF\xBD"}) {
    auto change = ChangeId::from_page(id);
    ASSERT_TRUE(change.ok()) << id;
    EXPECT_EQ(change->str(), id);
    EXPECT_EQ(change->valid(), is_valid_change_id(id)) << id;
    auto archived = ArchivedId::from_page(id);
    ASSERT_TRUE(archived.ok()) << id;
    EXPECT_EQ(archived->valid(), is_valid_archived_id(id)) << id;
  }
}

}  // namespace
}  // namespace veltrix::commands::project
