#include "spec_checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "spec/delta_parser.h"
#include "spec/specs_apply.h"
#include "spec/trace_parser.h"
#include "spec/validator.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::fuzz {

namespace {

// Properties are checked for UTF-8 input, which is all the engine is ever given (files are read
// strictly, command arguments are JSON strings); other bytes must still not crash it.
thread_local bool checking = true;

void require(bool ok, const char* what) {
  if (ok || !checking) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

std::pair<std::string_view, std::string_view> split(std::string_view input) {
  size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

std::string joined_lines(std::string_view text) {
  std::string out;
  bool first = true;
  for (auto line : text::lines(text)) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  }
  return out;
}

bool trimmed(std::string_view s) { return text::trim(s) == s; }

}  // namespace

void check_delta_parser(std::string_view input) {
  checking = text::is_valid_utf8(input);
  auto plan = spec::parse_delta_spec(input);
  if (!plan) {
    require(plan.error() == "Invalid format: " + std::string(spec::kNoOperation), "the only parse error");
    return;
  }
  require(!(plan->added.empty() && plan->modified.empty() && plan->removed.empty() && plan->renamed.empty()),
          "a parsed plan has an operation");
  for (const auto* list : {&plan->added, &plan->modified})
    for (const auto& b : *list) {
      require(b.header_line.starts_with("### Requirement:"), "header_line is a requirement heading");
      require(b.raw.starts_with(b.header_line) || text::trim(b.header_line) != b.header_line,
              "raw begins with header_line");
      require(trimmed(b.name) && trimmed(b.raw), "name and raw are trimmed");
      require(b.header_line.find('\n') == std::string::npos, "header_line is one line");
    }
  for (const auto& n : plan->removed) require(trimmed(n), "removed names are trimmed");
  for (const auto& p : plan->renamed) require(trimmed(p.from) && trimmed(p.to), "renamed names are trimmed");
  (void)json::compact(plan->to_json());
  auto result = spec::validate_delta_spec(*plan);
  require(result.is_valid == result.errors.empty(), "is_valid iff no errors");
  (void)spec::structural_list(result.errors);
  for (const auto& e : result.errors) (void)e.display();
  (void)json::compact(result.to_json());
}

void check_specs_apply(std::string_view input) {
  checking = text::is_valid_utf8(input);
  auto [main_text, delta_text] = split(input);
  auto plan = spec::parse_delta_spec(delta_text);
  spec::DeltaPlan p = plan ? std::move(plan).value() : spec::DeltaPlan{};
  auto once = spec::apply_delta_to_content(main_text, p, "cap", "change");
  const std::string& t = once.content;
  // One final line feed, after an empty line only when the requirements region is left empty.
  require(t.ends_with('\n') && !t.ends_with("\n\n\n"), "the merge ends with a line feed");
  require(once.added <= p.added.size() && once.modified <= p.modified.size() && once.removed <= p.removed.size() &&
              once.renamed <= p.renamed.size(),
          "counts never exceed the plan");
  // A merged text is a fixed point of merging with an empty plan, from the second merge on
  // (trimming a region may still move text across a boundary once: an indented heading at the
  // start of the preamble becomes a block, a bare "## " section heading becomes "##").
  // A run of carriage returns before a line feed loses one per merge (a line drops only the
  // last one), so such texts take more merges to settle.
  if (input.find("\r\r") != std::string_view::npos) return;
  auto twice = spec::apply_delta_to_content(t, {}, "cap", "change").content;
  auto thrice = spec::apply_delta_to_content(twice, {}, "cap", "change").content;
  require(thrice == twice, "merging a merged text again changes nothing");
}

void check_trace_parser(std::string_view input) {
  checking = text::is_valid_utf8(input);
  auto [text, name] = split(input);
  std::string requirement(text::trim(name.substr(0, name.find('\n'))));
  const std::string block = spec::generate_trace_block("fuzz-change", {"src/a.c"}, {"tests/a_test.go"}, "2025-01-01");
  auto injected = spec::inject_trace_block(text, requirement, block);
  const std::string plain = joined_lines(text);
  // Either only re-joined, or the block went in whole with its empty line(s) around it.
  if (injected != plain)
    require(injected.find(block) != std::string::npos && (injected.size() == plain.size() + block.size() + 2 ||
                                                          injected.size() == plain.size() + block.size() + 3),
            "the block is inserted whole, once");
  // Stamping many requirements at once equals stamping them one by one, whatever the block.
  std::vector<std::string> names;
  for (auto line : text::lines(name)) names.emplace_back(text::trim(line));
  if (names.size() > 8) names.resize(8);
  for (std::string_view b : {std::string_view(block), name}) {
    std::string one_by_one(text);
    for (const auto& n : names) one_by_one = spec::inject_trace_block(one_by_one, n, b);
    require(spec::inject_trace_blocks(text, names, b) == one_by_one, "batch injection equals one by one");
  }
  for (const auto& info : spec::parse_trace_blocks(injected)) {
    require(!info.traces.empty(), "a reported requirement has blocks");
    for (const auto& b : info.traces) require(!b.source.empty(), "kept blocks have a source");
    (void)json::compact(info.to_json());
  }
  (void)spec::classify_files(std::vector<std::string>{std::string(text), requirement});
  (void)spec::count_incomplete_tasks(text);
}

}  // namespace veltrix::fuzz
