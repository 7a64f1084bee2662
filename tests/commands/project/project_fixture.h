// A temporary project folder and a temporary HOME, side by side in one TempTree, for tests of
// the agent commands. The file verbs are TempTree's, relative to the project folder; writes go
// through the app's own atomic write, a missing file reads as "<missing: ...>" so it never
// equals an expected text, and `exists` does not follow a link.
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

  std::string path(const std::string& rel) const { return fs::join(project_, rel); }
  void write(const std::string& rel, const std::string& bytes) {
    ASSERT_TRUE(fs::create_dir_all(fs::parent(path(rel))).ok());
    ASSERT_TRUE(fs::write_atomic(path(rel), bytes).ok());
  }
  void mkdir(const std::string& rel) { ASSERT_TRUE(fs::create_dir_all(path(rel)).ok()); }
  std::string read(const std::string& rel) const {
    auto r = fs::read_bytes(path(rel));
    return r.ok() ? *r : "<missing: " + r.error() + ">";
  }
  bool exists(const std::string& rel) const {
    struct stat st {};
    return ::lstat(path(rel).c_str(), &st) == 0;
  }

  std::string root_, project_, home_;

 private:
  std::optional<veltrix::testing::TempTree> tmp_;
  std::optional<veltrix::testing::ScopedHome> scoped_home_;
};

}  // namespace veltrix::commands::project::testing
