#include "commands/project/config_context.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/fs.h"
#include "util/log.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

// PCRE2's \s also takes U+180E, which is not White_Space; these patterns mean White_Space, so
// the class is spelled out.
#define WS "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define S_ "[" WS "]"
#define NS_ "[^" WS "]"

constexpr const char* kReadBlock = "(?m)^context:" S_ "*\\|[ \\t]*\\n((?:[ \\t].*\\n|[ \\t]*\\n)*)";
constexpr const char* kReadInline = "(?m)^context:" S_ "*[\"']?([^\"'\\n]*)[\"']?" S_ "*$";
constexpr const char* kWriteBlock = "(?m)^context:" S_ "*\\|[ \\t]*\\n(?:[ \\t]+.*\\n?)*";
constexpr const char* kWriteInline = "(?m)^context:" S_ "*[\"']?[^\"'\\n]*[\"']?" S_ "*\\n?";
constexpr const char* kSchemaLine = "(?m)^(schema:" S_ "*" NS_ "+.*\\n)";

#undef NS_
#undef S_
#undef WS

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

// One compiled pattern: UTF + UCP, lines ended by the line feed alone, first match only.
class Pattern {
 public:
  explicit Pattern(const char* source) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP, &err, &offset, cc));
    pcre2_compile_context_free(cc);
  }

  // Whole match first, then the groups; nothing when it does not match.
  std::optional<std::vector<Span>> first_match(std::string_view subject) const {
    if (!code_) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), pcre2_match_data_free);
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         md.get(), nullptr);
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    std::vector<Span> spans;
    for (int i = 0; i < rc; ++i) spans.push_back({ov[2 * i], ov[2 * i + 1]});
    return spans;
  }

 private:
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, pcre2_code_free};
};

// Compiled on first use, then shared.
const Pattern& read_block() { static const Pattern p(kReadBlock); return p; }
const Pattern& read_inline() { static const Pattern p(kReadInline); return p; }
const Pattern& write_block() { static const Pattern p(kWriteBlock); return p; }
const Pattern& write_inline() { static const Pattern p(kWriteInline); return p; }
const Pattern& schema_line() { static const Pattern p(kSchemaLine); return p; }

// The first match replaced literally: no "$" or backslash in the replacement means anything.
std::string replace_span(std::string_view text, Span span, std::string_view replacement) {
  std::string out(text.substr(0, span.begin));
  out += replacement;
  out += text.substr(span.end);
  return out;
}

size_t leading_white_space_bytes(std::string_view line) { return line.size() - text::trim_start(line).size(); }

std::string dedent(std::string_view block) {
  auto lines = text::lines(block);
  if (lines.empty()) return "";
  std::optional<size_t> indent;
  for (auto line : lines) {
    if (text::trim(line).empty()) continue;
    size_t n = leading_white_space_bytes(line);
    if (!indent || n < *indent) indent = n;
  }
  size_t cut = indent.value_or(0);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // A line shorter than the indent, or one where the indent would end inside a multi-byte
    // white-space character, loses all its leading white space instead.
    bool inside_char = cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80;
    if (line.size() < cut || inside_char) line = text::trim_start(line);
    else line.remove_prefix(cut);
    if (i) out += '\n';
    out += line;
  }
  return std::string(text::trim_end(out));
}

std::string block_entry(std::string_view context) {
  if (text::trim(context).empty()) return "";
  std::string entry = "context: |\n";
  for (auto line : text::lines(context)) {
    entry += "  ";
    entry += line;
    entry += '\n';
  }
  return entry;
}

std::string config_path(const std::string& project_path) {
  return fs::join(fs::join(project_path, "openspec"), "config.yaml");
}

}  // namespace

Result<std::string> read_config_context(const std::string& project_path) {
  const std::string config = config_path(project_path);
  if (!fs::exists(config)) return std::string();
  auto content = fs::read_text(config);
  if (!content.ok()) return std::move(content).take_error();
  const std::string& body = *content;

  if (auto m = read_block().first_match(body)) {
    Span g = (*m)[1];
    return dedent(std::string_view(body).substr(g.begin, g.end - g.begin));
  }
  if (auto m = read_inline().first_match(body)) {
    Span g = (*m)[1];
    return body.substr(g.begin, g.end - g.begin);
  }

  // No entry yet: an older project keeps its context in project.md; move it over.
  const std::string legacy = fs::join(fs::join(project_path, "openspec"), "project.md");
  if (!fs::exists(legacy)) return std::string();
  auto legacy_text = fs::read_text(legacy);
  if (!legacy_text.ok()) return std::string();
  std::string trimmed(text::trim(*legacy_text));
  if (trimmed.empty()) {
    ::unlink(legacy.c_str());
    return std::string();
  }
  auto stored = write_config_context(project_path, trimmed);
  if (stored.ok()) ::unlink(legacy.c_str());
  else log::warn("[read_config_context] project.md kept: {}", stored.error());
  return trimmed;
}

Status write_config_context(const std::string& project_path, const std::string& context) {
  const std::string config = config_path(project_path);
  if (!fs::exists(config)) return make_error("config.yaml does not exist");
  auto content = fs::read_text(config);
  if (!content.ok()) return std::move(content).take_error();
  const std::string& old = *content;
  const std::string entry = block_entry(context);

  std::string next;
  if (auto m = write_block().first_match(old)) {
    next = replace_span(old, (*m)[0], entry);
  } else if (auto m = write_inline().first_match(old)) {
    next = replace_span(old, (*m)[0], entry);
  } else if (entry.empty()) {
    return ok_status();
  } else if (auto m = schema_line().first_match(old)) {
    Span line = (*m)[1];
    next = replace_span(old, (*m)[0], old.substr(line.begin, line.end - line.begin) + "\n" + entry);
  } else {
    next = entry + "\n" + old;
  }
  return fs::write_atomic(config, next);
}

Result<json::Json> cmd_read_config_context(const app::Args& args, app::AppHandle&) {
  auto context = read_config_context(args.text("projectPath"));
  if (!context.ok()) return std::move(context).take_error();
  return json::Json(std::move(*context));
}

Result<json::Json> cmd_write_config_context(const app::Args& args, app::AppHandle&) {
  VELTRIX_TRY(write_config_context(args.text("projectPath"), args.text("context")));
  return json::Json(nullptr);
}

}  // namespace veltrix::commands::project
