// Reading a project: overview counts and names, legacy command-file renames, the three lists
// with their order and task counts, start-commit pinning, raw file reads and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/project/files.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "commands/project/project_info.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/process.h"
#include "util/text.h"

#include <algorithm>

namespace veltrix::commands::project {
namespace {

using veltrix::testing::TempTree;

// Only subfolders count: specs a and b give 2; under changes, x counts and the archive folder does
// not, while each subfolder of archive counts as archived; readme.md and notes.md are ignored. The
// name is the last path component even with the trailing slash, and the path is reported exactly
// as given.
TEST(ProjectInfo, CountsOnlyFoldersAndNamesTheLastComponent) {
  TempTree t;
  t.mkdir("p/openspec/specs/a");
  t.mkdir("p/openspec/specs/b");
  t.mkdir("p/openspec/changes/x");
  t.mkdir("p/openspec/changes/archive/2024-01-01-y");
  t.write("p/openspec/specs/readme.md", "x");
  t.write("p/openspec/changes/notes.md", "x");
  auto info = get_project_info(t.path("p/"));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->to_json().dump(),
            R"({"path":")" + t.path("p/") +
                R"(","name":"p","has_openspec":true,"specs_count":2,"changes_count":1,"archived_count":1,"frontmatter_updated":false})");
}

// A missing path is the only error here; a plain file yields ok with has_openspec false, and its
// file name becomes the name.
TEST(ProjectInfo, MissingPathsFilesAndMissingFolders) {
  TempTree t;
  auto missing = get_project_info(t.path("nope/"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Path does not exist: " + t.path("nope/"));

  t.write("file.txt", "x");
  auto file = get_project_info(t.path("file.txt"));
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(file->has_openspec);
  EXPECT_EQ(file->name, "file.txt");

  // An empty openspec folder is enough for has_openspec, with all counts at zero.
  t.mkdir("bare/openspec");
  auto bare = get_project_info(t.path("bare"));
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->has_openspec);
  EXPECT_EQ(bare->specs_count, 0u);

  // openspec as a plain file: no counts and no conversion.
  t.write("plain/openspec", "x");
  t.write("plain/.roo/workflows/a.md", "# OpenSpec: Apply\n");
  auto plain = get_project_info(t.path("plain"));
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->has_openspec);
  EXPECT_FALSE(plain->frontmatter_updated);
  // The legacy rename runs only when openspec is a folder, so the .roo file keeps its old title.
  EXPECT_EQ(t.read("plain/.roo/workflows/a.md"), "# OpenSpec: Apply\n");
}

TEST(ProjectInfo, DisplayNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  // "/", "." and "/a/.." have no usable last component and show as "Unknown"; a trailing "." and
  // repeated slashes are skipped; a name that is not UTF-8 shows as the replacement character.
  const Case cases[] = {{"/a/b", "b"}, {"/a/b/", "b"}, {"/a/b/.", "b"}, {"/", "Unknown"}, {".", "Unknown"},
                        {"/a/..", "Unknown"}, {"rel", "rel"}, {"/a/b//", "b"}, {"/a/\xFF", "\uFFFD"}};
  for (const auto& c : cases) EXPECT_EQ(display_name(c.path), c.name) << c.path;
}

