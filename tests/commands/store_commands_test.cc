// The memo, recent-project and preference commands as the page reaches them: through the
// dispatcher of the headless driver, with HOME in a temporary folder.
#include <gtest/gtest.h>

#include "test_tree.h"
#include "util/process.h"

namespace veltrix::commands {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::ScopedHome;
using veltrix::testing::TempTree;
using veltrix::testing::write_file;

// Runs batch lines in one driver process; the child inherits our HOME.
std::string run_batch(const TempTree& dir, const std::string& lines) {
  // The lines go through a file on stdin; sh's $0 is the driver path and $1 the batch file, and
  // exec makes the driver itself the process whose output is captured.
  write_file(dir.path("batch.txt"), lines);
  auto r = process::run({"sh", "-c", "exec \"$0\" --batch < \"$1\"", VELTRIX_CMD_PATH, dir.path("batch.txt")});
  EXPECT_TRUE(r.ok());
  // On a failed run the empty output makes the caller's comparison fail.
  return r.ok() ? r->out : "";
}

TEST(StoreCommands, MemosRoundTripAndBadItemsAreArgumentRejections) {
  TempTree home;
  ScopedHome scoped(home.root());
  const std::string project = home.path("proj");
  const std::string p = "{\"projectPath\":\"" + project + "\"";
  const std::string out = run_batch(home,
      "get_todos " + p + "}\n" +
      "save_todos " + p + ",\"todos\":[[\"a\",\"one\",false,5],{\"id\":\"b\",\"text\":\"two\",\"completed\":true,"
                          "\"created_at\":6,\"order\":-1,\"pinned\":true}]}\n" +
      "get_todos " + p + "}\n" +
      "save_todos " + p + ",\"todos\":[{\"id\":\"c\",\"text\":\"x\",\"completed\":false,\"created_at\":-1}]}\n" +
      "save_todos " + p + ",\"todos\":{}}\n" +
      "save_todos " + p + "}\n" +
      "get_todos " + p + "}\n");
  EXPECT_EQ(out,
            "[]\n"
            "null\n"
            "[{\"id\":\"a\",\"text\":\"one\",\"completed\":false,\"created_at\":5,\"order\":0},"
            "{\"id\":\"b\",\"text\":\"two\",\"completed\":true,\"created_at\":6,\"order\":-1}]\n"
            "error: invalid args `todos` for command `save_todos`: invalid value: integer `-1`, expected u64\n"
            "error: invalid args `todos` for command `save_todos`: invalid type: map, expected a sequence\n"
            "error: invalid args `todos` for command `save_todos`: missing required key todos\n"
            "[{\"id\":\"a\",\"text\":\"one\",\"completed\":false,\"created_at\":5,\"order\":0},"
            "{\"id\":\"b\",\"text\":\"two\",\"completed\":true,\"created_at\":6,\"order\":-1}]\n");
  // After these commands the project's .gitignore holds the ".veltrix/" entry.
  EXPECT_EQ(read_file(project + "/.gitignore"), ".veltrix/\n");
}

// Projects are accepted as objects or as arrays in the order path, name, starred, last_opened_at.
// An update looks paths up exactly, so "/a/" is not found. An empty name leaves name null, "Bee"
// included. A missing starred field and a non-boolean starred are argument errors. The one
// preference key starts as null, and an unknown key is rejected.
TEST(StoreCommands, RecentProjectsAndPreferencesThroughTheDispatcher) {
  TempTree home;
  ScopedHome scoped(home.root());
  const std::string out = run_batch(home,
      "load_recent_projects\n"
      "save_recent_projects {\"projects\":[{\"path\":\"/a\",\"starred\":false,\"last_opened_at\":\"t1\"},"
      "[\"/b\",\"Bee\",true,\"t2\"]]}\n"
      "update_recent_project {\"path\":\"/a\"}\n"
      "update_recent_project {\"path\":\"/a/\",\"name\":\"x\"}\n"
      "update_recent_project {\"path\":\"/b\",\"name\":\"\",\"starred\":false}\n"
      "load_recent_projects\n"
      "save_recent_projects {\"projects\":[{\"path\":\"/a\",\"last_opened_at\":\"t1\"}]}\n"
      "update_recent_project {\"path\":\"/a\",\"starred\":\"yes\"}\n"
      "get_preferences\n"
      "set_preference {\"key\":\"nope\",\"value\":\"v\"}\n"
      "set_preference {\"key\":\"last_backup_path\",\"value\":\"/z.zip\"}\n"
      "get_preferences\n");
  EXPECT_EQ(out,
            "[]\n"
            "null\n"
            "null\n"
            "error: Project not found: /a/\n"
            "null\n"
            "[{\"path\":\"/b\",\"name\":null,\"starred\":false,\"last_opened_at\":\"t2\"},"
            "{\"path\":\"/a\",\"name\":null,\"starred\":false,\"last_opened_at\":\"t1\"}]\n"
            "error: invalid args `projects` for command `save_recent_projects`: missing field `starred`\n"
            "error: invalid args `starred` for command `update_recent_project`: "
            "invalid type: string \"yes\", expected a boolean\n"
            "{\"last_backup_path\":null}\n"
            "error: Unknown preference key: nope\n"
            "null\n"
            "{\"last_backup_path\":\"/z.zip\"}\n");
}

}  // namespace
}  // namespace veltrix::commands
