/*
 * These tests cover the managed block, the text from an OPENSPEC START marker to its END marker
 * inside a user's file. find_managed_block returns the span from the first START to the first END
 * after it, both markers included, with an exclusive end. Replace, append and remove all take that
 * span and must keep every byte outside it, including the BOM and the line endings. Appending the
 * block and then removing it must give the user's text back exactly.
 */
#include "commands/project/managed_block.h"

#include <gtest/gtest.h>

#include "templates/openspec_texts.h"

namespace veltrix::commands::project {
namespace {

const std::string S = "<!-- OPENSPEC:START -->";
const std::string E = "<!-- OPENSPEC:END -->";

TEST(ManagedBlock, FirstStartToFirstEndAfterIt) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::pair<size_t, size_t>> span;
  } cases[] = {
      {"plain", S + "x" + E, {{0, S.size() + 1 + E.size()}}},
      {"CRLF around", "a\r\n" + S + "\r\nx\r\n" + E + "\r\n", {{3, 3 + S.size() + 5 + E.size()}}},
      {"END before START", E + "\n" + S + "\n", std::nullopt},
      {"END before START and after", E + S + "x" + E, {{E.size(), E.size() + S.size() + 1 + E.size()}}},
      {"START only", "a" + S, std::nullopt},
      {"END only", E, std::nullopt},
      {"two blocks: the first", S + "1" + E + S + "2" + E, {{0, S.size() + 1 + E.size()}}},
      {"two STARTs: from the first", S + S + E, {{0, 2 * S.size() + E.size()}}},
      {"none", "nothing here", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = find_managed_block(c.text);
    ASSERT_EQ(got.has_value(), c.span.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->begin, c.span->first) << c.name;
      EXPECT_EQ(got->end, c.span->second) << c.name;
    }
  }
  // has_any_marker accepts either marker on its own, even where find_managed_block finds no block.
  EXPECT_TRUE(has_any_marker("x" + E));
  EXPECT_TRUE(has_any_marker(S));
  EXPECT_FALSE(has_any_marker("<!-- OPENSPEC -->"));
}

TEST(ManagedBlock, ReplaceKeepsEverythingOutside) {
  std::string text = "\xEF\xBB\xBFhead\r\n" + S + "old" + E + "\r\ntail";
  // The replacement takes the markers' place as well, so "NEW" stands alone between the BOM, head
  // and tail, which stay byte for byte.
  EXPECT_EQ(replace_managed_block(text, *find_managed_block(text), "NEW"), "\xEF\xBB\xBFhead\r\nNEW\r\ntail");
}

TEST(ManagedBlock, AppendThenRemoveGivesTheUsersTextBackByteForByte) {
  const std::string block(templates::CLAUDE_MD_TEXT);
  for (std::string user : {"# Mine\n", "# Mine", "a\n\n", "a\r\nb\r\n", "a\r\nb", "lone cr\r", "\xEF\xBB\xBFnotes\n",
                           "mixed\r\nends lf\n", "x\n\n\n"}) {
    std::string added = append_managed_block(user, block);
    auto span = find_managed_block(added);
    ASSERT_TRUE(span.has_value()) << user;
    // Remove must take away exactly the separator that append added, whatever the user's line
    // endings or trailing blank lines.
    EXPECT_EQ(remove_managed_block(added, *span), user) << user;
    // The block stands on lines of its own.
    EXPECT_TRUE(added.substr(0, span->begin).ends_with("\n")) << user;
  }
  // Append puts one blank line in the text's own line ending before the block; empty text gets the
  // block alone.
  EXPECT_EQ(append_managed_block("a\r\n", "B\n"), "a\r\n\r\nB\n");
  EXPECT_EQ(append_managed_block("a\n", "B\n"), "a\n\nB\n");
  EXPECT_EQ(append_managed_block("", "B\n"), "B\n");
}

// For blocks others wrote, removal also drops the line break that ends the block's line, and one
// blank line next to it when the block sits between blank lines. A block inside a line leaves both
// of its surrounding spaces.
TEST(ManagedBlock, RemovingABlockOthersWrote) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {S + "x" + E + "\n\nnotes\n", "notes\n"},
      {"a\n" + S + "x" + E + "\nb\n", "a\nb\n"},
      {"a\n\n" + S + "x" + E + "\n\nb\n", "a\n\nb\n"},
      {"a\r\n\r\n" + S + "x" + E + "\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"inline " + S + "x" + E + " text\n", "inline  text\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_managed_block(c.in, *find_managed_block(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace veltrix::commands::project
