#include "templates/text_case.h"

#include <unicode/ucasemap.h>

#include <memory>

#include "util/text.h"

namespace veltrix::templates {

namespace {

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

}  // namespace

std::string upper_first(std::string_view name) {
  if (name.empty()) return "";
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c < 0x80) {
    std::string out(name);
    if (c >= 'a' && c <= 'z') out[0] = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  if (!text::is_valid_utf8(name)) return std::string(name);
  size_t i = 0;
  text::decode_utf8(name, i);
  UCaseMap* map = root_case_map();
  if (!map) return std::string(name);
  // One character upper-cases to at most three.
  std::string upper(16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucasemap_utf8ToUpper(map, upper.data(), static_cast<int32_t>(upper.size()), name.data(),
                                   static_cast<int32_t>(i), &err);
  if (U_FAILURE(err)) return std::string(name);
  upper.resize(static_cast<size_t>(n));
  upper += name.substr(i);
  return upper;
}

}  // namespace veltrix::templates