// Every "OpenSpec: " becomes "OpenSpec - ", on each matching line of the file, in the "name:" form
// for the claude file and the "# " heading form for the clinerules file. Only top-level files with
// a lower-case .md extension are touched, and frontmatter_updated is true when at least one file
// was rewritten.
TEST(ProjectInfo, RenamesLegacyCommandTitlesOnceInBothFormats) {
  TempTree t;
  t.mkdir("p/openspec");
  t.write("p/.claude/commands/openspec/proposal.md", "---\nname: OpenSpec: Proposal\n---\nname: OpenSpec: again\n");
  t.write("p/.clinerules/workflows/apply.md", "# OpenSpec: Apply\n");
  // The wrong format's marker for its folder, another extension, a sub-folder: never touched.
  t.write("p/.crush/workflows/x.md", "# OpenSpec: Not yaml\n");
  t.write("p/.roo/workflows/notes.txt", "# OpenSpec: txt\n");
  t.write("p/.roo/workflows/sub/deep.md", "# OpenSpec: deep\n");
  t.write("p/.roo/workflows/UPPER.MD", "# OpenSpec: upper\n");

  auto first = get_project_info(t.path("p"));
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->frontmatter_updated);
  EXPECT_EQ(t.read("p/.claude/commands/openspec/proposal.md"), "---\nname: OpenSpec - Proposal\n---\nname: OpenSpec - again\n");
  EXPECT_EQ(t.read("p/.clinerules/workflows/apply.md"), "# OpenSpec - Apply\n");
  EXPECT_EQ(t.read("p/.crush/workflows/x.md"), "# OpenSpec: Not yaml\n");
  EXPECT_EQ(t.read("p/.roo/workflows/notes.txt"), "# OpenSpec: txt\n");
  EXPECT_EQ(t.read("p/.roo/workflows/sub/deep.md"), "# OpenSpec: deep\n");
  EXPECT_EQ(t.read("p/.roo/workflows/UPPER.MD"), "# OpenSpec: upper\n");

  auto second = get_project_info(t.path("p"));
  ASSERT_TRUE(second.ok());
  // Nothing is left to rename, so the second call reports no update.
  EXPECT_FALSE(second->frontmatter_updated);
}

TEST(Lists, MissingFoldersAreEmptyLists) {
  TempTree t;
  t.mkdir("p");
  EXPECT_TRUE(list_specs(t.path("p"))->empty());
  EXPECT_TRUE(list_changes(t.path("p"))->empty());
  EXPECT_TRUE(list_archived(t.path("p"))->empty());
  // Listing never creates the .veltrix folder when there is nothing to record.
  EXPECT_FALSE(t.exists("p/.veltrix"));
}

// Lists sort newest first, entries without a time go last, and ties keep listing order. A spec's
// time comes from its spec.md, here touched to 5000, so "without", which has no spec.md, has a
// null modified and sorts after "with". For changes the folder times are used; the archive folder
// and file.md are left out, which leaves four entries.
TEST(Lists, NewestFirstNullTimesLastStableForTies) {
  TempTree t;
  t.write("p/openspec/specs/with/spec.md", "x");
  t.mkdir("p/openspec/specs/without");
  t.touch("p/openspec/specs/with/spec.md", 5000);
  auto specs = list_specs(t.path("p"));
  ASSERT_TRUE(specs.ok());
  ASSERT_EQ(specs->size(), 2u);
  EXPECT_EQ((*specs)[0].id, "with");
  EXPECT_EQ((*specs)[0].modified, 5000u);
  EXPECT_EQ((*specs)[1].id, "without");
  EXPECT_FALSE((*specs)[1].modified.has_value());
  EXPECT_EQ((*specs)[0].to_json().dump(),
            R"({"id":"with","path":")" + t.path("p/openspec/specs/with") + R"(","name":"with","modified":5000})");

  for (const char* name : {"c100", "c200", "c200b", "c50"}) t.mkdir(std::string("p/openspec/changes/") + name);
  t.mkdir("p/openspec/changes/archive");
  t.write("p/openspec/changes/file.md", "not a change");
  t.touch("p/openspec/changes/c100", 100);
  t.touch("p/openspec/changes/c200", 200);
  t.touch("p/openspec/changes/c200b", 200);
  t.touch("p/openspec/changes/c50", 50);
  auto changes = list_changes(t.path("p"));
  ASSERT_TRUE(changes.ok());
  std::vector<std::string> order;
  for (const auto& c : *changes) order.push_back(c.id);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[2], "c100");
  EXPECT_EQ(order[3], "c50");
  // The two with time 200 keep the file system's listing order between them.
  auto listing = *fs::list_dir(t.path("p/openspec/changes"));
  auto pos = [&](const std::string& n) { return std::find(listing.begin(), listing.end(), n) - listing.begin(); };
  // c200 and c200b share time 200, so whichever the file system lists first must come first.
  EXPECT_EQ(order[0], pos("c200") < pos("c200b") ? "c200" : "c200b");
}

