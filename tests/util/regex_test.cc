/*
 * Tests the Regex wrapper over PCRE2: \s and \S mean Unicode White_Space, while other escapes,
 * quoted text and classes pass through unchanged; the line feed is the only newline; groups may be
 * unset; replace_first inserts its replacement literally; invalid UTF-8 never matches; and
 * compiled patterns are shared across threads. Regex::fixed builds patterns the test knows to be
 * valid, and Regex::compile is used where success or the error text is checked.
 */
#include "util/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace veltrix::regex {
namespace {

TEST(Regex, WhiteSpaceEscapesMeanTheWhiteSpaceProperty) {
  // With ^ and $, each of these patterns matches exactly one character, so a multi-byte subject
  // must count as a single character.
  auto ws = Regex::fixed("^\\s$");
  auto non_ws = Regex::fixed("^\\S$");
  // \s inside a class must expand as well, with x still a member.
  auto in_class = Regex::fixed("^[x\\s]$");
  const char* white[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0",
                         "\u1680", "\u2000", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (const char* s : white) {
    EXPECT_TRUE(ws.is_match(s)) << s;
    EXPECT_FALSE(non_ws.is_match(s)) << s;
    EXPECT_TRUE(in_class.is_match(s)) << s;
  }
  // Not White_Space, though PCRE2's own \s takes U+180E.
  const char* other[] = {"\u180E", "\u200B", "\uFEFF", "a", "\u00B7", "\x1F"};
  for (const char* s : other) {
    EXPECT_FALSE(ws.is_match(s)) << s;
    EXPECT_TRUE(non_ws.is_match(s)) << s;
    EXPECT_FALSE(in_class.is_match(s)) << s;
  }
  EXPECT_TRUE(in_class.is_match("x"));
}

TEST(Regex, SpellingLeavesOtherEscapesAndClassesAlone) {
  struct Case {
    std::string pattern, subject;
    bool matches;
  };
  // Each case puts "\s" text, "]" or a negated class where a careless rewrite of \s could change
  // its meaning.
  const Case cases[] = {
      {"^a\\\\s$", "a\\s", true},    // an escaped backslash, then a literal s
      {"^\\Q\\s\\E$", "\\s", true},  // quoted text stays literal
      {"^[]s]+$", "]s]", true},      // "]" first in a class is a member
      {"^[^]\\s]$", "a", true},
      {"^[^]\\s]$", " ", false},
      {"^[[:alpha:]\\s]+$", "ab c", true},
      {"^\\x{41}\\d$", "A7", true},
      {"^\\p{Han}+$", "中文", true},
      {"^\\w+$", "héllo", true},  // Unicode-aware word class
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error();
    EXPECT_EQ(re->is_match(c.subject), c.matches) << c.pattern << " on " << c.subject;
  }
  // \S inside a class is rejected at compile time, although \s in a class is accepted.
  EXPECT_FALSE(Regex::compile("[\\S]").ok());
  auto bad = Regex::compile("(a");
  ASSERT_FALSE(bad.ok());
  // The compile error reports the position of the fault.
  EXPECT_NE(bad.error().find("at offset"), std::string::npos) << bad.error();
}

TEST(Regex, LineFeedIsTheOnlyNewline) {
  // "." takes a carriage return and other line separators, but not a line feed.
  EXPECT_TRUE(Regex::fixed("^a.b$").is_match("a\rb"));
  EXPECT_TRUE(Regex::fixed("^a.b$").is_match("a\u2028b"));
  EXPECT_FALSE(Regex::fixed("^a.b$").is_match("a\nb"));
  // Without (?m), "$" is the very end: a final line feed does not satisfy it.
  EXPECT_FALSE(Regex::fixed("^abc$").is_match("abc\n"));
  EXPECT_TRUE(Regex::fixed("(?m)^abc$").is_match("x\nabc\ny"));
  // The carriage return before the line feed stays part of the line, so "$" cannot match after
  // "abc".
  EXPECT_FALSE(Regex::fixed("(?m)^abc$").is_match("x\nabc\r\ny"));
  // (?m)^ matches after a final line feed too.
  const std::string two_lines = "a\n";
  auto m = Regex::fixed("(?m)^$").first_match(two_lines);
  ASSERT_TRUE(m.has_value());
  // At offset 0 the line holds "a", so the first empty line begins at offset 2, the end of the
  // string.
  EXPECT_EQ(m->whole().data() - two_lines.data(), 2);
}

TEST(Regex, FirstMatchGroupsAndUnsetGroups) {
  // In "xxbyy" the first alternative fails; the second takes "b", and (c)? stays unset because a
  // "y" follows.
  auto re = Regex::fixed("(a)|(b)(c)?");
  auto m = re.first_match("xxbyy");
  ASSERT_TRUE(m.has_value());
  // The count is the pattern's capture count, not the number of groups that were set.
  EXPECT_EQ(re.group_count(), 3u);
  EXPECT_EQ(m->whole(), "b");
  EXPECT_FALSE(m->group(1).has_value());
  EXPECT_EQ(m->group(2), "b");
  EXPECT_FALSE(m->group(3).has_value());
  // A group number past the count gives an empty optional, not an error.
  EXPECT_FALSE(m->group(9).has_value());
  // Leftmost first, greedy.
  auto m2 = Regex::fixed("a+|b").first_match("baaa");
  ASSERT_TRUE(m2.has_value());
  EXPECT_EQ(m2->whole(), "b");
  EXPECT_EQ(Regex::fixed("a+").first_match("baaa")->whole(), "aaa");
  EXPECT_FALSE(Regex::fixed("z").first_match("abc").has_value());
}

TEST(Regex, ReplaceFirstInsertsTheReplacementLiterally) {
  auto re = Regex::fixed("(?m)^k: (\\w+)$");
  const std::string subject = "k: one\nk: two\n";
  // None of $1, ${1}, \1, $$ or $0 expands, and only the first line is replaced.
  EXPECT_EQ(re.replace_first(subject, "$1 ${1} \\1 $$ $0"), "$1 ${1} \\1 $$ $0\nk: two\n");
  EXPECT_EQ(re.replace_first("nothing here", "x"), "nothing here");
  // An empty match at the start still inserts the replacement.
  EXPECT_EQ(Regex::fixed("^").replace_first("abc", ">"), ">abc");
}

TEST(Regex, InvalidUtf8NeverMatches) {
  auto re = Regex::fixed("a");
  const std::string bad = "a\xC3";
  EXPECT_FALSE(re.is_match(bad));
  EXPECT_FALSE(re.first_match(bad).has_value());
  EXPECT_EQ(re.replace_first(bad, "b"), bad);
  // A default string_view has a null data pointer and counts as empty: "a" fails to match it and
  // "^$" matches it.
  EXPECT_FALSE(re.is_match(std::string_view()));
  EXPECT_TRUE(Regex::fixed("^$").is_match(std::string_view()));
}

TEST(Regex, UsableFromSeveralThreadsAtOnce) {
  // Patterns with different group counts share each thread's match data.
  auto small = Regex::fixed("(x)");
  // One pattern has 1 group and the other 12, so each thread's shared match data must serve both
  // sizes as they alternate.
  auto large = Regex::fixed("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
  auto work = [&] {
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
      hits += small.first_match("yx").has_value();
      auto m = large.first_match("-abcdefghijkl-");
      hits += m && m->group(12) == "l";
    }
    return hits;
  };
  int a = 0, b = 0;
  std::thread t1([&] { a = work(); });
  std::thread t2([&] { b = work(); });
  t1.join();
  t2.join();
  // Each of the 2000 iterations adds two hits, so a thread that never fails scores 4000.
  EXPECT_EQ(a, 4000);
  EXPECT_EQ(b, 4000);
}

}  // namespace
}  // namespace veltrix::regex
