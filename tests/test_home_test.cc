// Every test runs with HOME in a folder of its own binary's, so nothing a test does without a
// ScopedHome (an archive makes this user's journal key on first use) reaches the real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::testing {
namespace {

class TestHome : public ::testing::Environment {
 public:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    ::setenv("HOME", tree_->path("home").c_str(), 1);
  }
  void TearDown() override { tree_.reset(); }
  static std::unique_ptr<TempTree> tree_;
};
std::unique_ptr<TempTree> TestHome::tree_;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestHome);

TEST(TestHome, IsAFolderOfTheTestsOwnNotTheUsers) {
  ASSERT_NE(TestHome::tree_, nullptr);
  EXPECT_EQ(fs::home_dir(), TestHome::tree_->path("home"));
  EXPECT_EQ(fs::home_dir().rfind("/tmp/veltrix-test-", 0), 0u);
}

}  // namespace
}  // namespace veltrix::testing
