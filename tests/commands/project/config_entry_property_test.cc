// Generated config.yaml texts and contexts: whatever the file holds, a write followed by a read
// gives the context back, and every other top-level key keeps its lines byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/project/config_entry.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

// A top-level entry as a reader of the file's outline sees it: a line that starts with anything
// but a space or a tab, and the indented or empty lines after it, trailing empty lines left out
// (which of them stay around an entry is layout, not content).
struct Outline {
  bool indented_preamble = false;  // indented lines before the first entry
  std::vector<std::string> entries;
};

bool empty_line(std::string_view l) { return l == "\n" || l == "\r\n" || l == "\r" || l.empty(); }

Outline outline(std::string_view text) {
  Outline o;
  std::vector<std::vector<std::string_view>> raw;  // each entry's lines, line ends included
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, next - pos);
    bool starts = !empty_line(line) && line[0] != ' ' && line[0] != '\t';
    if (starts) raw.push_back({line});
    else if (!raw.empty()) raw.back().push_back(line);
    else if (!empty_line(line)) o.indented_preamble = true;
    pos = next;
  }
  for (auto& lines : raw) {
    while (lines.size() > 1 && empty_line(lines.back())) lines.pop_back();
    std::string e;
    for (auto l : lines) e += l;
    o.entries.push_back(e);
  }
  return o;
}

bool is_context(const std::string& entry) { return entry.rfind("context:", 0) == 0; }

// The entries without the first context entry, which a write replaces or removes.
std::vector<std::string> others(const std::vector<std::string>& entries, std::string* first_context) {
  std::vector<std::string> out;
  bool seen = false;
  for (const auto& e : entries) {
    if (!seen && is_context(e)) {
      seen = true;
      if (first_context) *first_context = e;
    } else {
      out.push_back(e);
    }
  }
  return out;
}

std::string joined_lines(std::string_view s) {
  std::string joined;
  auto lines = text::lines(s);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// What a read gives back for a written text: its lines without trailing white space. The write
// drops a carriage return before each line feed and the read drops one more, so a line that
// ended in two of them loses both.
std::string expected_context(std::string_view context) {
  return std::string(text::trim_end(joined_lines(joined_lines(context))));
}

std::string pick(std::mt19937& rng, const std::vector<std::string>& pieces, size_t max_count) {
  std::uniform_int_distribution<size_t> count(0, max_count), which(0, pieces.size() - 1);
  std::string s;
  for (size_t n = count(rng); n > 0; --n) s += pieces[which(rng)];
  return s;
}

TEST(ConfigContextProperty, WriteThenReadOnGeneratedFiles) {
  const std::vector<std::string> file_pieces = {
      "schema: spec-driven\n",
      "schema:\n",
      "schema: s",
      "rules:\n",
      "context: |\n",
      "context: |-\n",
      "context: >+2 # c\n",
      "context: |\r\n",
      "context:\n",
      "context:",
      "context: plain It's\n",
      "context: 'a''b'\n",
      "context: \"q \\\" \\u00e9\"\n",
      "context: \"open\n",
      "context: 'open\n",
      "context: |x\n",
      "context:x\n",
      "# comment\n",
      "# context: |\n",
      "key: value\r\n",
      "contexts: no\n",
      "x: $1 \\\\\n",
      "---\n",
      "\n",
      "\n",
      "\r\n",
      "\r",
      "  line\n",
      "    deeper\n",
      "\tTab\n",
      "  \n",
      " \xE3\x80\x80wide\n",
      "  - item\n",
      "  # c\n",
      "  end\"\n",
      "  trailing",
      "  '\n",
  };
  const std::vector<std::string> context_pieces = {
      "a",  "b c", "\n", "\n", "\r\n",       "  ",           "\t",       "$1",  "$&",     "\\", "\\n", "'",
      "\"", "#",   "|",  ">",  "context: x", "\xE3\x80\x80", "\xC3\xA9", "---", "- item", ": ", "\r",
  };
  std::mt19937 rng(3105);
  int checked = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string config = pick(rng, file_pieces, 12);
    // A file that opens with indented lines has no top-level place to put a new entry first.
    if (outline(config).indented_preamble) config = "a: 0\n" + config;
    const std::string context = pick(rng, context_pieces, 8);
    const bool blank = text::trim(context).empty();
    SCOPED_TRACE("config: [" + config + "] context: [" + context + "]");

    auto next = config_with_context(config, context);
    const std::string after = next ? *next : config;
    std::string old_entry, new_entry;
    auto before_others = others(outline(config).entries, &old_entry);
    auto after_others = others(outline(after).entries, blank ? nullptr : &new_entry);
    if (blank) after_others = outline(after).entries;
    ASSERT_EQ(after_others, before_others);
    if (blank) {
      ASSERT_EQ(next.has_value(), !old_entry.empty());
      continue;
    }
    ASSERT_TRUE(next.has_value());
    ASSERT_EQ(context_in_config(after), expected_context(context));
    ASSERT_EQ(new_entry.rfind("context: |", 0), 0u) << new_entry;
    // Writing the same text again changes nothing.
    ASSERT_EQ(config_with_context(after, context), after);
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

}  // namespace
}  // namespace veltrix::commands::project
