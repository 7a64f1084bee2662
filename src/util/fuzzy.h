// The fuzzy matcher the search ranks hits with: scores a pattern against a text when every
// pattern character occurs in the text in order, higher for consecutive runs and for matches at
// word starts (after a separator, a lower-to-upper step or a letter-to-digit step). Smart case:
// case is ignored unless the pattern holds an upper-case letter. Spaces are pattern characters.
//
// The score is a dynamic programme over the text that keeps, per pattern position, only its latest
// match and the best earlier one (memory grows with the pattern, never with the text), so each
// text character costs only the pattern positions that hold it. It runs only over the stretch of
// text between the first possible start and the last possible end found by a cheap subsequence
// pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrix::fuzzy {

// Both texts UTF-8. None when the pattern is not a subsequence of the text; an empty pattern
// scores 0.
std::optional<int64_t> score(std::string_view text, std::string_view pattern);

// One pattern prepared for scoring many texts, as a search ranks its hits: the same scores.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern);
  std::optional<int64_t> score(std::string_view text) const;

 private:
  // Per ASCII byte: its character class, its form as compared with the pattern, and the pattern
  // positions holding it (bit k for position k, the first 64 positions).
  struct AsciiInfo {
    uint8_t cls;
    char32_t norm;
    uint64_t positions;
  };
  std::vector<char32_t> pattern_;
  bool case_sensitive_ = false;
  bool ascii_pattern_ = true;
  std::array<AsciiInfo, 128> ascii_{};
};

}  // namespace veltrix::fuzzy
