// A temporary project folder and a temporary HOME for tests of the agent commands.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::commands::project::testing {

using veltrix::testing::tree;

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.emplace();
    root_ = tmp_->root();
    project_ = root_ + "/project";
    home_ = root_ + "/home";
    ASSERT_TRUE(fs::create_dir_all(project_).ok());
    ASSERT_TRUE(fs::create_dir_all(home_).ok());
    scoped_home_.emplace(home_);
  }
  void TearDown() override {
    scoped_home_.reset();
    tmp_.reset();
  }

  std::string at(const std::string& rel) const { return fs::join(project_, rel); }
  void put(const std::string& rel, const std::string& bytes) {
    ASSERT_TRUE(fs::create_dir_all(fs::parent(at(rel))).ok());
    ASSERT_TRUE(fs::write_atomic(at(rel), bytes).ok());
  }
  void mkdir(const std::string& rel) { ASSERT_TRUE(fs::create_dir_all(at(rel)).ok()); }
  std::string get(const std::string& rel) const {
    auto r = fs::read_bytes(at(rel));
    return r.ok() ? *r : "<missing: " + r.error() + ">";
  }
  bool exists(const std::string& rel) const {
    struct stat st{};
    return ::lstat(at(rel).c_str(), &st) == 0;
  }

  std::string root_, project_, home_;

 private:
  std::optional<veltrix::testing::TempTree> tmp_;
  std::optional<veltrix::testing::ScopedHome> scoped_home_;
};

}  // namespace veltrix::commands::project::testing
