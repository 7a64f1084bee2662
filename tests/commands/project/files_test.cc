// Raw whole-file reads and writes for the editors, and the size limit on every whole-file read.
#include "commands/project/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_tree.h"
#include "util/dir_scan.h"
#include "util/fs.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::TempTree;

// Each write replaces the whole file, so writing "" after "hello" must leave a zero-length file
// and not keep or append old bytes.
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
  // These bytes are not valid UTF-8, so opening succeeds and the read fails on decoding, which
  // gives a different error from the OS failures.
  t.write("d/bad.md", "\xC3\x28");
  const Case cases[] = {
      {t.path("d"), "Is a directory (os error 21)"},
      {t.path("d/missing.md"), "No such file or directory (os error 2)"},
      {t.path("d/bad.md"), "stream did not contain valid UTF-8"},
  };
  // Errors are the OS message with its errno, or the decode message, so callers can compare exact
  // strings; the path is streamed so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(read_file(c.path).error(), c.error) << c.path;
  // With no third argument, a write never creates missing parent folders.
  EXPECT_EQ(write_file(t.path("no/such/dir/f.md"), "x").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(write_file(t.path("d"), "x").error(), "Is a directory (os error 21)");
}

TEST(Files, AWriteAskedToMakesTheMissingFoldersInsideAProjectOnly) {
  TempTree t;
  t.mkdir("p/openspec/changes");
  const std::string proposal = t.path("p/openspec/changes/gone/proposal.md");
  const std::string delta = t.path("p/openspec/changes/gone/specs/auth/spec.md");
  // Not asked: the folder deleted under the editor stays deleted.
  for (const std::optional<bool>& flag : {std::optional<bool>(), std::optional<bool>(false)}) {
    // An empty optional and an explicit false both mean "not asked": the write fails and no folder
    // is made.
    EXPECT_EQ(write_file(proposal, "why", flag).error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(t.exists("p/openspec/changes/gone"));
  }
  ASSERT_TRUE(write_file(proposal, "why", true).ok());
  EXPECT_EQ(t.read("p/openspec/changes/gone/proposal.md"), "why");
  // The flag creates several levels at once (gone/specs/auth) below the existing changes folder.
  ASSERT_TRUE(write_file(delta, "## ADDED Requirements\n", true).ok());
  EXPECT_EQ(t.read("p/openspec/changes/gone/specs/auth/spec.md"), "## ADDED Requirements\n");
  // Outside any project nothing is made.
  EXPECT_EQ(write_file(t.path("loose/new/f.md"), "x", true).error(), "No such file or directory (os error 2)");
  // The refused write leaves no partial chain of folders behind.
  EXPECT_FALSE(t.exists("loose"));
}

TEST(Reads, AFileAboveTheLimitIsRefusedByName) {
  TempTree t;
  std::string big = t.write("big.md", "");
  // truncate grows the empty file to one byte over the limit as a sparse file, so the test writes
  // no real data.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(fs::kMaxReadBytes + 1)), 0);
  std::string at_limit = t.write("limit.md", "");
  // A file of exactly the limit must still be read: the bound is inclusive.
  ASSERT_EQ(::truncate(at_limit.c_str(), static_cast<off_t>(fs::kMaxReadBytes)), 0);
  EXPECT_EQ(read_file(big).error(), big + " is larger than 64 MiB; it is not read");
  EXPECT_EQ(fs::read_bytes(big).error(), big + " is larger than 64 MiB; it is not read");
  // The text reader fails on the same size check before any decoding.
  EXPECT_FALSE(fs::read_regular_text(big).ok());
  auto limit = fs::read_bytes(at_limit);
  ASSERT_TRUE(limit.ok()) << limit.error();
  EXPECT_EQ(limit->size(), fs::kMaxReadBytes);
}

}  // namespace
}  // namespace veltrix::commands::project