// A symlink to a folder is followed and listed under the link's name.
TEST(Lists, ASymlinkToAFolderIsListed) {
  TempTree t;
  t.mkdir("elsewhere/linked");
  t.mkdir("p/openspec/specs");
  std::filesystem::create_directory_symlink(t.path("elsewhere/linked"), t.path("p/openspec/specs/linked"));
  auto specs = list_specs(t.path("p"));
  ASSERT_EQ(specs->size(), 1u);
  EXPECT_EQ((*specs)[0].id, "linked");
}

// Counted lines are, after trimming, "- [" then a mark and "]": "one", "two" (indent and CR
// trimmed), "three" (upper-case X), the bare "- [ ]" and the ideographic-indent line give 5, of
// which two, three and the ideographic line are done, giving 3. The star bullet, "-[ ]" and a
// bullet inside text are not counted.
TEST(Lists, TaskCountsTakeOnlyDashBulletsAtLineStartAfterTrim) {
  TempTree t;
  std::string tasks =
      "- [ ] one\n"
      "   - [x] two\r\n"
      "- [X] three\n"
      "* [ ] star\n"
      "-[ ] tight\n"
      "- [ ]\n"
      "\u3000- [x] ideographic indent\n"
      "text - [ ] inside\n";
  t.write("p/openspec/changes/c/tasks.md", tasks);
  t.write("p/openspec/changes/c/proposal.md", "# c");
  // A tasks.md that is not UTF-8 still sets has_tasks, with its counts left at 0.
  t.write("p/openspec/changes/bad/tasks.md", "- [x] \xFF\n");
  t.write("p/openspec/changes/archive/2024-05-01-c/tasks.md", tasks);
  auto changes = list_changes(t.path("p"));
  ASSERT_TRUE(changes.ok());
  for (const auto& c : *changes) {
    if (c.id == "c") {
      EXPECT_TRUE(c.has_proposal);
      EXPECT_TRUE(c.has_tasks);
      EXPECT_EQ(c.tasks_total, 5u);
      EXPECT_EQ(c.tasks_done, 3u);
    } else {
      EXPECT_EQ(c.id, "bad");
      EXPECT_TRUE(c.has_tasks);
      EXPECT_FALSE(c.has_proposal);
      EXPECT_EQ(c.tasks_total, 0u);
    }
  }
  auto archived = list_archived(t.path("p"));
  ASSERT_EQ(archived->size(), 1u);
  // archived_at comes from the archive folder's time, here set to 777.
  t.touch("p/openspec/changes/archive/2024-05-01-c", 777);
  archived = list_archived(t.path("p"));
  EXPECT_EQ((*archived)[0].to_json().dump(),
            R"({"id":"2024-05-01-c","path":")" + t.path("p/openspec/changes/archive/2024-05-01-c") +
                R"(","name":"2024-05-01-c","archived_at":777,"has_tasks":true,"tasks_total":5,"tasks_done":3})");
}

