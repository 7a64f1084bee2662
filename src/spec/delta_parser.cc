/*
 * Turns a change's delta spec text into a DeltaPlan of added, modified, removed and renamed
 * requirements. collect_sections cuts the text at unfenced "## " headings and keeps the bodies of
 * the four exactly named sections. parse_requirement_blocks splits ADDED and MODIFIED bodies into
 * requirement blocks, parse_removed reads REMOVED bodies as names, and parse_renamed pairs FROM
 * and TO lines. parse_delta_spec merges these in text order and fails only when all four come out
 * empty. miscased_sections separately reports headings that collect_sections ignored only because
 * of letter case.
 */
#include "spec/delta_parser.h"

#include "spec/fence.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::spec {

namespace {

constexpr std::string_view kRequirementHeading = "### Requirement:";
constexpr std::string_view kSectionPrefix = "## ";

bool is_requirement_heading(std::string_view line) { return text::starts_with(line, kRequirementHeading); }

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Removes every leading and trailing backtick, so "`### Requirement: X`" becomes "### Requirement:
// X".
std::string_view strip_backticks(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return s;
}

// The bodies of the four recognised sections, every occurrence in text order: a section written
// twice keeps the operations of both.
struct Sections {
  std::vector<std::string> added, modified, removed, renamed;

  // The match is exact and case-sensitive; any other heading yields null, so that section's lines
  // are dropped.
  std::vector<std::string>* slot(std::string_view name) {
    if (name == "ADDED Requirements") return &added;
    if (name == "MODIFIED Requirements") return &modified;
    if (name == "REMOVED Requirements") return &removed;
    if (name == "RENAMED Requirements") return &renamed;
    return nullptr;
  }
};

Sections collect_sections(std::string_view text) {
  Sections sections;
  // Lines before the first heading and lines of ignored sections go nowhere.
  std::vector<std::string>* open = nullptr;
  std::string body;
  // The body is trimmed, so a section holding only blank lines stores an empty string, which later
  // parses to nothing.
  auto close = [&] {
    if (open) open->push_back(trimmed(body));
  };
  const auto lines = text::lines(text);
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // A "## " line inside a code fence is not a heading and stays part of the open body.
    if (!fenced[i] && text::starts_with(line, kSectionPrefix)) {
      close();
      open = sections.slot(text::trim(line.substr(kSectionPrefix.size())));
      body.clear();
    } else if (open) {
      body.append(line).push_back('\n');
    }
  }
  // The last section runs to the end of the text and is stored only by this final close.
  close();
  return sections;
}

std::vector<std::string> parse_removed(std::string_view body) {
  std::vector<std::string> names;
  for (std::string_view line : text::lines(body)) {
    std::string_view t = text::trim(line);
    // Lines that do not name a requirement are skipped, not treated as errors.
    if (t.empty()) continue;
    if (auto name = extract_requirement_name_from_line(t)) names.push_back(std::move(*name));
  }
  return names;
}

std::vector<RenamePair> parse_renamed(std::string_view body) {
  std::vector<RenamePair> pairs;
  // Holds the FROM name still waiting for its TO. A second FROM replaces it, and a TO with nothing
  // pending is ignored.
  std::optional<std::string> pending;
  for (std::string_view line : text::lines(body)) {
    std::string_view t = text::trim(line);
    std::optional<std::string_view> from_rest;
    // The offsets 5 and 7 are the lengths of "FROM:" and "- FROM:"; the TO offsets follow the same
    // rule.
    if (text::starts_with(t, "FROM:")) from_rest = t.substr(5);
    else if (text::starts_with(t, "- FROM:")) from_rest = t.substr(7);
    std::optional<std::string_view> to_rest;
    if (text::starts_with(t, "TO:")) to_rest = t.substr(3);
    else if (text::starts_with(t, "- TO:")) to_rest = t.substr(5);
    if (from_rest) {
      if (auto name = extract_requirement_name_from_line(text::trim(*from_rest))) pending = std::move(name);
    } else if (to_rest) {
      if (pending) {
        if (auto name = extract_requirement_name_from_line(text::trim(*to_rest)))
          pairs.push_back(RenamePair{std::move(*pending), std::move(*name)});
        // The pending name is cleared even when the TO name fails to extract, so that pair is
        // lost. For example, "FROM: `### Requirement: A`" followed by "TO: `### Requirement: B`"
        // gives {A, B}.
        pending.reset();
      }
    }
  }
  return pairs;
}

}  // namespace

