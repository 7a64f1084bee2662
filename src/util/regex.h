// Regular expressions over UTF-8 text, on PCRE2. One dialect for every module:
//
// - Perl syntax, leftmost-first, greedy repetition, capture groups; Unicode-aware classes (UCP).
// - Lines end at a line feed alone: "." matches anything but "\n", and under "(?m)" "^" and "$"
//   match around every "\n" (also after a final one). Without "(?m)", "$" matches only at the very
//   end of the subject, never before a final line feed.
// - "\s" means exactly the Unicode White_Space property (the set util/text trims) and "\S" its
//   complement. PCRE2's own "\s" also matches U+180E and misses U+0085, so both escapes are
//   rewritten into spelled-out classes before compiling. "\s" may stand inside a bracket class;
//   "\S" inside one is refused at compile time (PCRE2 has no class subtraction to express it).
//
// A Regex is compiled once and is then cheap to copy and safe to use from several threads at
// once. A subject that is not valid UTF-8 never matches (and is left unchanged by replace_first).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace veltrix::regex {

// The groups of one match: index 0 is the whole match, 1.. the capture groups in pattern order.
// A group that took no part in the match is empty. Views point into the subject.
struct Match {
  std::vector<std::optional<std::string_view>> groups;

  std::string_view whole() const { return *groups[0]; }
  // Group i, or nothing when it did not take part (or i is out of range).
  std::optional<std::string_view> group(size_t i) const { return i < groups.size() ? groups[i] : std::nullopt; }
};

class Regex {
 public:
  // Compiles a pattern; the error names PCRE2's reason and the offset in the pattern.
  static Result<Regex> compile(std::string_view pattern);
  // For patterns fixed in the source: aborts with the reason if the pattern does not compile,
  // which the module's tests catch at once.
  static Regex fixed(std::string_view pattern);

  // True when the pattern matches somewhere in the subject.
  bool is_match(std::string_view subject) const;
  // The first (leftmost) match and its groups.
  std::optional<Match> first_match(std::string_view subject) const;
  // The subject with its first match replaced by `replacement`, inserted character for character
  // ("$" and "\" have no meaning in it); the subject unchanged when nothing matches.
  std::string replace_first(std::string_view subject, std::string_view replacement) const;

  // Number of capture groups in the pattern.
  size_t group_count() const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  // Offsets of the first match (2 per group, PCRE2_UNSET for groups that took no part).
  bool match_offsets(std::string_view subject, std::vector<size_t>& offsets) const;

  std::shared_ptr<const Code> code_;
};

// The pattern with "\s" and "\S" spelled out as White_Space classes (exposed for tests); an error
// for "\S" inside a bracket class.
Result<std::string> spell_white_space(std::string_view pattern);

}  // namespace veltrix::regex
