// Fenced code blocks, as the spec engine reads Markdown: a line beginning (after any indentation)
// with three or more backticks or tildes opens one, and the next line of at least as many of the
// same character, with nothing but white space after them, closes it. An opening line that is
// never closed opens nothing (it stays an ordinary line), so one stray fence cannot swallow the
// rest of a spec. Lines of a fenced block are the author's example text: the delta parser, the
// main-spec layout and the trace blocks never take them for headings or boundaries.
//
//   auto lines = text::lines(t);
//   auto fenced = spec::fenced_lines(lines);
//   for (size_t i = 0; i < lines.size(); ++i)
//     if (!fenced[i] && lines[i].starts_with("## ")) ...
#pragma once

#include <string_view>
#include <vector>

namespace veltrix::spec {

// For each line, whether it belongs to a fenced block (its opening and closing lines included).
// Linear in the number of lines.
std::vector<bool> fenced_lines(const std::vector<std::string_view>& lines);

}  // namespace veltrix::spec
