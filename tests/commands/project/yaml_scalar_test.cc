// One value as the file's writers mean it: libyaml's reading of each form, on the file's own line
// rules, with the two repairs in quotes and the as-written fallback.
#include "commands/project/yaml_scalar.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::commands::project::yaml_scalar {
namespace {

// Each value runs from after `key: ` to the end of its entry, as the entry's locator cuts it.
TEST(YamlScalar, ReadsEachFormOnTheFilesLineRules) {
  struct Case {
    const char* name;
    std::string value;
    std::string read;
  };
  const Case cases[] = {
      // Blocks: dedented by the smallest indent (tabs and wide spaces count, in bytes) or by the
      // header's digit, then joined or folded by libyaml.
      {"literal", "|\n  line one\n  line two\n", "line one\nline two"},
      {"deeper lines and an empty one", "|\n    first\n\n      deeper\n    last\n", "first\n\n  deeper\nlast"},
      {"blanks after the header, a tab as indent", "|  \t\n\tTabbed\n", "Tabbed"},
      {"a cut inside a wide space",
       "|\n  a\n \xE3\x80\x80"
       "b\n",
       "a\nb"},
      {"strip chomping", "|-\n  old\n  body\n", "old\nbody"},
      {"keep chomping, trimmed at the end", "|+\n  kept\n", "kept"},
      {"indentation digit", "|2\n    deeper\n  base\n", "  deeper\nbase"},
      {"digit and sign", "|-1\n  two\n three\n", " two\nthree"},
      {"folded", ">\n  one\n  line\n\n  next\n    kept as is\n  end\n", "one line\nnext\n  kept as is\nend"},
      {"comment after the header", "| # about us\n  text\n", "text"},
      {"CRLF lines", "|\r\n  one\r\n  two\r\n", "one\ntwo"},
      {"no final line feed", "|\n  only line", "only line"},
      // Breaks to YAML 1.1 but not to the file's lines, and a control character, stand in while
      // libyaml reads.
      {"lone CR, NEL, LS, PS and ESC", "|\n  lone\rreturn \xC2\x85nel \xE2\x80\xA8ls \xE2\x80\xA9ps \x1B[1m\n",
       "lone\rreturn \xC2\x85nel \xE2\x80\xA8ls \xE2\x80\xA9ps \x1B[1m"},
      // Quotes.
      {"double quotes", "\"quoted value\"\n", "quoted value"},
      {"single quotes", "'single'\n", "single"},
      {"quotes of the other kind inside", "\"It's \\\"quoted\\\"\"\n", "It's \"quoted\""},
      {"doubled single quote, comment after", "'It''s here'  # note\n", "It's here"},
      {"double-quoted escapes", "\"tab\\there \\u00E9 \\\\ \\x41\\q\"\n", "tab\there \xC3\xA9 \\ A\\q"},
      {"over lines, an escaped break", "\"one\n  two\\\n  three\n\n  four\"\n", "one twothree\nfour"},
      // Plain values.
      {"on the key's line alone, as it stands", "plain text  \n", "plain text  "},
      {"an apostrophe", "It's fine\n", "It's fine"},
      {"empty", "", ""},
      {"empty, up to its line feed", "\n", ""},
      {"over lines, folded", "first\n  second\n\n  third\n", "first second\nthird"},
      {"on the next line", "\n  on its own\n  line\n", "on its own line"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.value), c.read) << c.name;
}

// The slips libyaml stops at are read the way they were meant.
TEST(YamlScalar, RepairsTheSlipsInQuotes) {
  struct Case {
    const char* name;
    std::string value;
    std::string read;
  };
  const Case cases[] = {
      {"unknown escapes and bad code points stay as written", "\"\\x4g \\uD800 \\' \\U00110000\"\n",
       "\\x4g \\uD800 \\' \\U00110000"},
      {"a backslash at the very end", "\"a\\q\\", "a\\q\\"},
      {"single quote never closed", "'open\n", "open"},
      {"double quote never closed, over lines", "\"open\n  more\n", "open more"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.value), c.read) << c.name;
}

// What libyaml does not read as text is shown as written: its lines without their indentation.
TEST(YamlScalar, AValueThatIsNotTextIsShownAsWritten) {
  struct Case {
    const char* name;
    std::string value;
    std::string read;
  };
  const Case cases[] = {
      {"a mapping", "\n  a: 1\n  b: 2\n", "a: 1\nb: 2"},
      {"a list", "\n  - one\n  - two\n", "- one\n- two"},
      {"an alias", "\n  *other\n", "*other"},
      {"a flow list over lines, the key's line first", "[a,\n  b]  \n", "[a,\nb]"},
      // A private-use character of the stand-ins' own could not be told apart from one; the
      // block's header is part of what was written.
      {"a stand-in character of its own", "|\n  \xF3\xB0\x80\x80 kept\n    deeper\n",
       "|\n\xF3\xB0\x80\x80 kept\n  deeper"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.value), c.read) << c.name;
}

TEST(YamlScalar, WhichLinesOpenABlock) {
  for (const char* line : {"|", ">", "|-", ">+", "|2", "|2-", "|-2", ">+9", "| # note", "|\t", "|\r", "|- #c\r"})
    EXPECT_TRUE(opens_block(line)) << line;
  for (const char* line : {"", "|x", "|0", "|10", "||", "|#c", "'|'", "\"|\"", " |", "|2-3", "text |"})
    EXPECT_FALSE(opens_block(line)) << line;
}

}  // namespace
}  // namespace veltrix::commands::project::yaml_scalar