// A FIFO in place of tasks.md must not block the listing: its counts stay 0, and read_file reports
// the OS "Invalid argument" text instead of waiting for a writer.
TEST(Lists, AFifoNamedTasksMdIsUnreadableNotAHang) {
  TempTree t;
  t.mkdir("p/openspec/changes/c");
  ASSERT_EQ(::mkfifo(t.path("p/openspec/changes/c/tasks.md").c_str(), 0644), 0);
  auto changes = list_changes(t.path("p"));
  ASSERT_TRUE(changes.ok());
  EXPECT_EQ((*changes)[0].tasks_total, 0u);
  auto read = read_file(t.path("p/openspec/changes/c/tasks.md"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Invalid argument (os error 22)");
}

TEST(Lists, UnlistableFolderFailsWithTheOsText) {
  TempTree t;
  // A file where the changes folder should be makes listing fail with the OS text, unlike a
  // missing folder, which gives an empty list.
  t.write("p/openspec/changes", "a file where the folder should be");
  auto r = list_changes(t.path("p"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// Runs git in dir with a user name and email passed by -c, so commits work without any user
// config; a non-zero exit fails the test and prints git's stderr.
void git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-c", "user.name=T", "-c", "user.email=t@example.com"});
  auto r = process::run(args, {.cwd = dir});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->exit_code, 0) << r->err;
}

// The first listing inside a repository that has a commit writes HEAD's full hash to
// .veltrix/changes/<id>.started. Later commits do not move it, and a record that already exists is
// kept whatever it holds, even when empty.
TEST(Lists, PinsTheFirstSeenCommitOnceAndOnlyInARepositoryWithCommits) {
  TempTree t;
  t.mkdir("p/openspec/changes/c");
  // Not a repository: nothing is written, not even the folder.
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  EXPECT_FALSE(t.exists("p/.veltrix"));

  git(t.path("p"), {"init", "-q"});
  ASSERT_TRUE(list_changes(t.path("p")).ok());  // no commit yet
  EXPECT_FALSE(t.exists("p/.veltrix"));

  t.write("p/README", "x");
  git(t.path("p"), {"add", "README"});
  git(t.path("p"), {"commit", "-qm", "one"});
  auto head = process::run({"git", "rev-parse", "HEAD"}, {.cwd = t.path("p")});
  std::string first(text::trim(head->out));
  // A full SHA-1 hash in hex is 40 characters.
  ASSERT_EQ(first.size(), 40u);
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  EXPECT_EQ(t.read("p/.veltrix/changes/c.started"), first);

  t.write("p/README", "y");
  git(t.path("p"), {"commit", "-qam", "two"});
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  EXPECT_EQ(t.read("p/.veltrix/changes/c.started"), first);

  // An existing empty record is left alone.
  t.mkdir("p/openspec/changes/d");
  t.write("p/.veltrix/changes/d.started", "");
  ASSERT_TRUE(list_changes(t.path("p")).ok());
  EXPECT_EQ(t.read("p/.veltrix/changes/d.started"), "");
}

// write_file replaces the whole text, an empty one included, and creates no missing parent
// folders; read_file fails on a folder, on a missing file and on bytes that are not UTF-8.
TEST(Files, ReadAndWriteWholeTexts) {
  TempTree t;
  t.mkdir("d");
  EXPECT_TRUE(write_file(t.path("d/new.md"), "hello").ok());
  EXPECT_EQ(*read_file(t.path("d/new.md")), "hello");
  EXPECT_TRUE(write_file(t.path("d/new.md"), "").ok());
  EXPECT_EQ(*read_file(t.path("d/new.md")), "");

  struct Case {
    std::string path;
    std::string error;
  };
  t.write("d/bad.md", "\xC3\x28");
  const Case cases[] = {
      {t.path("d"), "Is a directory (os error 21)"},
      {t.path("d/missing.md"), "No such file or directory (os error 2)"},
      {t.path("d/bad.md"), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_file(c.path).error(), c.error) << c.path;
  EXPECT_EQ(write_file(t.path("no/such/dir/f.md"), "x").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(write_file(t.path("d"), "x").error(), "Is a directory (os error 21)");
}

// A change id must be a single plain path component: not empty, ".", "..", nor containing a slash
// or a NUL byte. "archive" is refused as a change id, since changes/archive holds archived
// changes, but accepted as an archived id; "..hidden" is a plain name and passes both.
TEST(Ids, OnlyPlainComponentsNameAChange) {
  struct Case {
    std::string id;
    bool change, archived;
  };
  const Case cases[] = {{"add-login", true, true},   {"", false, false},        {".", false, false},
                        {"..", false, false},        {"a/b", false, false},     {"/x", false, false},
                        {"archive", false, true},    {std::string("a\0b", 3), false, false},
                        {"..hidden", true, true},    {"2024-01-01-x", true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_change_id(c.id), c.change) << c.id;
    EXPECT_EQ(is_valid_archived_id(c.id), c.archived) << c.id;
  }
}

}  // namespace
}  // namespace veltrix::commands::project
