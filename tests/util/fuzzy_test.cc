#include "util/fuzzy.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "util/text.h"

namespace veltrix::fuzzy {
namespace {

// The plain programme the matcher's sparse one must agree with: every pattern position updated at
// every text character.
namespace reference {

constexpr int64_t kNone = std::numeric_limits<int64_t>::min() / 4;

int char_class(char32_t c) {  // 0 non-word, 1 lower, 2 upper, 3 digit
  if (u_isupper(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c))) return 2;
  if (u_isalpha(static_cast<UChar32>(c))) return 1;
  if (u_isdigit(static_cast<UChar32>(c))) return 3;
  return 0;
}

int bonus(int prev, int cur) {
  if (prev == 0 && cur != 0) return 8;
  if ((prev == 1 && cur == 2) || (prev != 3 && cur == 3)) return 7;
  if (cur == 0) return 8;
  return 0;
}

std::optional<int64_t> score(std::string_view text_utf8, std::string_view pattern_utf8) {
  std::vector<char32_t> text, pattern;
  for (size_t i = 0; i < text_utf8.size();) text.push_back(text::decode_utf8(text_utf8, i));
  for (size_t i = 0; i < pattern_utf8.size();) pattern.push_back(text::decode_utf8(pattern_utf8, i));
  const size_t m = pattern.size();
  if (m == 0) return 0;
  bool exact = std::any_of(pattern.begin(), pattern.end(), [](char32_t c) { return char_class(c) == 2; });
  auto norm = [&](char32_t c) { return exact ? c : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); };
  for (char32_t& c : pattern) c = norm(c);
  std::vector<int64_t> matched(m, kNone), gapped(m, kNone);
  std::vector<int> run(m, 0);
  int64_t best = kNone;
  int prev = 0;
  for (char32_t raw : text) {
    int cls = char_class(raw);
    int b = bonus(prev, cls);
    prev = cls;
    char32_t c = norm(raw);
    for (size_t k = m; k-- > 0;) {
      int64_t g = std::max(matched[k] == kNone ? kNone : matched[k] - 3, gapped[k] == kNone ? kNone : gapped[k] - 1);
      int64_t s = kNone;
      int r = 0;
      if (c == pattern[k]) {
        if (k == 0) {
          s = 16 + 2 * b;
          r = b;
        } else {
          if (gapped[k - 1] != kNone) {
            s = gapped[k - 1] + 16 + b;
            r = b;
          }
          if (matched[k - 1] != kNone) {
            int add = b, next = run[k - 1];
            if (b >= 8 && b > run[k - 1]) next = b;
            else add = std::max({b, run[k - 1], 4});
            if (matched[k - 1] + 16 + add >= s) {
              s = matched[k - 1] + 16 + add;
              r = next;
            }
          }
        }
      }
      matched[k] = s;
      gapped[k] = g;
      run[k] = r;
    }
    if (matched[m - 1] != kNone) best = std::max(best, matched[m - 1]);
  }
  return best == kNone ? std::optional<int64_t>() : std::optional<int64_t>(best);
}

}  // namespace reference

TEST(Fuzzy, AgreesWithThePlainProgramme) {
  // A small alphabet makes repeated letters, runs, word starts and long gaps all common.
  const char* pieces[] = {"a", "b", "A", "B", "1", " ", "-", "_", "\xC3\xA4", "\xC3\x84", "ab", "ba"};
  std::mt19937 rng(1234);
  auto random_text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  int scored = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = random_text(rng() % 40);
    std::string pattern = random_text(1 + rng() % 5);
    auto want = reference::score(text, pattern);
    auto got = score(text, pattern);
    ASSERT_EQ(got.has_value(), want.has_value()) << "'" << text << "' / '" << pattern << "'";
    if (want) {
      ++scored;
      ASSERT_EQ(*got, *want) << "'" << text << "' / '" << pattern << "'";
    }
  }
  EXPECT_GT(scored, 1000);  // the table exercised real alignments, not only misses
  // A pattern longer than the matcher's per-character position masks.
  std::string long_pattern(70, 'a'), long_text = "b" + std::string(80, 'a') + "-" + std::string(75, 'a');
  EXPECT_EQ(score(long_text, long_pattern), reference::score(long_text, long_pattern));
}

TEST(Fuzzy, NoScoreUnlessThePatternIsASubsequence) {
  EXPECT_FALSE(score("authentication", "xyz"));
  EXPECT_FALSE(score("auth", "htua"));  // order matters
  EXPECT_FALSE(score("auth", "authh"));
  EXPECT_FALSE(score("Auth flow", "Authflow "));  // spaces are pattern characters
  EXPECT_FALSE(score("", "a"));
  EXPECT_TRUE(score("a u t h", "auth"));
  EXPECT_EQ(score("anything", ""), 0);
}

TEST(Fuzzy, SmartCase) {
  EXPECT_TRUE(score("AUTH flow", "auth"));   // lower-case pattern ignores case
  EXPECT_FALSE(score("auth flow", "Auth"));  // an upper-case letter makes it exact
  EXPECT_TRUE(score("Auth flow", "Auth"));
  EXPECT_TRUE(score("\xC3\x84rger", "\xC3\xA4r"));  // beyond ASCII too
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
      {"auth", "auth", "a_u_t_h"},                                       // consecutive beats scattered
      {"auth", "the auth flow", "oauthz"},                               // word start beats mid-word
      {"spec", "delta spec", "despecify"}, {"fb", "foo_bar", "foobar"},  // both at word starts
      {"fb", "fooBar", "foobar"},                                        // camel-case step is a word start
      {"ab", "ab", "a-------b"},                                         // short gap beats long gap
      {"ab", "a-b", "a--------------b"},   {"v1", "v1.0", "version 1"},
      {"add", "add-auth", "a_d_d"},        {"auth", "xx auth xx", "xa-u-t-h"},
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
