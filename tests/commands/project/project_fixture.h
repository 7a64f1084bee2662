// A temporary project folder and a temporary HOME for tests of the agent commands.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "util/fs.h"

namespace veltrix::commands::project::testing {

// Every file and folder under `dir`, relative, folders with a trailing slash.
inline std::set<std::string> tree(const std::string& dir) {
  std::set<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    out.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
  }
  return out;
}

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltrix-agents-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    project_ = root_ + "/project";
    home_ = root_ + "/home";
    ASSERT_TRUE(fs::create_dir_all(project_).ok());
    ASSERT_TRUE(fs::create_dir_all(home_).ok());
    if (const char* h = std::getenv("HOME")) saved_home_ = h;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(root_);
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
  std::optional<std::string> saved_home_;
};

}  // namespace veltrix::commands::project::testing
