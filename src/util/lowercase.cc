#include "util/lowercase.h"

#include <unicode/ucasemap.h>

#include <memory>

#include "util/text.h"

namespace veltrix::text {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root locale: the mapping must not depend on the user's (a Turkish one would give "İ" for "i").
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &err));
  }();
  return map.get();
}

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// The mapped text, or `s` itself when ICU fails.
std::string map_case(std::string_view s, CaseMapping mapping) {
  UCaseMap* map = root_case_map();
  if (!map) return std::string(s);
  // Case mapping rarely grows a text; one retry with the exact size covers the rest.
  std::string out(s.size() + s.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        mapping(map, out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(err)) return std::string(s);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(s);
}

}  // namespace

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  return map_case(s, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return out;
  }
  return map_case(s, ucasemap_utf8ToUpper);
}

std::vector<size_t> lines_containing(std::string_view text, std::string_view lowered_needle, bool first_only) {
  std::vector<size_t> out;
  if (lowered_needle.empty()) {
    size_t n = lines(text).size();
    for (size_t i = 0; i < n && !(first_only && i > 0); ++i) out.push_back(i);
    return out;
  }
  if (lowered_needle.find('\n') != std::string_view::npos) return out;
  // Lower-casing maps character by character and never touches line feeds (nor is final sigma's
  // context carried across one), so the whole text can be lowered once and its line feeds still
  // mark the same lines.
  std::string lowered = to_lower(text);
  std::string_view low = lowered;
  size_t line_index = 0;
  size_t counted_to = 0;  // line feeds before this offset are counted in line_index
  size_t from = 0;
  while (from < low.size()) {
    size_t pos = low.find(lowered_needle, from);
    if (pos == std::string_view::npos) break;
    size_t line_start = low.rfind('\n', pos);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t nl = low.find('\n', pos);
    size_t line_end = nl == std::string_view::npos ? low.size() : nl;
    size_t content_end = line_end;
    if (nl != std::string_view::npos && content_end > line_start && low[content_end - 1] == '\r') --content_end;
    for (size_t k = counted_to; k < line_start; ++k)
      if (low[k] == '\n') ++line_index;
    counted_to = line_start;
    if (pos + lowered_needle.size() <= content_end) {
      out.push_back(line_index);
      if (first_only) break;
    }
    // One hit per line, and a match crossing the line's end rules out the rest of the line.
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

}  // namespace veltrix::text
