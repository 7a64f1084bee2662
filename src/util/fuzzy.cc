#include "util/fuzzy.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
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
  if ((prev == Class::lower && cur == Class::upper) || (prev != Class::digit && cur == Class::digit))
    return kBonusCamel;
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

Matcher::Matcher(std::string_view pattern_text) {
  for (size_t i = 0; i < pattern_text.size();) pattern_.push_back(text::decode_utf8(pattern_text, i));
  case_sensitive_ = std::any_of(pattern_.begin(), pattern_.end(), is_upper);
  if (!case_sensitive_)
    for (char32_t& c : pattern_) c = lower(c);
  for (char32_t b = 0; b < 128; ++b) ascii_[b] = {static_cast<uint8_t>(class_of(b)), case_sensitive_ ? b : lower(b), 0};
  for (size_t k = 0; k < pattern_.size(); ++k) {
    if (pattern_[k] >= 0x80) ascii_pattern_ = false;
    if (k >= 64) continue;
    for (char32_t b = 0; b < 128; ++b)
      if (ascii_[b].norm == pattern_[k]) ascii_[b].positions |= uint64_t{1} << k;
  }
}

std::optional<int64_t> score(std::string_view text, std::string_view pattern) { return Matcher(pattern).score(text); }

std::optional<int64_t> Matcher::score(std::string_view text) const {
  const std::vector<char32_t>& pattern = pattern_;
  const size_t m = pattern.size();
  if (m == 0) return 0;
  const bool case_sensitive = case_sensitive_;
  const auto& ascii = ascii_;
  const bool ascii_pattern = ascii_pattern_;
  const bool long_pattern = m > 64;
  auto norm = [&](char32_t c) { return c < 0x80 ? ascii[c].norm : case_sensitive ? c : lower(c); };

  // Subsequence pass, up to the first complete match: where the earliest match starts. No
  // alignment starts before it; the programme then runs to the text's end, where characters past
  // the last occurrence of the final pattern character change nothing that is kept.
  size_t start = 0, j = 0;
  for (size_t i = 0; i < text.size() && j < m;) {
    size_t at = i;
    unsigned char byte = static_cast<unsigned char>(text[i]);
    char32_t c = byte < 0x80 ? (++i, ascii[byte].norm) : norm(text::decode_utf8(text, i));
    if (c == pattern[j]) {
      if (j == 0) start = at;
      ++j;
    }
  }
  if (j < m) return std::nullopt;

  // The programme over text characters (pos counts them) for each pattern position k: its latest
  // match (score, position and the bonus that opened the run ending there), and the best earlier
  // match folded into one key. A gap of g characters after a match costs kGapStart plus
  // kGapExtension for each further character, linear in the position, so every earlier match of k
  // can be compared through score - position * kGapExtension and only the best needs keeping.
  // Work per character is then the pattern positions that hold it, not the whole pattern.
  constexpr int64_t kAbsent = std::numeric_limits<int64_t>::min() / 4;
  std::vector<int64_t> last_score(m, kAbsent), last_pos(m, -2), earlier_key(m, kAbsent);
  std::vector<int32_t> last_run(m, 0);
  int64_t best = kAbsent;
  auto gap_key = [](int64_t score, int64_t pos) { return score - pos * kGapExtension; };

  auto step = [&](size_t k, int64_t pos, int32_t b) __attribute__((always_inline)) {
    int64_t new_score = kAbsent;
    int32_t new_run = 0;
    if (k == 0) {
      new_score = kMatch + b * kFirstCharMultiplier;
      new_run = b;
    } else {
      // Matches of k - 1 at least two characters back reach here over a gap.
      int64_t key = earlier_key[k - 1];
      if (last_score[k - 1] != kAbsent && last_pos[k - 1] <= pos - 2)
        key = std::max(key, gap_key(last_score[k - 1], last_pos[k - 1]));
      if (key != kAbsent) {
        new_score = key + kGapStart + (pos - 2) * kGapExtension + kMatch + b;
        new_run = b;
      }
      if (last_score[k - 1] != kAbsent && last_pos[k - 1] == pos - 1) {
        // A run keeps the bonus of its first character unless a stronger word start begins a new
        // run here.
        int32_t run = last_run[k - 1];
        int32_t add = b;
        int32_t next_run = run;
        if (b >= kBonusBoundary && b > run) next_run = b;
        else add = std::max({b, run, kBonusConsecutive});
        int64_t s = last_score[k - 1] + kMatch + add;
        if (s >= new_score) {
          new_score = s;
          new_run = next_run;
        }
      }
    }
    if (new_score == kAbsent) return;
    if (last_score[k] != kAbsent) earlier_key[k] = std::max(earlier_key[k], gap_key(last_score[k], last_pos[k]));
    last_score[k] = new_score;
    last_pos[k] = pos;
    last_run[k] = new_run;
    if (k == m - 1) best = std::max(best, new_score);
  };

  Class prev_class = start == 0 ? Class::non_word : class_of(previous_char(text, start));
  int64_t pos = 0;
  for (size_t i = start; i < text.size(); ++pos) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    Class cls;
    char32_t c;
    uint64_t positions = 0;
    if (byte < 0x80) {
      ++i;
      const auto& info = ascii[byte];
      cls = static_cast<Class>(info.cls);
      c = info.norm;
      positions = info.positions;
      if (!positions && !long_pattern) {
        prev_class = cls;
        continue;
      }
    } else {
      char32_t raw = text::decode_utf8(text, i);
      cls = class_of(raw);
      c = norm(raw);
      if (ascii_pattern) {
        prev_class = cls;
        continue;
      }
    }
    int32_t b = bonus(prev_class, cls);
    prev_class = cls;
    // Highest position first, so that each reads the state of the one before it as it stood
    // before this character.
    if (long_pattern || c >= 0x80) {
      for (size_t k = m; k-- > 0;)
        if (pattern[k] == c) step(k, pos, b);
    } else {
      while (positions) {
        size_t k = 63 - static_cast<size_t>(__builtin_clzll(positions));
        positions &= ~(uint64_t{1} << k);
        step(k, pos, b);
      }
    }
  }
  return best == kAbsent ? std::optional<int64_t>() : std::optional<int64_t>(best);
}

}  // namespace veltrix::fuzzy
