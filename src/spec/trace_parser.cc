#include "spec/trace_parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "spec/fence.h"
#include "util/json.h"
#include "util/regex.h"
#include "util/text.h"

namespace veltrix::spec {

namespace {

const regex::Regex& heading_with_name() {
  static const regex::Regex re = regex::Regex::fixed("^###\\s+Requirement:\\s*(.+)$");
  return re;
}
const regex::Regex& any_heading() {
  static const regex::Regex re = regex::Regex::fixed("^###\\s+Requirement:");
  return re;
}
const regex::Regex& separator() {
  static const regex::Regex re = regex::Regex::fixed("^---\\s*$");
  return re;
}
const regex::Regex& block_start() {
  static const regex::Regex re = regex::Regex::fixed("<!--\\s*@trace\\s*$");
  return re;
}
const regex::Regex& block_end() {
  static const regex::Regex re = regex::Regex::fixed("^\\s*-->");
  return re;
}

// The trimmed name of a requirement heading line, or nothing.
std::optional<std::string_view> heading_name(std::string_view line) {
  if (!line.starts_with("###")) return std::nullopt;  // cheap test before the anchored pattern
  auto m = heading_with_name().first_match(line);
  if (!m) return std::nullopt;
  return text::trim(*m->group(1));
}

constexpr std::array<std::string_view, 10> kAgentFolders = {".claude/",  ".gemini/",   ".cursor/",   ".copilot/",
                                                            ".codeium/", ".windsurf/", ".continue/", ".cline/",
                                                            ".aider/",   ".agent/"};
constexpr std::array<std::string_view, 7> kDroppedSuffixes = {
    ".env", ".env.local", ".gitignore", "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "Cargo.lock"};
constexpr std::array<std::string_view, 5> kTestMarkers = {"/test/", "/tests/", "/spec/", "/__tests__/", "/test_"};
constexpr std::array<std::string_view, 16> kTestSuffixes = {
    ".test.ts", ".test.tsx", ".test.js", ".test.jsx", ".spec.ts",  ".spec.tsx", ".spec.js", ".spec.jsx",
    "_test.go", "_test.rs",  "_test.py", "_spec.rb",  "_test.exs", "Test.java", "Test.kt",  "_test.dart"};

template <size_t N>
bool any_prefix(std::string_view s, const std::array<std::string_view, N>& list) {
  for (auto p : list)
    if (s.starts_with(p)) return true;
  return false;
}
template <size_t N>
bool any_suffix(std::string_view s, const std::array<std::string_view, N>& list) {
  for (auto p : list)
    if (s.ends_with(p)) return true;
  return false;
}
template <size_t N>
bool any_part(std::string_view s, const std::array<std::string_view, N>& list) {
  for (auto p : list)
    if (s.find(p) != std::string_view::npos) return true;
  return false;
}

// Where a requirement's body ends: at the next requirement heading, a "---" line, or a "#" or
// "##" heading (so a block for the last requirement never lands inside a later section, where it
// would be read back under the wrong requirement). None of them counts inside fenced code.
bool ends_a_body(std::string_view line) {
  return (line.starts_with("###") && any_heading().is_match(line)) ||
         (line.starts_with("---") && separator().is_match(line)) || line.starts_with("## ") || line.starts_with("# ");
}

// A changed file whose name would break the comment's lines (a line feed, a carriage return) or
// end the comment ("-->") is left out: its text would be read as the spec's own.
bool fits_a_block(std::string_view path) {
  return path.find('\n') == std::string_view::npos && path.find('\r') == std::string_view::npos &&
         path.find("-->") == std::string_view::npos;
}

bool is_block_end(std::string_view line) {
  return line.find("-->") != std::string_view::npos && block_end().is_match(line);
}

TraceBlock read_block(const std::vector<std::string_view>& lines, size_t begin, size_t end) {
  TraceBlock block;
  std::vector<std::string>* list = nullptr;
  for (size_t i = begin; i < end; ++i) {
    std::string_view t = text::trim(lines[i]);
    auto rest = [&](size_t n) { return std::string(text::trim(t.substr(n))); };
    if (t.starts_with("source:")) block.source = rest(7);
    else if (t.starts_with("updated:")) block.updated = rest(8);
    else if (t.starts_with("code:")) list = &block.code;
    else if (t.starts_with("tests:")) list = &block.tests;
    else if (t.starts_with("- ")) {
      if (list) list->push_back(rest(2));
    }
  }
  return block;
}

}  // namespace

json::Json TraceBlock::to_json() const {
  json::Json j = json::Json::object();
  j["source"] = source;
  j["updated"] = updated;
  j["code"] = code;
  j["tests"] = tests;
  return j;
}

json::Json TraceInfo::to_json() const {
  json::Json j = json::Json::object();
  j["requirement"] = requirement;
  j["traces"] = json::records(traces);
  return j;
}

ClassifiedFiles classify_files(const std::vector<std::string>& paths) {
  ClassifiedFiles out;
  for (const auto& p : paths) {
    if (any_prefix(p, kAgentFolders) || any_suffix(p, kDroppedSuffixes) || !fits_a_block(p)) continue;
    if (any_part(p, kTestMarkers) || any_suffix(p, kTestSuffixes)) out.tests.push_back(p);
    else out.code.push_back(p);
  }
  return out;
}

std::string generate_trace_block(std::string_view source, const std::vector<std::string>& code,
                                 const std::vector<std::string>& tests, std::string_view date) {
  std::string b = "<!-- @trace\nsource: ";
  b.append(source).append("\nupdated: ").append(date).append("\n");
  auto section = [&](std::string_view title, const std::vector<std::string>& files) {
    if (std::none_of(files.begin(), files.end(), fits_a_block)) return;
    b.append(title).append("\n");
    for (const auto& f : files)
      if (fits_a_block(f)) b.append("  - ").append(f).append("\n");
  };
  section("code:", code);
  section("tests:", tests);
  b.append("-->");
  return b;
}

namespace {

size_t trailing_crs(std::string_view line) {
  size_t k = 0;
  while (k < line.size() && line[line.size() - 1 - k] == '\r') ++k;
  return k;
}

// Where each name's block goes: before which line (lines.size(): at the end), or npos when no
// requirement has the name. A name's place is after the body of the first requirement of that
// name outside fenced code, in the given lines.
std::vector<size_t> places(const std::vector<std::string_view>& lines, const std::vector<std::string>& names) {
  std::unordered_map<std::string_view, size_t> first_heading;
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (fenced[i]) continue;
    if (auto name = heading_name(lines[i])) first_heading.emplace(*name, i);
  }
  std::unordered_map<size_t, size_t> body_end_of;  // heading index -> body end
  std::vector<size_t> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    auto h = first_heading.find(name);
    if (h == first_heading.end()) {
      out.push_back(std::string_view::npos);
      continue;
    }
    auto [it, fresh] = body_end_of.try_emplace(h->second, 0);
    if (fresh) {
      size_t j = h->second + 1;
      while (j < lines.size() && (fenced[j] || !ends_a_body(lines[j]))) ++j;
      it->second = j;
    }
    out.push_back(it->second);
  }
  return out;
}

// Whether the block's lines can never be taken for a heading, a body end or a fence, and no line
// split changes it: then stamping it never moves another requirement's place.
bool is_plain_block(std::string_view block) {
  if (block.empty() || block.find('\r') != std::string_view::npos || block.back() == '\n') return false;
  for (auto l : text::lines(block)) {
    std::string_view t = text::trim_start(l);
    if (any_heading().is_match(l) || heading_with_name().is_match(l) || separator().is_match(l) ||
        l.starts_with("## ") || l.starts_with("# ") || t.starts_with("```") || t.starts_with("~~~"))
      return false;
  }
  return true;
}

// The text that injecting a plain block for each name in turn gives, in one pass. Each single
// injection cuts its input into lines and joins them again, which drops one carriage return
// before every line feed and an empty last line; these are counted here instead of repeated:
// lines keep their places (only empty last lines go, and no place is ever one of them), and a
// line loses one trailing carriage return for every injection after which it was not the last.
std::string inject_plain(const std::vector<std::string_view>& lines, const std::vector<std::string>& names,
                         std::string_view block) {
  const size_t m = lines.size(), n = names.size();
  const auto at = places(lines, names);
  std::vector<size_t> blocks_before(m + 1, 0);
  for (size_t p : at)
    if (p != std::string_view::npos && p < m) ++blocks_before[p];

  // Between injection k and k + 1: all lines but the last lose a carriage return, and an empty
  // last line goes. Once a block stands at the end, the last line is the block's own.
  std::vector<size_t> kept_as_last(m, 0);
  size_t end = m;
  bool block_at_end = false;
  size_t blocks_at_end = 0;
  for (size_t k = 0; k < n; ++k) {
    if (at[k] == m) {
      block_at_end = true;
      ++blocks_at_end;
    }
    if (k + 1 == n || block_at_end || end == 0) continue;
    size_t last = end - 1;
    std::string_view l = lines[last];
    size_t lost = k - kept_as_last[last];
    if (trailing_crs(l) == l.size() && l.size() <= lost) --end;
    else ++kept_as_last[last];
  }

  std::string out;
  size_t size = 0;
  for (size_t j = 0; j < end; ++j) size += lines[j].size() + 1;
  out.reserve(size + n * (block.size() + 3));
  bool first = true;
  auto push = [&](std::string_view line) {
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  };
  for (size_t j = 0; j < end; ++j) {
    for (size_t b = 0; b < blocks_before[j]; ++b) {
      push("");
      push(block);
      push("");
    }
    std::string_view l = lines[j];
    size_t lost = std::min(trailing_crs(l), n - 1 - kept_as_last[j]);
    push(l.substr(0, l.size() - lost));
  }
  for (size_t b = 0; b < blocks_at_end; ++b) {
    push("");
    push(block);
  }
  return out;
}

// A heading whose name is only carriage returns stops being one once they go: a requirement
// with an empty name may then be found at another place by a later injection.
bool has_fading_heading(const std::vector<std::string_view>& lines, const std::vector<std::string>& names) {
  if (std::find(names.begin(), names.end(), std::string()) == names.end()) return false;
  for (auto l : lines)
    if (l.starts_with("###") && l.ends_with('\r')) return true;
  return false;
}

}  // namespace

