#include "spec/trace_parser.h"

#include <array>
#include <optional>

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
  auto m = heading_with_name().first_match(line);
  if (!m) return std::nullopt;
  return text::trim(*m->group(1));
}

constexpr std::array<std::string_view, 10> kAgentFolders = {
    ".claude/", ".gemini/", ".cursor/", ".copilot/", ".codeium/",
    ".windsurf/", ".continue/", ".cline/", ".aider/", ".agent/"};
constexpr std::array<std::string_view, 7> kDroppedSuffixes = {
    ".env", ".env.local", ".gitignore", "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "Cargo.lock"};
constexpr std::array<std::string_view, 5> kTestMarkers = {"/test/", "/tests/", "/spec/", "/__tests__/", "/test_"};
constexpr std::array<std::string_view, 16> kTestSuffixes = {
    ".test.ts", ".test.tsx", ".test.js", ".test.jsx", ".spec.ts", ".spec.tsx", ".spec.js", ".spec.jsx",
    "_test.go", "_test.rs", "_test.py", "_spec.rb", "_test.exs", "Test.java", "Test.kt", "_test.dart"};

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
    if (any_heading().is_match(line) || separator().is_match(line)) return true;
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
  j["code"] = json::Json::array();
  for (const auto& p : code) j["code"].push_back(p);
  j["tests"] = json::Json::array();
  for (const auto& p : tests) j["tests"].push_back(p);
  return j;
}

json::Json TraceInfo::to_json() const {
  json::Json j = json::Json::object();
  j["requirement"] = requirement;
  j["traces"] = json::Json::array();
  for (const auto& t : traces) j["traces"].push_back(t.to_json());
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

std::string inject_trace_block(std::string_view text, std::string_view requirement, std::string_view block) {
  const auto lines = text::lines(text);
  std::string out;
  out.reserve(text.size() + block.size() + 4);
  bool first = true;
  auto push = [&](std::string_view line) {
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  };
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    push(lines[i]);
    auto name = heading_name(lines[i]);
    if (!name || *name != requirement) continue;
    size_t j = i + 1;
    BodyEnd body_end;
    while (j < lines.size() && !body_end.at(lines[j])) push(lines[j++]);
    push("");
    push(block);
    if (j < lines.size()) push("");
    i = j;
    break;
  }
  for (; i < lines.size(); ++i) push(lines[i]);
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
    } else if (block_start().is_match(lines[i])) {
      size_t end = i + 1;
      while (end < lines.size() && !block_end().is_match(lines[end])) ++end;
      TraceBlock block = read_block(lines, i + 1, end);
      if (!block.source.empty()) pending.push_back(std::move(block));
      i = end;  // the end line (or past the text), then go on after it
    }
  }
  flush();
  return infos;
}

}  // namespace veltrix::spec
