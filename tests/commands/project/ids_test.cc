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
  }
}

}  // namespace
}  // namespace veltrix::commands::project