json::Json RequirementBlock::to_json() const {
  json::Json j = json::Json::object();
  j["header_line"] = header_line;
  j["name"] = name;
  j["raw"] = raw;
  return j;
}

json::Json RenamePair::to_json() const {
  json::Json j = json::Json::object();
  j["from"] = from;
  j["to"] = to;
  return j;
}

json::Json DeltaPlan::to_json() const {
  json::Json j = json::Json::object();
  j["added"] = json::records(added);
  j["modified"] = json::records(modified);
  j["removed"] = removed;
  j["renamed"] = json::records(renamed);
  return j;
}

std::string ParseError::display() const {
  return (kind == Kind::InvalidFormat ? "Invalid format: " : "Missing section: ") + detail;
}

// Accepts an optional "- " and then an optional "* " before backticks, so "- `### Requirement:
// Login`" yields "Login".
std::optional<std::string> extract_requirement_name_from_line(std::string_view line) {
  std::string_view s = text::trim(line);
  if (text::starts_with(s, "- ")) s.remove_prefix(2);
  if (text::starts_with(s, "* ")) s.remove_prefix(2);
  s = text::trim(strip_backticks(s));
  if (!is_requirement_heading(s)) return std::nullopt;
  return trimmed(s.substr(kRequirementHeading.size()));
}

std::vector<RequirementBlock> parse_requirement_blocks(std::string_view body) {
  std::vector<RequirementBlock> blocks;
  std::optional<RequirementBlock> open;
  std::string raw;
  auto close = [&] {
    if (!open) return;
    open->raw = trimmed(raw);
    blocks.push_back(std::move(*open));
    open.reset();
  };
  const auto lines = text::lines(body);
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Unlike extract_requirement_name_from_line, the heading must start the line untrimmed. Lines
    // before the first heading belong to no block.
    if (!fenced[i] && is_requirement_heading(line)) {
      close();
      // header_line keeps the full heading line, and raw starts with that same line followed by
      // its body.
      open = RequirementBlock{std::string(line), trimmed(line.substr(kRequirementHeading.size())), {}};
      raw.assign(line).push_back('\n');
    } else if (open) {
      raw.append(line).push_back('\n');
    }
  }
  close();
  return blocks;
}

Result<DeltaPlan> parse_delta_spec(std::string_view text) {
  // Editors on some systems start a file with a byte-order mark; it is no part of the first line.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Sections sections = collect_sections(text);
  DeltaPlan plan;
  auto append = [](auto& list, auto&& more) { list.insert(list.end(), more.begin(), more.end()); };
  for (const auto& body : sections.added) append(plan.added, parse_requirement_blocks(body));
  for (const auto& body : sections.modified) append(plan.modified, parse_requirement_blocks(body));
  for (const auto& body : sections.removed) append(plan.removed, parse_removed(body));
  for (const auto& body : sections.renamed) append(plan.renamed, parse_renamed(body));
  // A single operation of any kind is enough to succeed.
  if (plan.added.empty() && plan.modified.empty() && plan.removed.empty() && plan.renamed.empty())
    return make_error(ParseError{ParseError::Kind::InvalidFormat, std::string(kNoOperation)}.display());
  return plan;
}

std::string miscased_section_warning(std::string_view capability, std::string_view heading) {
  return std::string(capability) + ": the section '" + std::string(heading) +
         "' is not applied: only 'ADDED Requirements', 'MODIFIED Requirements', 'REMOVED Requirements' and "
         "'RENAMED Requirements' are, in this letter case";
}

std::vector<std::string> miscased_sections(std::string_view text) {
  static constexpr std::string_view kNames[] = {"ADDED Requirements", "MODIFIED Requirements", "REMOVED Requirements",
                                                "RENAMED Requirements"};
  auto ascii_lower = [](std::string_view v) {
    std::string out(v);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> out;
  const auto lines = text::lines(text);
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Reads "## " headings the same way collect_sections does, so fenced lines are never reported.
    if (fenced[i] || !line.starts_with("## ")) continue;
    std::string_view name = text::trim(line.substr(3));
    for (std::string_view known : kNames)
      if (name != known && ascii_lower(name) == ascii_lower(known)) out.emplace_back(line);
  }
  return out;
}

}  // namespace veltrix::spec
