/*
 * Checks where the project's .veltrix folder lies, and how ensure_veltrix_in_gitignore adds
 * ".veltrix/" to the project's .gitignore: only when no line, once trimmed of white space, equals
 * it exactly, and then on a line of its own at the end. Every case runs twice to show that a
 * second call changes nothing. A file that is not UTF-8 is left alone, and a failed write returns
 * the OS error text and leaves the file as it was.
 */
#include "commands/project/veltrix_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::TempTree;
using veltrix::testing::Unwritable;
using veltrix::testing::write_file;

// The error the OS gives for a write to a path made unwritable by `Unwritable`.
std::string unwritable_error() { return fs::os_error_text(::geteuid() == 0 ? EPERM : EACCES); }

TEST(VeltrixDir, PathIsTheDotFolderInTheProjectRoot) {
  EXPECT_EQ(veltrix_dir("/home/u/proj"), "/home/u/proj/.veltrix");
  // A trailing slash on the root does not double the separator.
  EXPECT_EQ(veltrix_dir("/home/u/proj/"), "/home/u/proj/.veltrix");
}

// Trimming removes spaces, tabs, the CR of CRLF lines and non-ASCII white space. Any other
// difference means no match and the entry is appended: a missing or leading slash, a glob, upper
// case, or a comment mark. When the file does not end in a line feed one is added first, so
// "node_modules" becomes "node_modules\n.veltrix/\n".
TEST(EnsureVeltrixInGitignore, AppendsTheEntryOnlyWhenNoTrimmedLineIsExactlyIt) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no .gitignore
    std::string after;
  };
  const Case cases[] = {
      {"no file", std::nullopt, ".veltrix/\n"},
      {"empty file", "", ".veltrix/\n"},
      {"pattern without final line feed", "node_modules", "node_modules\n.veltrix/\n"},
      {"ends with line feed: no blank line", "dist/\n", "dist/\n.veltrix/\n"},
      {"ends with blank line", "dist/\n\n", "dist/\n\n.veltrix/\n"},
      {"entry already there", "a\n.veltrix/\nb\n", "a\n.veltrix/\nb\n"},
      {"entry between spaces and tabs", "a\n \t.veltrix/\t \nb", "a\n \t.veltrix/\t \nb"},
      {"entry with CRLF", "a\r\n.veltrix/\r\nb\r\n", "a\r\n.veltrix/\r\nb\r\n"},
      {"entry as last line without line feed", "a\n.veltrix/", "a\n.veltrix/"},
      {"entry after non-ASCII white space", "\xC2\xA0.veltrix/\xE3\x80\x80\n", "\xC2\xA0.veltrix/\xE3\x80\x80\n"},
      {"without the slash", ".veltrix\n", ".veltrix\n.veltrix/\n"},
      {"with a leading slash", "/.veltrix/\n", "/.veltrix/\n.veltrix/\n"},
      {"with something after the slash", ".veltrix/*\n", ".veltrix/*\n.veltrix/\n"},
      {"upper case", ".VELTRIX/\n", ".VELTRIX/\n.veltrix/\n"},
      {"inside a comment", "# .veltrix/\n", "# .veltrix/\n.veltrix/\n"},
  };
  for (const auto& c : cases) {
    // A fresh project folder for each case, so one case's .gitignore never carries into the next.
    TempTree project;
    std::string gitignore = project.path(".gitignore");
    if (c.before) write_file(gitignore, *c.before);
    auto st = ensure_veltrix_in_gitignore(project.root());
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error();
    EXPECT_EQ(read_file(gitignore), c.after) << c.name;
    // A second call finds the entry and changes nothing.
    ASSERT_TRUE(ensure_veltrix_in_gitignore(project.root()).ok()) << c.name;
    EXPECT_EQ(read_file(gitignore), c.after) << c.name;
  }
}

TEST(EnsureVeltrixInGitignore, LeavesAFileInAnotherEncodingUntouched) {
  TempTree project;
  const std::string latin1 = "caf\xE9/\n";
  write_file(project.path(".gitignore"), latin1);
  // The call still succeeds; it only declines to change a file that does not read as UTF-8.
  EXPECT_TRUE(ensure_veltrix_in_gitignore(project.root()).ok());
  EXPECT_EQ(read_file(project.path(".gitignore")), latin1);
}

TEST(EnsureVeltrixInGitignore, FailsWithTheWriteErrorAndKeepsTheFile) {
  TempTree project;
  write_file(project.path(".gitignore"), "dist/\n");
  {
    // The lock is released at the closing brace, and the check after it confirms that the failed
    // write left "dist/\n" intact.
    Unwritable lock(project.path(".gitignore"));
    if (!lock.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
    auto st = ensure_veltrix_in_gitignore(project.root());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), unwritable_error());
  }
  EXPECT_EQ(read_file(project.path(".gitignore")), "dist/\n");

  // No .gitignore, and the project folder refuses new files.
  TempTree other;
  // There is no .gitignore, so the call has to create one in a folder that refuses new files; this
  // lock lasts until the test ends.
  Unwritable lock(other.root());
  auto st = ensure_veltrix_in_gitignore(other.root());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), unwritable_error());
  EXPECT_FALSE(fs::exists(other.path(".gitignore")));
}

}  // namespace
}  // namespace veltrix::commands::project
