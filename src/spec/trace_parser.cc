#include "spec/trace_parser.h"

#include <array>
#include <optional>
#include <unordered_map>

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

// Where a requirement's body ends. Besides the next requirement and a "---" line, a "#" or "##"
// heading ends it too, so a block for the last requirement never lands inside a later section
// (where it would be read back under the wrong requirement). Those two only count outside fenced
// code, where "# ..." is usually a shell comment of an example.
class BodyEnd {
 public:
  bool at(std::string_view line) {
    std::string_view t = text::trim_start(line);
    if (t.starts_with("```") || t.starts_with("~~~")) {
      if (!fence_) fence_ = t[0];
      else if (t[0] == fence_) fence_ = 0;
    }
    if ((line.starts_with("###") && any_heading().is_match(line)) ||
        (line.starts_with("---") && separator().is_match(line)))
      return true;
    return !fence_ && (line.starts_with("## ") || line.starts_with("# "));
  }

 private:
  char fence_ = 0;
};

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
    if (any_prefix(p, kAgentFolders) || any_suffix(p, kDroppedSuffixes)) continue;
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
    if (files.empty()) return;
    b.append(title).append("\n");
    for (const auto& f : files) b.append("  - ").append(f).append("\n");
  };
  section("code:", code);
  section("tests:", tests);
  b.append("-->");
  return b;
}

namespace {

// Inserts one copy of `block` per name into the line list, in one pass: each name's block goes
// after the body of the first requirement of that name (its heading found in the original
// lines), after the blocks of names before it at the same place.
std::string inject_into_lines(const std::vector<std::string_view>& lines, const std::vector<std::string>& names,
                              std::string_view block) {
  std::unordered_map<std::string_view, size_t> first_heading;
  for (size_t i = 0; i < lines.size(); ++i)
    if (auto name = heading_name(lines[i])) first_heading.emplace(*name, i);

  // Blocks to put before line j (index lines.size() stands for the end of the text).
  std::unordered_map<size_t, size_t> body_end_of;  // heading index -> body end
  std::vector<size_t> blocks_before(lines.size() + 1, 0);
  for (const auto& name : names) {
    auto h = first_heading.find(name);
    if (h == first_heading.end()) continue;
    auto [it, fresh] = body_end_of.try_emplace(h->second, 0);
    if (fresh) {
      size_t j = h->second + 1;
      BodyEnd body_end;
      while (j < lines.size() && !body_end.at(lines[j])) ++j;
      it->second = j;
    }
    ++blocks_before[it->second];
  }

  std::string out;
  size_t size = 0;
  for (auto l : lines) size += l.size() + 1;
  out.reserve(size + names.size() * (block.size() + 3));
  bool first = true;
  auto push = [&](std::string_view line) {
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  };
  for (size_t i = 0; i <= lines.size(); ++i) {
    bool at_end = i == lines.size();
    for (size_t n = 0; n < blocks_before[i]; ++n) {
      push("");
      push(block);
      if (!at_end) push("");
    }
    if (!at_end) push(lines[i]);
  }
  return out;
}

// Whether injecting block after block gives the same text as one pass: the text is a fixed
// point of the line split and re-join (no carriage return left at a line end, no empty last
// line), and the block's lines can never be taken for a heading, a body end or a fence.
bool one_pass_is_exact(const std::vector<std::string_view>& lines, std::string_view block) {
  if (!lines.empty() && lines.back().empty()) return false;
  for (auto l : lines)
    if (l.ends_with('\r')) return false;
  if (block.empty() || block.find('\r') != std::string_view::npos || block.back() == '\n') return false;
  for (auto l : text::lines(block)) {
    std::string_view t = text::trim_start(l);
    if (any_heading().is_match(l) || heading_with_name().is_match(l) || separator().is_match(l) ||
        l.starts_with("## ") || l.starts_with("# ") || t.starts_with("```") || t.starts_with("~~~"))
      return false;
  }
  return true;
}

}  // namespace

std::string inject_trace_block(std::string_view text, std::string_view requirement, std::string_view block) {
  return inject_into_lines(text::lines(text), {std::string(requirement)}, block);
}

std::string inject_trace_blocks(std::string_view text, const std::vector<std::string>& requirements,
                                std::string_view block) {
  if (requirements.empty()) return std::string(text);
  const auto lines = text::lines(text);
  if (one_pass_is_exact(lines, block)) return inject_into_lines(lines, requirements, block);
  // Odd texts (runs of carriage returns, trailing empty lines) change a little with every
  // re-join, so they take the slow road, one requirement at a time.
  std::string out(text);
  for (const auto& r : requirements) out = inject_trace_block(out, r, block);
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
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = heading_name(lines[i])) {
      flush();
      current = std::string(*name);
    } else if (lines[i].find("<!--") != std::string_view::npos && block_start().is_match(lines[i])) {
      size_t end = i + 1;
      while (end < lines.size() &&
             !(lines[end].find("-->") != std::string_view::npos && block_end().is_match(lines[end])))
        ++end;
      TraceBlock block = read_block(lines, i + 1, end);
      if (!block.source.empty()) pending.push_back(std::move(block));
      i = end;  // the end line (or past the text), then go on after it
    }
  }
  flush();
  return infos;
}

}  // namespace veltrix::spec
