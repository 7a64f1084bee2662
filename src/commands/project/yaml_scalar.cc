#include "commands/project/yaml_scalar.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "util/regex.h"
#include "util/text.h"

namespace veltrix::commands::project::yaml_scalar {

namespace {

// A block scalar header, matched against the rest of the key's line: literal or folded, an
// indentation digit and a chomping sign in either order, an optional comment, and the carriage
// return of a CRLF line.
const regex::Regex& block_header() {
  static const regex::Regex r =
      regex::Regex::fixed("\\A([|>])(?:([1-9])[-+]?|[-+]([1-9])?)?(?:[ \\t]+(?:#.*)?)?\\r?\\z");
  return r;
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

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The file's lines end at line feeds only, and any character may stand in a value. libyaml
// (YAML 1.1) also breaks lines at a lone carriage return, NEL, LS and PS, and refuses control
// characters, so while it reads, each of those stands in as a private-use character of plane 15.
constexpr char32_t kStandInBase = 0xF0000;
constexpr char32_t kStandInLast = 0xF0102;
std::optional<char32_t> stand_in_for(char32_t c, bool before_line_feed) {
  if (c == '\r') return before_line_feed ? std::nullopt : std::optional<char32_t>(kStandInBase + c);
  if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) return kStandInBase + c;
  if (c == 0x2028 || c == 0x2029) return kStandInBase + 0x100 + (c - 0x2028);
  if (c == 0xFFFE || c == 0xFFFF) return kStandInBase + 0x100 + 2 + (c - 0xFFFE);
  return std::nullopt;
}
char32_t from_stand_in(char32_t s) {
  char32_t k = s - kStandInBase;
  if (k < 0x100) return k;
  return k < 0x102 ? 0x2028 + (k - 0x100) : 0xFFFE + (k - 0x102);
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

// Nothing when the text holds a stand-in character of its own (it could not be told apart).
// A carriage return before a line feed ends a line, unless the text is one line's content.
std::optional<std::string> with_stand_ins(std::string_view s, bool one_line = false) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = text::decode_utf8(s, i);
    if (c >= kStandInBase && c <= kStandInLast) return std::nullopt;
    if (auto r = stand_in_for(c, !one_line && i < s.size() && s[i] == '\n')) append_utf8(out, *r);
    else out.append(s.substr(start, i - start));
  }
  return out;
}
std::string without_stand_ins(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = text::decode_utf8(s, i);
    if (c >= kStandInBase && c <= kStandInLast) append_utf8(out, from_stand_in(c));
    else out.append(s.substr(start, i - start));
  }
  return out;
}

// What libyaml made of a one-entry document: the entry's value when it is a scalar, else why not.
struct YamlValue {
  std::optional<std::string> scalar;
  std::string problem;    // libyaml's words when it stopped on an error
  size_t problem_at = 0;  // there, as a byte offset into the document
};

// libyaml counts its marks in characters.
size_t byte_offset(std::string_view s, size_t characters) {
  size_t i = 0;
  for (size_t n = 0; n < characters && i < s.size(); ++n) (void)text::decode_utf8(s, i);
  return i;
}

// The first value event decides: whatever follows it in the document is not read.
YamlValue yaml_value(std::string_view document) {
  YamlValue out;
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) {
    out.problem = "out of memory";
    return out;
  }
  yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(document.data()), document.size());
  int scalars = 0;
  bool done = false;
  while (!done) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      out.problem = parser.problem ? parser.problem : "not YAML";
      out.problem_at = byte_offset(document, parser.problem_mark.index);
      break;
    }
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        if (++scalars == 2) {  // the first is the key
          out.scalar = without_stand_ins(
              std::string_view(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length));
          done = true;
        }
        break;
      case YAML_MAPPING_START_EVENT:
        if (scalars == 1) out.problem = "not a text", done = true;
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_ALIAS_EVENT:
      case YAML_STREAM_END_EVENT:
        out.problem = "not a text";
        done = true;
        break;
      default: break;
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return out;
}

// A value that libyaml does not read as text is shown as it is written: its lines without
// their indentation, so that it can be seen and written over.
std::string as_written(std::string_view value, std::string_view body) {
  std::vector<std::string> lines;
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  if (!trim_blanks_end(value).empty()) lines.emplace_back(trim_blanks_end(value));
  for (auto& line : dedent(body, std::nullopt)) lines.push_back(std::move(line));
  return std::string(text::trim(joined(lines)));
}

// A block scalar. Its lines are cut and dedented the way the entry is found (at line feeds,
// by the smallest leading white space, tabs and wide spaces included), then libyaml reads them
// re-indented by two spaces, with the header's style, for its joining and folding.
std::optional<std::string> block_value(std::string_view header, std::string_view body) {
  auto h = block_header().first_match(header);
  std::optional<size_t> indent;
  for (size_t g : {2, 3})
    if (auto d = h->group(g); d && !d->empty()) indent = static_cast<size_t>((*d)[0] - '0');
  std::string document = "context: ";
  document += (*h->group(1))[0];
  document += "2\n";
  for (const auto& line : dedent(body, indent)) {
    auto stood_in = with_stand_ins(line, true);
    if (!stood_in) return std::nullopt;
    document += (line.empty() ? "" : "  ") + *stood_in + '\n';
  }
  auto v = yaml_value(document);
  if (!v.scalar) return std::nullopt;
  return std::string(text::trim_end(*v.scalar));
}

