#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace veltrix::regex {

namespace {

// PCRE2 wants a real pointer even for an empty subject.
PCRE2_SPTR subject_ptr(std::string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data() ? s.data() : ""); }

// The White_Space code points as class members: tab to carriage return, space, NEL, NBSP,
// Ogham space, the typographic spaces, line and paragraph separators, narrow NBSP, medium
// mathematical space and the ideographic space.
constexpr std::string_view kWhiteSpaceMembers =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";

// Match data is per thread and grows to the largest pattern seen, so a match allocates nothing.
struct MatchData {
  pcre2_match_data* data = nullptr;
  uint32_t pairs = 0;
  ~MatchData() { pcre2_match_data_free(data); }
  pcre2_match_data* get(uint32_t need) {
    if (need > pairs) {
      pcre2_match_data_free(data);
      data = pcre2_match_data_create(need, nullptr);
      pairs = need;
    }
    return data;
  }
};

thread_local MatchData tls_match_data;

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  uint32_t captures = 0;
  ~Code() { pcre2_code_free(code); }
};

Result<std::string> spell_white_space(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 64);
  bool in_class = false;
  size_t i = 0;
  // Right after "[" or "[^" a "]" is a literal member, not the end of the class.
  auto open_class = [&] {
    out += p[i++];
    if (i < p.size() && p[i] == '^') out += p[i++];
    if (i < p.size() && p[i] == ']') out += p[i++];
    in_class = true;
  };
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[i + 1];
      if (e == 's') {
        if (in_class) out += kWhiteSpaceMembers;
        else out.append("[").append(kWhiteSpaceMembers).append("]");
        i += 2;
      } else if (e == 'S') {
        if (in_class) return make_error("\\S inside a bracket class is not supported");
        out.append("[^").append(kWhiteSpaceMembers).append("]");
        i += 2;
      } else if (e == 'Q') {
        // Quoted literal text up to \E: copied as it is.
        size_t end = p.find("\\E", i + 2);
        size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
      } else if (e == 'c' && i + 2 < p.size()) {
        // \cX: X is taken literally, even a backslash.
        out.append(p.substr(i, 3));
        i += 3;
      } else {
        out.append(p.substr(i, 2));
        i += 2;
      }
    } else if (!in_class && c == '[') {
      open_class();
    } else if (in_class && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      // A POSIX class such as [:alpha:] inside a bracket class.
      size_t end = p.find(":]", i + 2);
      size_t stop = end == std::string_view::npos ? i + 1 : end + 2;
      out.append(p.substr(i, stop - i));
      i = stop;
    } else if (in_class && c == ']') {
      out += c;
      ++i;
      in_class = false;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

Result<Regex> Regex::compile(std::string_view pattern) {
  auto spelled = spell_white_space(pattern);
  if (!spelled) return make_error(spelled.error());
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(spelled->data()), spelled->size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX, &err, &err_offset, ctx);
  pcre2_compile_context_free(ctx);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return make_error(std::string(reinterpret_cast<const char*>(buf)) + " at offset " + std::to_string(err_offset));
  }
  // The JIT is only a speed-up; without it matching falls back to the interpreter.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto c = std::make_shared<Code>();
  c->code = code;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &c->captures);
  return Regex(std::move(c));
}

Regex Regex::fixed(std::string_view pattern) {
  auto r = compile(pattern);
  if (!r) {
    std::fprintf(stderr, "bad built-in pattern %.*s: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                 r.error().c_str());
    std::abort();
  }
  return std::move(r).value();
}

size_t Regex::group_count() const { return code_->captures; }

bool Regex::match_offsets(std::string_view subject, std::vector<size_t>& offsets) const {
  uint32_t pairs = code_->captures + 1;
  pcre2_match_data* md = tls_match_data.get(pairs);
  int rc = pcre2_match(code_->code, subject_ptr(subject), subject.size(), 0, 0, md, nullptr);
  // No match, invalid UTF-8 in the subject, or a resource limit: all read as "no match".
  if (rc <= 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  offsets.assign(ov, ov + 2 * pairs);
  // Groups past the highest one that took part are not reset by PCRE2.
  for (uint32_t k = static_cast<uint32_t>(rc); k < pairs; ++k) offsets[2 * k] = offsets[2 * k + 1] = PCRE2_UNSET;
  return true;
}

bool Regex::is_match(std::string_view subject) const {
  pcre2_match_data* md = tls_match_data.get(code_->captures + 1);
  return pcre2_match(code_->code, subject_ptr(subject), subject.size(), 0, 0, md, nullptr) > 0;
}

std::optional<Match> Regex::first_match(std::string_view subject) const {
  std::vector<size_t> ov;
  if (!match_offsets(subject, ov)) return std::nullopt;
  Match m;
  m.groups.reserve(ov.size() / 2);
  for (size_t k = 0; k < ov.size(); k += 2) {
    if (ov[k] == PCRE2_UNSET) m.groups.emplace_back(std::nullopt);
    else m.groups.emplace_back(subject.substr(ov[k], ov[k + 1] - ov[k]));
  }
  return m;
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement) const {
  std::vector<size_t> ov;
  if (!match_offsets(subject, ov)) return std::string(subject);
  std::string out;
  out.reserve(subject.size() + replacement.size());
  out.append(subject.substr(0, ov[0])).append(replacement).append(subject.substr(ov[1]));
  return out;
}

}  // namespace veltrix::regex