std::string inject_trace_block(std::string_view text, std::string_view requirement, std::string_view block) {
  const auto lines = text::lines(text);
  const std::vector<std::string> names{std::string(requirement)};
  size_t at = places(lines, names)[0];
  std::string out;
  bool first = true;
  auto push = [&](std::string_view line) {
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  };
  for (size_t i = 0; i <= lines.size(); ++i) {
    bool at_end = i == lines.size();
    if (i == at) {
      push("");
      push(block);
      if (!at_end) push("");
    }
    if (!at_end) push(lines[i]);
  }
  return out;
}

std::string inject_trace_blocks(std::string_view text, const std::vector<std::string>& requirements,
                                std::string_view block) {
  if (requirements.empty()) return std::string(text);
  const auto lines = text::lines(text);
  if (is_plain_block(block) && !has_fading_heading(lines, requirements))
    return inject_plain(lines, requirements, block);
  // A block that holds headings, fences or line breaks of its own moves the places of later
  // ones, so it takes the slow road, one requirement at a time.
  std::string out(text);
  for (const auto& r : requirements) out = inject_trace_block(out, r, block);
  return out;
}

std::vector<std::string> trace_block_texts(std::string_view text) {
  const auto lines = text::lines(text);
  std::vector<std::string> out;
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (fenced[i]) continue;
    if (!text::trim_start(lines[i]).starts_with("<!--") || !block_start().is_match(lines[i])) continue;
    size_t end = i + 1;
    while (end < lines.size() && !is_block_end(lines[end])) ++end;
    std::string t(lines[i]);
    for (size_t j = i + 1; j <= end && j < lines.size(); ++j) t.append("\n").append(lines[j]);
    out.push_back(std::move(t));
    i = end;
  }
  return out;
}

std::vector<TraceInfo> parse_trace_blocks(std::string_view text) {
  const auto lines = text::lines(text);
  std::vector<TraceInfo> infos;
  std::optional<std::string> current;
  std::vector<TraceBlock> pending;
  auto flush = [&] {
    if (current && !pending.empty()) {
      infos.push_back(TraceInfo{*current, std::move(pending)});
      pending.clear();
    }
  };
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (fenced[i]) continue;
    if (auto name = heading_name(lines[i])) {
      flush();
      current = std::string(*name);
    } else if (lines[i].find("<!--") != std::string_view::npos && block_start().is_match(lines[i])) {
      size_t end = i + 1;
      while (end < lines.size() && !is_block_end(lines[end])) ++end;
      TraceBlock block = read_block(lines, i + 1, end);
      if (!block.source.empty()) pending.push_back(std::move(block));
      i = end;  // the end line (or past the text), then go on after it
    }
  }
  flush();
  return infos;
}

}  // namespace veltrix::spec
