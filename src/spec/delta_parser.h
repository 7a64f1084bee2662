// The delta-spec grammar. A change's delta spec names, in four Markdown sections ("## ADDED
// Requirements", "## MODIFIED Requirements", "## REMOVED Requirements", "## RENAMED
// Requirements"), what it does to its capability's main spec; this module turns that text into a
// DeltaPlan. Pure text functions: no file access, no state, plain prefix tests (no regexes).
// Lines and trimming follow util/text (LF lines, a CR before the LF dropped; Unicode White_Space).
// Lines inside fenced code (spec/fence.h) are never headings; a section written twice keeps the
// blocks of both; a leading byte-order mark is ignored; renames read "FROM:"/"- FROM:" then
// "TO:"/"- TO:".
//
//   auto plan = spec::parse_delta_spec(text);
//   if (!plan) show(plan.error());   // "Invalid format: Delta spec must contain ..."
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::spec {

// One requirement as written in a delta (or main) spec.
struct RequirementBlock {
  std::string header_line;  // the "### Requirement:" line exactly as it stood, no line end
  std::string name;         // the text after "### Requirement:", trimmed; may be empty
  std::string raw;          // heading and body lines joined by line feeds, then trimmed

  json::Json to_json() const;
  bool operator==(const RequirementBlock&) const = default;
};

struct RenamePair {
  std::string from;
  std::string to;

  json::Json to_json() const;
  bool operator==(const RenamePair&) const = default;
};

struct DeltaPlan {
  std::vector<RequirementBlock> added;
  std::vector<RequirementBlock> modified;
  std::vector<std::string> removed;  // names in text order, repeats kept
  std::vector<RenamePair> renamed;

  // {"added":[...],"modified":[...],"removed":[...],"renamed":[{"from","to"}...]}
  json::Json to_json() const;
  bool operator==(const DeltaPlan&) const = default;
};

// The parser's error. parse_delta_spec reports it through Result, whose error text is display().
struct ParseError {
  enum class Kind { InvalidFormat, MissingSection };
  Kind kind;
  std::string detail;

  // "Invalid format: {detail}" or "Missing section: {detail}".
  std::string display() const;
};

// U+FEFF in UTF-8; ignored at the start of a delta or main spec.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The only parse failure: all four lists came out empty.
inline constexpr std::string_view kNoOperation =
    "Delta spec must contain at least one operation (ADDED, MODIFIED, REMOVED, or RENAMED)";

// Parses a whole delta spec. Fails only with InvalidFormat(kNoOperation), shown as
// "Invalid format: " + kNoOperation.
Result<DeltaPlan> parse_delta_spec(std::string_view text);

// The requirement blocks of one (trimmed) section body; text before the first heading is ignored.
std::vector<RequirementBlock> parse_requirement_blocks(std::string_view body);

// A requirement reference as written in REMOVED and RENAMED lines: the line trimmed, a leading
// "- " and then a leading "* " dropped, backticks at both ends dropped, trimmed again; the name is
// what follows "### Requirement:", trimmed. Nothing when that heading is absent.
std::optional<std::string> extract_requirement_name_from_line(std::string_view line);

// Section headings outside fenced code whose name reads as one of the four recognised names in
// another letter case ("## added requirements"): their blocks are not applied, so an archive must
// say so. The heading lines as written, in text order.
std::vector<std::string> miscased_sections(std::string_view text);
// "{capability}: the section '{heading}' is not applied: only 'ADDED Requirements', ... are, in this
// letter case".
std::string miscased_section_warning(std::string_view capability, std::string_view heading);

}  // namespace veltrix::spec
