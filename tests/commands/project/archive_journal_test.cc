// The journal's seal and what unarchive gives back: a copied project keeps its whole undo (main
// specs, ticked tasks, the start-commit record), and snapshots of the earlier, inode-bound form
// stay usable where they were written.
#include "commands/project/archive_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/project/archive.h"
#include "commands/project/archive_fixture.h"
#include "test_tree.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using testing::kAuthSpec;
using testing::Project;
using veltrix::testing::tree_of;
namespace stdfs = std::filesystem;

constexpr const char* kTasks = "- [ ] a\n* [ ] b\n+ [ ] c\n  - [ ] d\ntext - [ ] inside\n- [x] done\n";
constexpr const char* kStart = "0123456789abcdef0123456789abcdef01234567\n";

// A copy of the project the way `cp -a` makes one: every folder a new inode.
std::string copy_of(const Project& p, const std::string& name) {
  std::string to = p.t.path(name);
  std::string cmd = "/bin/cp -a '" + p.root + "' '" + to + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return to;
}

std::string read(const std::string& root, const std::string& rel) {
  return veltrix::testing::read_file(root + "/" + rel);
}
bool exists(const std::string& root, const std::string& rel) {
  return stdfs::exists(stdfs::symlink_status(root + "/" + rel));
}

TEST(ArchiveJournal, UnarchiveGivesBackTheSpecsTheTasksAndTheStartRecordAlsoInACopy) {
  struct Case {
    const char* what;
    bool skip_specs;
    bool in_copy;
  };
  for (const Case& c : {Case{"merged", false, false}, Case{"merged, in a copy", false, true},
                        Case{"specs skipped", true, false}, Case{"specs skipped, in a copy", true, true}}) {
    Project p;
    p.write(".veltrix/changes/add-2fa.started", kStart);
    auto specs = tree_of(p.specs());
    auto r = archive_change_full(p.root, "add-2fa", c.skip_specs, true, "2025-01-31");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r->snapshot_created, !c.skip_specs) << c.what;
    EXPECT_EQ(p.read("openspec/changes/archive/2025-01-31-add-2fa/tasks.md").find("- [ ]"), std::string::npos);
    EXPECT_FALSE(p.exists(".veltrix/changes/add-2fa.started")) << c.what;
    std::string root = c.in_copy ? copy_of(p, "copy") : p.root;
    auto back = unarchive_change(root, "2025-01-31-add-2fa");
    ASSERT_TRUE(back.ok()) << c.what << ": " << back.error();
    EXPECT_EQ(tree_of(root + "/openspec/specs"), specs) << c.what;
    EXPECT_EQ(read(root, "openspec/changes/add-2fa/tasks.md"), kTasks) << c.what;
    EXPECT_EQ(read(root, ".veltrix/changes/add-2fa.started"), kStart) << c.what;
    EXPECT_FALSE(exists(root, ".veltrix/snapshots/2025-01-31-add-2fa")) << c.what;
  }
}

TEST(ArchiveJournal, TasksEditedSinceTheArchiveAreKeptAndTheAnswerSaysSo) {
  Project p;
  ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, true, "2025-01-31").ok());
  p.write("openspec/changes/archive/2025-01-31-add-2fa/tasks.md", "- [x] edited since\n");
  auto r = unarchive_change(p.root, "2025-01-31-add-2fa");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(text::starts_with(r.error(),
                                "'add-2fa' is back among the active changes, but not all of the archive was undone: "
                                "The unarchive '2025-01-31-add-2fa' is finished, but these files were changed since "
                                "and are kept as they are: openspec/changes/add-2fa/tasks.md; its journal and "
                                "snapshot are set aside in "))
      << r.error();
  EXPECT_EQ(p.read("openspec/changes/add-2fa/tasks.md"), "- [x] edited since\n");
  EXPECT_EQ(p.read("openspec/specs/auth/spec.md"), kAuthSpec);
  EXPECT_FALSE(p.exists("openspec/specs/billing"));
}

// Rewrites a snapshot's journal in the form earlier builds wrote: bound to its folder's inode,
// without a seal or a start record.
void make_earlier_form(const std::string& folder) {
  std::string file = folder + "/journal.json";
  auto now = json::parse(veltrix::testing::read_file(file));
  ASSERT_TRUE(now.ok());
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  json::Json old;
  for (const auto& [key, value] : now->items()) {
    if (key == "format") {
      old["format"] = journal::kFormatV1;
    } else if (key == "seal" || key == "start") {
      continue;
    } else {
      old[key] = value;
    }
    if (key == "archive_name") old["folder_inode"] = static_cast<uint64_t>(st.st_ino);
  }
  veltrix::testing::write_file(file, json::pretty(old));
  auto loaded = journal::load(folder, stdfs::path(folder).parent_path().parent_path().parent_path().string());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->legacy);
}

TEST(ArchiveJournal, SnapshotsOfTheEarlierFormAreHonouredWhereTheyWereWrittenAndSealedAnew) {
  {
    // Read once in its own folder, it is sealed anew, and a later copy keeps it.
    Project p;
    auto specs = tree_of(p.specs());
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-01-31").ok());
    make_earlier_form(p.snapshot("2025-01-31-add-2fa"));
    auto opened = journal::open(confine::Disk(p.root), p.snapshot("2025-01-31-add-2fa"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_NE(p.read(".veltrix/snapshots/2025-01-31-add-2fa/journal.json").find(journal::kFormat), std::string::npos);
    std::string copy = copy_of(p, "copy");
    ASSERT_TRUE(unarchive_change(copy, "2025-01-31-add-2fa").ok());
    EXPECT_EQ(tree_of(copy + "/openspec/specs"), specs);
    // And in the original as well.
    ASSERT_TRUE(unarchive_change(p.root, "2025-01-31-add-2fa").ok());
    EXPECT_EQ(tree_of(p.specs()), specs);
  }
  {
    // Copied before it was ever read here, it cannot be told from a planted one: it is set aside
    // and named, and restores nothing.
    Project p;
    ASSERT_TRUE(archive_change_full(p.root, "add-2fa", false, false, "2025-01-31").ok());
    make_earlier_form(p.snapshot("2025-01-31-add-2fa"));
    std::string copy = copy_of(p, "copy");
    auto merged = tree_of(copy + "/openspec/specs");
    auto r = unarchive_change(copy, "2025-01-31-add-2fa");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("is no snapshot this app finished writing (it was not written in this folder)"),
              std::string::npos)
        << r.error();
    EXPECT_EQ(tree_of(copy + "/openspec/specs"), merged);
    EXPECT_TRUE(exists(copy, "openspec/changes/archive/2025-01-31-add-2fa"));
  }
}

}  // namespace
}  // namespace veltrix::commands::project
