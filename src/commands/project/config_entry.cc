#include "commands/project/config_entry.h"

#include "commands/project/yaml_scalar.h"
#include "util/regex.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

// A top-level key starts a line. Only spaces and tabs may follow its colon: anything wider would
// run over a line feed and take the next key for the value.
const regex::Regex& context_key() {
  static const regex::Regex r = regex::Regex::fixed("(?m)^context:[ \\t]*");
  return r;
}
const regex::Regex& schema_key() {
  static const regex::Regex r = regex::Regex::fixed("(?m)^schema:[ \\t]*\\S");
  return r;
}

// One top-level entry as byte offsets into the text.
struct Entry {
  size_t begin = 0;       // the key's first byte
  size_t value = 0;       // after the key, its colon and the spaces or tabs after it
  size_t line_end = 0;    // the end of the key's line, before its line feed
  size_t body_begin = 0;  // the start of the next line
  size_t body_end = 0;    // after the last following line that begins with a space or a tab
  size_t blank_end = 0;   // after the empty lines that follow the body
};

bool is_empty_line(std::string_view line) { return line.empty() || line == "\r"; }
bool is_indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The entry continues over lines that begin with a space or a tab and over empty lines between
// them; empty lines after its last indented line are counted apart (an inline value's write
// takes them, a block's does not).
std::optional<Entry> find_entry(std::string_view text, const regex::Regex& key) {
  auto m = key.first_match(text);
  if (!m) return std::nullopt;
  Entry e;
  e.begin = static_cast<size_t>(m->whole().data() - text.data());
  e.value = e.begin + m->whole().size();
  size_t nl = text.find('\n', e.value);
  e.line_end = nl == std::string_view::npos ? text.size() : nl;
  e.body_begin = e.body_end = nl == std::string_view::npos ? text.size() : nl + 1;
  size_t pos = e.body_begin;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    if (is_indented(line)) e.body_end = next;
    else if (!is_empty_line(line)) break;
    pos = next;
  }
  e.blank_end = pos;
  return e;
}

std::string block_entry(std::string_view context) {
  if (text::trim(context).empty()) return "";
  auto lines = text::lines(context);
  // The block's indentation would otherwise be taken from its first line: when the text's first
  // lines begin with white space, the header pins it at two so that they keep it.
  bool pin = false;
  for (auto line : lines) {
    if (text::trim_start(line).size() < line.size()) pin = true;
    if (pin || !text::trim(line).empty()) break;
  }
  std::string entry = pin ? "context: |2\n" : "context: |\n";
  // Blank lines at the end read back as nothing; written, they would stand after the block and
  // be left behind by the next write.
  while (!lines.empty() && text::trim(lines.back()).empty()) lines.pop_back();
  for (auto line : lines) {
    entry += "  ";
    entry += line;
    entry += '\n';
  }
  return entry;
}

// Replaced by offset: nothing in the inserted text ("$", backslashes) means anything.
std::string splice(std::string_view text, size_t begin, size_t end, std::string_view insert) {
  std::string out(text.substr(0, begin));
  out += insert;
  out += text.substr(end);
  return out;
}

}  // namespace

std::optional<std::string> context_in_config(std::string_view config) {
  auto e = find_entry(config, context_key());
  if (!e) return std::nullopt;
  return yaml_scalar::read(config.substr(e->value, e->body_end - e->value));
}

std::optional<std::string> config_with_context(std::string_view config, std::string_view context) {
  const std::string entry = block_entry(context);
  if (auto e = find_entry(config, context_key())) {
    // An inline value's entry also takes the empty lines after it; a block keeps them.
    bool block = yaml_scalar::opens_block(config.substr(e->value, e->line_end - e->value));
    return splice(config, e->begin, block ? e->body_end : e->blank_end, entry);
  }
  if (entry.empty()) return std::nullopt;
  // After the whole schema entry, once it ends with a line feed; else at the top.
  if (auto s = find_entry(config, schema_key()); s && s->body_end > 0 && config[s->body_end - 1] == '\n')
    return splice(config, s->body_end, s->body_end, "\n" + entry);
  return entry + "\n" + std::string(config);
}

}  // namespace veltrix::commands::project
