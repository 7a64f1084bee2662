// A project's overview: counts and names, and the one-time rename of legacy command-file titles.
#include "commands/project/project_info.h"

#include <gtest/gtest.h>

#include "test_tree.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::TempTree;

// Only subfolders count: specs a and b give 2 while readme.md is ignored, changes counts x but
// neither archive nor notes.md, and archive counts its one dated folder. The name is "p" despite
// the trailing slash.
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
  EXPECT_EQ(
      info->to_json().dump(),
      R"({"path":")" + t.path("p/") +
          R"(","name":"p","has_openspec":true,"specs_count":2,"changes_count":1,"archived_count":1,"frontmatter_updated":false})");
}

TEST(ProjectInfo, MissingPathsFilesAndMissingFolders) {
  TempTree t;
  auto missing = get_project_info(t.path("nope/"));
  ASSERT_FALSE(missing.ok());
  // A path that does not exist is an error whose text repeats the path as given.
  EXPECT_EQ(missing.error(), "Path does not exist: " + t.path("nope/"));

  t.write("file.txt", "x");
  // A regular file is accepted as a project: it gets its own name and no openspec.
  auto file = get_project_info(t.path("file.txt"));
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(file->has_openspec);
  EXPECT_EQ(file->name, "file.txt");

  // An openspec folder with no subfolders gives zero counts rather than an error.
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
  EXPECT_EQ(t.read("plain/.roo/workflows/a.md"), "# OpenSpec: Apply\n");
}

// Trailing slashes, a trailing "." and doubled slashes are ignored; "/", "." and "/a/.." have no
// usable last name and give "Unknown"; an invalid byte comes out as the replacement character
// U+FFFD.
TEST(ProjectInfo, DisplayNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"/a/b", "b"},        {"/a/b/", "b"}, {"/a/b/.", "b"}, {"/", "Unknown"},     {".", "Unknown"},
                        {"/a/..", "Unknown"}, {"rel", "rel"}, {"/a/b//", "b"}, {"/a/\xFF", "\uFFFD"}};
  for (const auto& c : cases) EXPECT_EQ(display_name(c.path), c.name) << c.path;
}

TEST(ProjectInfo, RenamesLegacyCommandTitlesOnceInBothFormats) {
  TempTree t;
  t.mkdir("p/openspec");
  // Both "name: OpenSpec:" lines are rewritten, including the one after the closing ---, as the
  // expected text below shows.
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
  // Each colon after OpenSpec becomes " - ", in the YAML name lines and in the workflow heading
  // alike.
  EXPECT_EQ(t.read("p/.claude/commands/openspec/proposal.md"),
            "---\nname: OpenSpec - Proposal\n---\nname: OpenSpec - again\n");
  EXPECT_EQ(t.read("p/.clinerules/workflows/apply.md"), "# OpenSpec - Apply\n");
  EXPECT_EQ(t.read("p/.crush/workflows/x.md"), "# OpenSpec: Not yaml\n");
  EXPECT_EQ(t.read("p/.roo/workflows/notes.txt"), "# OpenSpec: txt\n");
  EXPECT_EQ(t.read("p/.roo/workflows/sub/deep.md"), "# OpenSpec: deep\n");
  EXPECT_EQ(t.read("p/.roo/workflows/UPPER.MD"), "# OpenSpec: upper\n");

  // Nothing is left to rename on the second call, so frontmatter_updated reports false: the
  // conversion happens once.
  auto second = get_project_info(t.path("p"));
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->frontmatter_updated);
}

}  // namespace
}  // namespace veltrix::commands::project
