/*
 * Checks how the first launch argument becomes the project to open. resolve_launch_path joins it
 * to the start folder and keeps it only when it names an existing folder. The stored path is then
 * handed out through the dispatcher a single time.
 */
#include "core/launch_arg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/command_table.h"
#include "app/fake_app.h"
#include "test_tree.h"
#include "util/json.h"

namespace veltrix::app {
namespace {

class LaunchPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ + "/proj");
    std::ofstream(dir_ + "/file.txt") << "x";
  }
  veltrix::testing::TempTree tmp_;
  // dir_ is initialised from tmp_, which works only because tmp_ is declared first and members
  // initialise in declaration order.
  const std::string dir_ = tmp_.root();
};

TEST_F(LaunchPath, ResolvesTheFirstArgumentAgainstTheStartFolder) {
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::optional<std::string> expected;
  };
  // The argument's text is kept as given, trailing slash and ".." included. Only the argument
  // after the program name counts. An empty start folder refuses relative paths, and a file rather
  // than a folder gives nullopt.
  const Case cases[] = {
      {{"veltrix"}, dir_, std::nullopt},
      {{"veltrix", "."}, dir_, dir_},
      {{"veltrix", "."}, "", std::nullopt},
      {{"veltrix", "proj/"}, dir_, dir_ + "/proj/"},
      {{"veltrix", "proj/../proj"}, dir_, dir_ + "/proj/../proj"},
      {{"veltrix", dir_ + "/proj"}, "/", dir_ + "/proj"},
      {{"veltrix", "proj"}, "", std::nullopt},
      {{"veltrix", "file.txt"}, dir_, std::nullopt},
      {{"veltrix", "missing", "proj"}, dir_, std::nullopt},
      {{"veltrix", "/tmp"}, dir_, "/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::resolve_launch_path(c.args, c.cwd), c.expected) << c.args.back();
}

TEST(LaunchPathCommand, HandsThePathOutOnceThroughTheDispatcher) {
  char tmpl[] = "/tmp/veltrix-launch-once-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  // Only the first initialisation takes effect, so dir survives the second call with "/".
  core::init_initial_project_path({"veltrix", dir});
  // Set once: a later start-up call with other arguments changes nothing.
  core::init_initial_project_path({"veltrix", "/"});
  testing::FakeApp app;
  auto first = dispatch_command("get_initial_project_path_cmd", json::Json::object(), app);
  ASSERT_EQ(first.kind, Outcome::Kind::ok);
  EXPECT_EQ(first.value, dir);
  // The first dispatch uses the path up; every later call answers null.
  for (int i = 0; i < 2; ++i) {
    auto later = dispatch_command("get_initial_project_path_cmd", json::Json::object(), app);
    ASSERT_EQ(later.kind, Outcome::Kind::ok);
    EXPECT_TRUE(later.value.is_null());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrix::app
