/*
 * Checks has_gpu_render_node against a throw-away device folder. The answer is true only when some
 * entry is "renderD" followed by nothing but digits, and false for an empty, missing or non-folder
 * path.
 */
#include "core/gpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_tree.h"

namespace veltrix::core {
namespace {

TEST(Gpu, ARenderNodeIsWhatCounts) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool expected;
  };
  const Case cases[] = {
      {"no devices", {}, false},
      {"a display-only card", {"card0"}, false},
      {"a card with its render node", {"card0", "renderD128"}, true},
      {"a render node alone", {"renderD129"}, true},
      {"the prefix without a number", {"renderD"}, false},
      {"a prefix and more", {"renderD128.bak", "renderDx"}, false},
      {"the by-path folder only", {"by-path/"}, false},
  };
  for (const Case& c : cases) {
    testing::TempTree dri;
    for (const std::string& e : c.entries) {
      // A trailing slash marks an entry to create as a subfolder; every other entry becomes an
      // empty file.
      if (e.back() == '/') dri.mkdir(e.substr(0, e.size() - 1));
      else dri.write(e, "");
    }
    EXPECT_EQ(has_gpu_render_node(dri.root()), c.expected) << c.what;
  }
}

TEST(Gpu, AMissingOrUnreadableFolderMeansNoGpu) {
  testing::TempTree dri;
  // A path that does not exist and a plain file both answer false instead of failing.
  EXPECT_FALSE(has_gpu_render_node(dri.path("absent")));
  dri.write("plain-file", "");
  EXPECT_FALSE(has_gpu_render_node(dri.path("plain-file")));
}

}  // namespace
}  // namespace veltrix::core
