// Checks a parsed DeltaPlan for requirement names given twice in one section or in two
// sections that contradict each other, and counts the open tasks of a tasks.md. Pure functions.
//
// Findings come in check order: duplicates (ADDED, MODIFIED, REMOVED, RENAMED (FROM)), then
// conflicts for the pairs (ADDED, MODIFIED), (ADDED, REMOVED), (MODIFIED, REMOVED),
// (RENAMED (FROM), ADDED), (RENAMED (TO), REMOVED). Within one pair, conflicting names come in
// the order they first occur in the pair's first section, so results are deterministic.
// Names compare byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spec/delta_parser.h"
#include "util/json_fwd.h"

namespace veltrix::spec {

struct ValidationError {
  enum class Kind { DuplicateInSection, CrossSectionConflict, InvalidFormat };
  Kind kind;
  std::string name;                              // DuplicateInSection, CrossSectionConflict
  std::string section;                           // DuplicateInSection: a section label
  std::pair<std::string, std::string> sections;  // CrossSectionConflict: first, second label
  std::string message;                           // InvalidFormat

  static ValidationError duplicate(std::string name, std::string section);
  static ValidationError conflict(std::string name, std::string first, std::string second);
  static ValidationError invalid_format(std::string message);

  // The text shown to the user, e.g. "Duplicate requirement 'A' in ADDED section".
  std::string display() const;
  // The structural form an archive refusal prints, e.g.
  // DuplicateInSection { name: "A", section: "ADDED" }.
  std::string structural() const;
  // Tagged by the variant name, like the structural form:
  // {"DuplicateInSection":{"name":"A","section":"ADDED"}},
  // {"CrossSectionConflict":{"name":"A","sections":["ADDED","MODIFIED"]}},
  // {"InvalidFormat":{"message":"..."}}.
  json::Json to_json() const;
  bool operator==(const ValidationError&) const = default;
};

// "[" + structural forms joined by ", " + "]"; "[]" for none.
std::string structural_list(const std::vector<ValidationError>& errors);

struct ValidationResult {
  bool is_valid = true;  // exactly when errors is empty
  std::vector<ValidationError> errors;

  // {"is_valid":...,"errors":[...]}
  json::Json to_json() const;
};

// Section labels as they appear in findings.
inline constexpr std::string_view kLabelAdded = "ADDED";
inline constexpr std::string_view kLabelModified = "MODIFIED";
inline constexpr std::string_view kLabelRemoved = "REMOVED";
inline constexpr std::string_view kLabelRenamedFrom = "RENAMED (FROM)";
inline constexpr std::string_view kLabelRenamedTo = "RENAMED (TO)";

// Never fails; a plan with all lists empty is valid.
ValidationResult validate_delta_spec(const DeltaPlan& plan);

// One DuplicateInSection per repeat: a name given k times yields k - 1 findings.
std::vector<ValidationError> check_duplicates_in_section(const std::vector<std::string>& names,
                                                         std::string_view section);

// Lines that, trimmed, begin with "- [ ]" or "* [ ]".
std::size_t count_incomplete_tasks(std::string_view tasks);

}  // namespace veltrix::spec
