/*
 * Tests the text helpers: lines splits at line feeds and drops one carriage return before each;
 * trim, trim_start and trim_end remove only Unicode White_Space; is_valid_utf8 rejects overlong,
 * surrogate, out-of-range, truncated and stray bytes; and lossy_utf8 puts one replacement
 * character in place of each broken sequence.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace veltrix::text {
namespace {

TEST(TextLines, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    std::string input;
    std::vector<std::string> expected;
  };
  // A final line feed ends the last line rather than starting an empty one, so "a\n" gives one
  // line and "a\n\n" gives two; only the single carriage return before a line feed is dropped.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"a\rb", {"a\rb"}},
      {"\n", {""}},
      {"x\ny\r\n", {"x", "y"}},
  };
  for (const auto& c : cases) {
    auto got = lines(c.input);
    // Copied into strings so that the comparison and the failure message work whatever element
    // type lines returns.
    std::vector<std::string> as_strings(got.begin(), got.end());
    EXPECT_EQ(as_strings, c.expected) << "input: " << c.input;
  }
}

TEST(TextTrim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input, both, start, end;
  };
  // Columns are trim, trim_start and trim_end: trim_start keeps the trailing white space and
  // trim_end keeps the leading.
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\n\v\f\r x", "x", "x", "\t\n\v\f\r x"},
      {"\u00A0\u3000x\u2028\u205F", "x", "x\u2028\u205F", "\u00A0\u3000x"},
      {"\u0085x\u1680", "x", "x\u1680", "\u0085x"},
      // U+180E and U+200B are not White_Space, though some engines treat them as such.
      {"\u180Ex\u200B", "\u180Ex\u200B", "\u180Ex\u200B", "\u180Ex\u200B"},
      {"   ", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.input), c.both) << c.input;
    EXPECT_EQ(trim_start(c.input), c.start) << c.input;
    EXPECT_EQ(trim_end(c.input), c.end) << c.input;
  }
}

TEST(TextUtf8, StrictValidation) {
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("中文 ✓ \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE4\xB8"));       // cut short
  EXPECT_FALSE(is_valid_utf8("\x80"));
}

TEST(TextUtf8, LossyReplacesEachBrokenSequence) {
  EXPECT_EQ(lossy_utf8("ok"), "ok");
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\uFFFDb");
  // A truncated three-byte sequence is one replacement, then the next character survives.
  EXPECT_EQ(lossy_utf8("\xE4\xB8"
                       "x"),
            "\uFFFDx");
  // Unlike the truncated case, the overlong pair becomes two replacements, one for each byte.
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\uFFFD\uFFFD");
  EXPECT_EQ(lossy_utf8("中"), "中");
}

}  // namespace
}  // namespace veltrix::text
