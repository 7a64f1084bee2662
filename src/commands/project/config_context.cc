#include "commands/project/config_context.h"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "commands/project/confine.h"
#include "util/fs.h"
#include "util/log.h"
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
// A block scalar header, matched against the rest of the key's line: literal or folded, an
// indentation digit and a chomping sign in either order, an optional comment, and the carriage
// return of a CRLF line.
const regex::Regex& block_header() {
  static const regex::Regex r =
      regex::Regex::fixed("\\A([|>])(?:([1-9])[-+]?|[-+]([1-9])?)?(?:[ \\t]+(?:#.*)?)?\\r?\\z");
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

// Lines cut at every line feed, a carriage return before it dropped; unlike text::lines an
// empty last piece counts (in a quoted value it is a line of its own).
std::vector<std::string_view> all_lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t nl = s.find('\n', pos);
    std::string_view line = s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) return out;
    pos = nl + 1;
  }
}

std::string_view trim_blanks_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}
std::string_view trim_blanks_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

size_t leading_white_space_bytes(std::string_view line) { return line.size() - text::trim_start(line).size(); }

// The block's lines without their indentation: the header's digit when it has one, else the
// smallest leading white space of the lines that are not blank, counted in bytes.
std::vector<std::string> dedent(std::string_view block, std::optional<size_t> fixed_indent) {
  auto lines = text::lines(block);
  std::optional<size_t> indent = fixed_indent;
  if (!indent) {
    for (auto line : lines) {
      if (text::trim(line).empty()) continue;
      size_t n = leading_white_space_bytes(line);
      if (!indent || n < *indent) indent = n;
    }
  }
  size_t cut = indent.value_or(0);
  std::vector<std::string> out;
  for (std::string_view line : lines) {
    // A line shorter than the indent, or one where the indent would end inside a multi-byte
    // white-space character, loses all its leading white space instead.
    bool inside_char = cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80;
    if (line.size() < cut || inside_char) line = text::trim_start(line);
    else line.remove_prefix(cut);
    out.emplace_back(line);
  }
  return out;
}

// Folded block (">"): a line break between two lines of text becomes a space, or as many line
// feeds as there are empty lines between them; breaks next to more-indented lines stay.
std::string fold_block(const std::vector<std::string>& lines) {
  std::string out;
  size_t empties = 0;
  bool started = false;
  bool prev_text = false;
  for (const auto& line : lines) {
    if (line.empty()) {
      ++empties;
      continue;
    }
    bool text_line = line[0] != ' ' && line[0] != '\t';
    if (!started) out.append(empties, '\n');
    else if (prev_text && text_line) out += empties ? std::string(empties, '\n') : std::string(" ");
    else out.append(empties + 1, '\n');
    out += line;
    started = true;
    prev_text = text_line;
    empties = 0;
  }
  return out;
}

std::string block_text(std::string_view body, std::string_view header) {
  auto h = block_header().first_match(header);
  std::optional<size_t> indent;
  for (size_t g : {2, 3})
    if (auto d = h->group(g); d && !d->empty()) indent = static_cast<size_t>((*d)[0] - '0');
  auto lines = dedent(body, indent);
  std::string out;
  if ((*h->group(1))[0] == '>') {
    out = fold_block(lines);
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) out += '\n';
      out += lines[i];
    }
  }
  return std::string(text::trim_end(out));
}

