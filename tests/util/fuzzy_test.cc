#include "util/fuzzy.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::fuzzy {
namespace {

TEST(Fuzzy, NoScoreUnlessThePatternIsASubsequence) {
  EXPECT_FALSE(score("authentication", "xyz"));
  EXPECT_FALSE(score("auth", "htua"));                 // order matters
  EXPECT_FALSE(score("auth", "authh"));
  EXPECT_FALSE(score("Auth flow", "Authflow "));       // spaces are pattern characters
  EXPECT_FALSE(score("", "a"));
  EXPECT_TRUE(score("a u t h", "auth"));
  EXPECT_EQ(score("anything", ""), 0);
}

TEST(Fuzzy, SmartCase) {
  EXPECT_TRUE(score("AUTH flow", "auth"));             // lower-case pattern ignores case
  EXPECT_FALSE(score("auth flow", "Auth"));            // an upper-case letter makes it exact
  EXPECT_TRUE(score("Auth flow", "Auth"));
  EXPECT_TRUE(score("\xC3\x84rger", "\xC3\xA4r"));     // beyond ASCII too
  EXPECT_FALSE(score("\xC3\xA4rger", "\xC3\x84r"));
}

// Each row: the pattern scores higher against the first text than against the second.
TEST(Fuzzy, RankingTable) {
  struct Case {
    const char* pattern;
    const char* better;
    const char* worse;
  };
  const Case cases[] = {
      {"auth", "auth", "a_u_t_h"},                                // consecutive beats scattered
      {"auth", "the auth flow", "oauthz"},                        // word start beats mid-word
      {"spec", "delta spec", "despecify"},
      {"fb", "foo_bar", "foobar"},                                // both at word starts
      {"fb", "fooBar", "foobar"},                                 // camel-case step is a word start
      {"ab", "ab", "a-------b"},                                  // short gap beats long gap
      {"ab", "a-b", "a--------------b"},
      {"v1", "v1.0", "version 1"},
      {"add", "add-auth", "a_d_d"},
      {"auth", "xx auth xx", "xa-u-t-h"},
  };
  for (const auto& c : cases) {
    auto good = score(c.better, c.pattern), bad = score(c.worse, c.pattern);
    ASSERT_TRUE(good && bad) << c.pattern;
    EXPECT_GT(*good, *bad) << c.pattern << ": " << c.better << " vs " << c.worse;
  }
}

TEST(Fuzzy, TheBestAlignmentIsFoundNotTheFirst) {
  // Greedy matching would take the scattered letters at the front; the run at the end is better.
  auto late_run = score("a-x-u-x-t-x-h auth", "auth");
  auto only_scattered = score("a-x-u-x-t-x-h", "auth");
  ASSERT_TRUE(late_run && only_scattered);
  EXPECT_GT(*late_run, *only_scattered);
  EXPECT_EQ(*late_run, *score("auth", "auth"));
}

TEST(Fuzzy, LongTextsScoreWithoutTrouble) {
  std::string text(200000, 'x');
  text += " delta spec";
  auto s = score(text, "delta spec");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, *score("delta spec", "delta spec"));
}

}  // namespace
}  // namespace veltrix::fuzzy
