#include "spec/fence.h"

#include <cstddef>

#include "util/text.h"

namespace veltrix::spec {

namespace {

struct Fence {
  char mark = 0;  // '`' or '~'; 0: the line is no fence line
  std::size_t length = 0;
  bool bare = false;  // nothing but white space after the run: it can close a fence
};

Fence fence_of(std::string_view line) {
  std::string_view t = text::trim_start(line);
  if (t.empty() || (t[0] != '`' && t[0] != '~')) return {};
  std::size_t run = 0;
  while (run < t.size() && t[run] == t[0]) ++run;
  if (run < 3) return {};
  return {t[0], run, text::trim(t.substr(run)).empty()};
}

}  // namespace

std::vector<bool> fenced_lines(const std::vector<std::string_view>& lines) {
  const std::size_t n = lines.size();
  std::vector<Fence> fences(n);
  for (std::size_t i = 0; i < n; ++i) fences[i] = fence_of(lines[i]);
  // The longest closing run of each character at or after each line: an opening line is closed
  // exactly when one at least as long follows it.
  std::vector<std::size_t> longest_backticks(n + 1, 0), longest_tildes(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    longest_backticks[i] = longest_backticks[i + 1];
    longest_tildes[i] = longest_tildes[i + 1];
    if (!fences[i].bare) continue;
    auto& longest = fences[i].mark == '`' ? longest_backticks[i] : longest_tildes[i];
    if (fences[i].length > longest) longest = fences[i].length;
  }
  std::vector<bool> out(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Fence& open = fences[i];
    if (!open.mark) continue;
    const auto& longest = open.mark == '`' ? longest_backticks : longest_tildes;
    if (longest[i + 1] < open.length) continue;  // never closed: an ordinary line
    std::size_t j = i + 1;
    while (!(fences[j].bare && fences[j].mark == open.mark && fences[j].length >= open.length)) ++j;
    for (std::size_t k = i; k <= j; ++k) out[k] = true;
    i = j;
  }
  return out;
}

}  // namespace veltrix::spec