// Flow-scalar folding: one line break is a space, a run of n empty lines is n line feeds.
// `joined[i]` says that line i ended in an escaped line break and so joins the next directly.
std::string fold_flow(const std::vector<std::string>& lines, const std::vector<bool>& joined) {
  std::string out = lines.empty() ? std::string() : lines[0];
  size_t i = 1;
  while (i < lines.size()) {
    if (joined[i - 1]) {
      out += lines[i++];
      continue;
    }
    size_t empties = 0;
    while (i + 1 < lines.size() && lines[i].empty()) ++empties, ++i;
    out += empties ? std::string(empties, '\n') : std::string(" ");
    out += lines[i++];
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// YAML's double-quoted escapes; an unknown escape or a bad code point stays as written.
std::string unescape_double(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char e = s[i + 1];
    const char* simple = nullptr;
    switch (e) {
      case '0': out += '\0'; ++i; continue;
      case 'a': simple = "\a"; break;
      case 'b': simple = "\b"; break;
      case 't': case '\t': simple = "\t"; break;
      case 'n': simple = "\n"; break;
      case 'v': simple = "\v"; break;
      case 'f': simple = "\f"; break;
      case 'r': simple = "\r"; break;
      case 'e': simple = "\x1B"; break;
      case ' ': simple = " "; break;
      case '"': simple = "\""; break;
      case '/': simple = "/"; break;
      case '\\': simple = "\\"; break;
      case 'N': simple = "\u0085"; break;
      case '_': simple = "\u00A0"; break;
      case 'L': simple = "\u2028"; break;
      case 'P': simple = "\u2029"; break;
      default: break;
    }
    if (simple) {
      out += simple;
      ++i;
      continue;
    }
    size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    char32_t code = 0;
    bool good = digits && i + 2 + digits <= s.size();
    for (size_t k = 0; good && k < digits; ++k) {
      char h = s[i + 2 + k];
      int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (v < 0) good = false;
      else code = code * 16 + static_cast<char32_t>(v);
    }
    if (good && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
      append_utf8(out, code);
      i += 1 + digits;
    } else {
      out += '\\';
    }
  }
  return out;
}

// A quoted value from its opening quote to the end of its entry: the text up to the closing
// quote ('' is a quote inside single quotes, a backslash escapes inside double quotes), folded
// over its lines. Without a closing quote the value runs to the end of the entry.
std::string quoted_text(std::string_view raw) {
  const char q = raw[0];
  size_t i = 1;
  size_t close = std::string_view::npos;
  while (i < raw.size()) {
    char c = raw[i];
    if (q == '"' && c == '\\') {
      i += 2;
    } else if (c == q) {
      if (q == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') {
        i += 2;
        continue;
      }
      close = i;
      break;
    } else {
      ++i;
    }
  }
  std::string_view inner = raw.substr(1, std::min(close, raw.size()) - 1);
  if (close == std::string_view::npos && !inner.empty() && inner.back() == '\n') {
    inner.remove_suffix(1);
    if (!inner.empty() && inner.back() == '\r') inner.remove_suffix(1);
  }
  auto raw_lines = all_lines(inner);
  std::vector<std::string> lines;
  std::vector<bool> joined;
  for (size_t k = 0; k < raw_lines.size(); ++k) {
    std::string_view line = raw_lines[k];
    bool last = k + 1 == raw_lines.size();
    if (k) line = trim_blanks_start(line);
    bool escaped_break = false;
    if (!last && q == '"') {
      size_t backslashes = 0;
      while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
      escaped_break = backslashes % 2 == 1;
      if (escaped_break) line.remove_suffix(1);
    }
    if (!last && !escaped_break) line = trim_blanks_end(line);
    if (q == '"') {
      lines.push_back(unescape_double(line));
    } else {
      std::string s;
      for (size_t j = 0; j < line.size(); ++j) {
        s += line[j];
        if (line[j] == '\'' && j + 1 < line.size() && line[j + 1] == '\'') ++j;
      }
      lines.push_back(std::move(s));
    }
    joined.push_back(escaped_break);
  }
  return fold_flow(lines, joined);
}

// A plain value: the rest of the key's line as it stands, or, when indented lines continue it,
// all its lines trimmed and folded.
std::string plain_text(std::string_view value, std::string_view body) {
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  if (body.empty()) return std::string(value);
  std::vector<std::string> lines;
  if (!trim_blanks_end(value).empty()) lines.emplace_back(trim_blanks_end(value));
  for (auto line : text::lines(body)) lines.emplace_back(trim_blanks_end(trim_blanks_start(line)));
  size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return fold_flow(lines, std::vector<bool>(lines.size(), false));
}

std::string block_entry(std::string_view context) {
  if (text::trim(context).empty()) return "";
  auto lines = text::lines(context);
  // The block's indentation would otherwise be taken from its first line: when the text's first
  // lines begin with white space, the header pins it at two so that they keep it.
  bool pin = false;
  for (auto line : lines) {
    if (!line.empty() && leading_white_space_bytes(line) > 0) pin = true;
    if (pin || !text::trim(line).empty()) break;
  }
  std::string entry = pin ? "context: |2\n" : "context: |\n";
  // Blank lines at the end read back as nothing; written, they would stand after the block and
  // be left behind by the next write.
  while (!lines.empty() && text::trim(lines.back()).empty()) lines.pop_back();
  for (auto line : lines) {
    // An empty line stays empty: two spaces would show in every diff and read back the same.
    if (!line.empty()) entry += "  ";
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

std::string config_path(const std::string& project_path) {
  return fs::join(fs::join(project_path, "openspec"), "config.yaml");
}

}  // namespace

std::optional<std::string> context_in_config(std::string_view config) {
  auto e = find_entry(config, context_key());
  if (!e) return std::nullopt;
  std::string_view value = config.substr(e->value, e->line_end - e->value);
  std::string_view body = config.substr(e->body_begin, e->body_end - e->body_begin);
  if (block_header().is_match(value)) return block_text(body, value);
  if (!value.empty() && (value[0] == '"' || value[0] == '\''))
    return quoted_text(config.substr(e->value, e->body_end - e->value));
  return plain_text(value, body);
}

std::optional<std::string> config_with_context(std::string_view config, std::string_view context) {
  const std::string entry = block_entry(context);
  if (auto e = find_entry(config, context_key())) {
    // An inline value's entry also takes the empty lines after it; a block keeps them.
    bool block = block_header().is_match(config.substr(e->value, e->line_end - e->value));
    return splice(config, e->begin, block ? e->body_end : e->blank_end, entry);
  }
  if (entry.empty()) return std::nullopt;
  // After the whole schema entry, once it ends with a line feed; else at the top.
  if (auto s = find_entry(config, schema_key()); s && s->body_end > 0 && config[s->body_end - 1] == '\n')
    return splice(config, s->body_end, s->body_end, "\n" + entry);
  return entry + "\n" + std::string(config);
}

Result<std::string> read_config_context(const std::string& project_path) {
  const std::string config = config_path(project_path);
  if (!fs::exists(config)) return std::string();
  auto content = fs::read_text(config);
  if (!content.ok()) return std::move(content).take_error();
  if (auto context = context_in_config(*content)) return std::move(*context);

  // No entry yet: an older project keeps its context in project.md; move it over.
  const std::string legacy = fs::join(fs::join(project_path, "openspec"), "project.md");
  if (!fs::exists(legacy)) return std::string();
  auto legacy_text = fs::read_text(legacy);
  if (!legacy_text.ok()) return std::string();
  std::string trimmed(text::trim(*legacy_text));
  if (trimmed.empty()) {
    (void)confine::unlink(project_path, legacy);
    return std::string();
  }
  auto stored = write_config_context(project_path, trimmed);
  if (stored.ok()) (void)confine::unlink(project_path, legacy);
  else log::warn("[read_config_context] project.md kept: {}", stored.error());
  return trimmed;
}

Status write_config_context(const std::string& project_path, const std::string& context) {
  const std::string config = config_path(project_path);
  if (!fs::exists(config)) return make_error("config.yaml does not exist");
  auto content = fs::read_text(config);
  if (!content.ok()) return std::move(content).take_error();
  auto next = config_with_context(*content, context);
  if (!next) return ok_status();
  return confine::write(project_path, config, *next);
}

}  // namespace veltrix::commands::project