// Whether the escape at `at` (a backslash inside a double-quoted scalar) is one libyaml reads,
// and how many bytes it spans; 0 for one it refuses.
size_t known_escape(std::string_view doc, size_t at) {
  if (at + 1 >= doc.size()) return 0;
  unsigned char c = static_cast<unsigned char>(doc[at + 1]);
  // An escaped line break: the break itself is read on.
  if (c == '\n' || c == '\r') return 1;
  std::string_view rest = doc.substr(at + 1);
  if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 1;
  static constexpr std::string_view kSingle = "0abt\tnvfre \"/\\N_LP";
  if (kSingle.find(static_cast<char>(c)) != std::string_view::npos) return 2;
  size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
  if (digits == 0 || at + 2 + digits > doc.size()) return 0;
  uint32_t value = 0;
  for (size_t k = 0; k < digits; ++k) {
    char h = doc[at + 2 + k];
    int d = h >= '0' && h <= '9'   ? h - '0'
            : h >= 'a' && h <= 'f' ? h - 'a' + 10
            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                   : -1;
    if (d < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  return 2 + digits;
}

// Doubles, in one pass, every backslash of the double-quoted scalar starting at `open` that
// begins an escape libyaml refuses, so that it stays as written.
void keep_unknown_escapes(std::string& doc, size_t open) {
  std::string out;
  out.reserve(doc.size() + doc.size() / 8);
  out.append(doc, 0, open + 1);
  size_t i = open + 1;
  while (i < doc.size()) {
    char c = doc[i];
    if (c == '"') break;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    size_t n = known_escape(doc, i);
    if (n == 0) {
      out += "\\\\";
      ++i;
    } else {
      out.append(doc, i, n);
      i += n;
    }
  }
  out.append(doc, i, std::string::npos);
  doc = std::move(out);
}

// A quoted value from its opening quote to the end of its entry. Two slips are read the way
// they were meant: an escape YAML does not know (or a bad code point) stays as written, and a
// value without its closing quote runs to the end of the entry.
std::optional<std::string> quoted_value(std::string_view raw) {
  auto stood_in = with_stand_ins("context: " + std::string(raw));
  if (!stood_in) return std::nullopt;
  std::string document = std::move(*stood_in);
  // Re-reading the document once per bad escape would take quadratic time; the known ones are
  // kept in one pass, and the rounds below are left with the closing quote.
  constexpr size_t kOpenQuote = std::string_view("context: ").size();
  if (raw[0] == '"' && document.size() > kOpenQuote && document[kOpenQuote] == '"')
    keep_unknown_escapes(document, kOpenQuote);
  bool closed = false;
  // Each round fixes one slip; a document has no more slips than characters.
  for (size_t round = 0; round <= document.size(); ++round) {
    auto v = yaml_value(document);
    if (v.scalar) return std::move(*v.scalar);
    const bool bad_escape = v.problem == "found unknown escape character" ||
                            v.problem == "did not find expected hexdecimal number" ||
                            v.problem == "found invalid Unicode character escape code";
    // libyaml's mark stands at the escape's backslash or a little after it, inside the escape.
    size_t escape = bad_escape ? document.rfind('\\', std::min(v.problem_at, document.size() - 1)) : std::string::npos;
    if (escape != std::string::npos) {
      document.insert(escape, 1, '\\');
    } else if (v.problem == "found unexpected end of stream" && !closed) {
      while (!document.empty() && (document.back() == '\n' || document.back() == '\r')) document.pop_back();
      document += raw[0];
      closed = true;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A plain value over several lines (libyaml folds them); their indentation, which may be tabs
// here, becomes two spaces.
std::optional<std::string> plain_value(std::string_view value, std::string_view body) {
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  std::vector<std::string_view> lines = text::lines(body);
  lines.insert(lines.begin(), trim_blanks_end(value));
  std::string document = "context:";
  for (size_t i = 0; i < lines.size(); ++i) {
    auto stood_in = with_stand_ins(trim_blanks_start(lines[i]), true);
    if (!stood_in) return std::nullopt;
    if (!stood_in->empty()) document += (i ? "  " : " ") + *stood_in;
    document += '\n';
  }
  auto v = yaml_value(document);
  if (!v.scalar) return std::nullopt;
  return std::string(text::trim(*v.scalar));
}

}  // namespace

bool opens_block(std::string_view rest_of_line) { return block_header().is_match(rest_of_line); }

std::string read(std::string_view value) {
  size_t nl = value.find('\n');
  std::string_view line = value.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : value.substr(nl + 1);
  std::optional<std::string> read;
  if (opens_block(line)) {
    read = block_value(line, body);
  } else if (!line.empty() && (line[0] == '"' || line[0] == '\'')) {
    read = quoted_value(value);
  } else if (body.empty()) {
    // A plain value on the key's line alone is the rest of that line as it stands.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
  } else {
    read = plain_value(line, body);
  }
  if (read) return std::move(*read);
  return as_written(line, body);
}

}  // namespace veltrix::commands::project::yaml_scalar
