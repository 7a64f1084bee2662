#include "util/fuzzy.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "util/text.h"

namespace veltrix::fuzzy {

namespace {

// The weights of the well-known subsequence matchers' defaults: a match is worth 16, a gap costs
// 3 to open and 1 per further character, word starts earn half a match.
constexpr int32_t kMatch = 16;
constexpr int32_t kGapStart = -3;
constexpr int32_t kGapExtension = -1;
constexpr int32_t kBonusBoundary = kMatch / 2;
constexpr int32_t kBonusNonWord = kMatch / 2;
constexpr int32_t kBonusCamel = kBonusBoundary + kGapExtension;
constexpr int32_t kBonusConsecutive = -(kGapStart + kGapExtension);
constexpr int32_t kFirstCharMultiplier = 2;
constexpr int32_t kNone = std::numeric_limits<int32_t>::min() / 2;

enum class Class { non_word, lower, upper, digit };

Class class_of(char32_t c) {
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') return Class::lower;
    if (c >= 'A' && c <= 'Z') return Class::upper;
    if (c >= '0' && c <= '9') return Class::digit;
    return Class::non_word;
  }
  if (u_isupper(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c))) return Class::upper;
  if (u_isalpha(static_cast<UChar32>(c))) return Class::lower;
  if (u_isdigit(static_cast<UChar32>(c))) return Class::digit;
  return Class::non_word;
}

int32_t bonus(Class prev, Class cur) {
  if (prev == Class::non_word && cur != Class::non_word) return kBonusBoundary;
  if ((prev == Class::lower && cur == Class::upper) || (prev != Class::digit && cur == Class::digit)) return kBonusCamel;
  if (cur == Class::non_word) return kBonusNonWord;
  return 0;
}

char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isupper(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c));
}

// The code point that starts before byte `i` (i > 0).
char32_t previous_char(std::string_view s, size_t i) {
  size_t k = i - 1;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  return text::decode_utf8(s, k);
}

}  // namespace

std::optional<int64_t> score(std::string_view text, std::string_view pattern_text) {
  std::vector<char32_t> pattern;
  for (size_t i = 0; i < pattern_text.size();) pattern.push_back(text::decode_utf8(pattern_text, i));
  const size_t m = pattern.size();
  if (m == 0) return 0;
  bool case_sensitive = std::any_of(pattern.begin(), pattern.end(), is_upper);
  if (!case_sensitive)
    for (char32_t& c : pattern) c = lower(c);
  auto norm = [&](char32_t c) { return case_sensitive ? c : lower(c); };

  // Subsequence pass: where the earliest match starts, and the end of the last occurrence of the
  // final pattern character after a complete match. No alignment lies outside that stretch.
  size_t start = 0, end = 0, j = 0;
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    char32_t c = norm(text::decode_utf8(text, i));
    if (j < m && c == pattern[j]) {
      if (j == 0) start = at;
      ++j;
      if (j == m) end = i;
    } else if (j == m && c == pattern[m - 1]) {
      end = i;
    }
  }
  if (j < m) return std::nullopt;

  // One row per pattern position: the best score with pattern[k] matched at the current text
  // character (matched), the best with pattern[0..k] done and the current character skipped
  // (gapped), and the bonus that opened the consecutive run ending here (run_bonus).
  std::vector<int32_t> matched(m, kNone), gapped(m, kNone), run_bonus(m, 0);
  // Characters that are in no pattern position only lengthen gaps; a run of them is applied at
  // once when the next pattern character comes.
  bool ascii_pattern = std::all_of(pattern.begin(), pattern.end(), [](char32_t c) { return c < 0x80; });
  uint64_t in_pattern[2] = {0, 0};
  for (char32_t c : pattern)
    if (c < 0x80) in_pattern[c >> 6] |= uint64_t{1} << (c & 63);
  auto may_match = [&](char32_t c) {
    if (c < 0x80) return ((in_pattern[c >> 6] >> (c & 63)) & 1) != 0;
    return !ascii_pattern && std::find(pattern.begin(), pattern.end(), c) != pattern.end();
  };
  int32_t skipped = 0;
  int32_t best = kNone;
  Class prev_class = start == 0 ? Class::non_word : class_of(previous_char(text, start));
  for (size_t i = start; i < end;) {
    char32_t raw = text::decode_utf8(text, i);
    Class cls = class_of(raw);
    char32_t c = norm(raw);
    if (!may_match(c)) {
      ++skipped;
      prev_class = cls;
      continue;
    }
    if (skipped) {
      for (size_t k = 0; k < m; ++k) {
        gapped[k] = std::max(matched[k] == kNone ? kNone : matched[k] + kGapStart + (skipped - 1) * kGapExtension,
                             gapped[k] == kNone ? kNone : gapped[k] + skipped * kGapExtension);
        matched[k] = kNone;
      }
      skipped = 0;
    }
    int32_t b = bonus(prev_class, cls);
    prev_class = cls;
    for (size_t k = m; k-- > 0;) {
      int32_t new_gapped = std::max(matched[k] == kNone ? kNone : matched[k] + kGapStart,
                                    gapped[k] == kNone ? kNone : gapped[k] + kGapExtension);
      int32_t new_matched = kNone, new_run = 0;
      if (c == pattern[k]) {
        if (k == 0) {
          new_matched = kMatch + b * kFirstCharMultiplier;
          new_run = b;
        } else {
          if (gapped[k - 1] != kNone) {
            new_matched = gapped[k - 1] + kMatch + b;
            new_run = b;
          }
          if (matched[k - 1] != kNone) {
            // A run keeps the bonus of its first character unless a stronger word start begins a
            // new run here.
            int32_t run = run_bonus[k - 1];
            int32_t step = b;
            int32_t next_run = run;
            if (b >= kBonusBoundary && b > run) next_run = b;
            else step = std::max({b, run, kBonusConsecutive});
            int32_t s = matched[k - 1] + kMatch + step;
            if (s >= new_matched) {
              new_matched = s;
              new_run = next_run;
            }
          }
        }
      }
      matched[k] = new_matched;
      gapped[k] = new_gapped;
      run_bonus[k] = new_run;
    }
    if (matched[m - 1] != kNone) best = std::max(best, matched[m - 1]);
  }
  return best == kNone ? std::optional<int64_t>() : std::optional<int64_t>(best);
}

}  // namespace veltrix::fuzzy
