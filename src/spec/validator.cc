/*
 * Checks a parsed DeltaPlan and renders what it finds. validate_delta_spec turns the plan into
 * plain name lists: added and modified through names_of, removed as given, and renamed pairs split
 * into from and to. It runs the per-section duplicate checks first, then the five cross-section
 * conflict checks, all appending to one result, and sets is_valid only at the end. Each
 * ValidationError carries only the fields its kind uses. display, structural and to_json are three
 * independent renderings of it. count_incomplete_tasks is unrelated to the rest and just counts
 * unchecked task lines.
 */
#include "spec/validator.h"

#include <fmt/format.h>

#include <unordered_set>

#include "util/json.h"
#include "util/text.h"

namespace veltrix::spec {

namespace {

// A quoted text value of the structural form. Control characters other than \n, \r and \t are
// written as \u{hex} in lower case without padding.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    // decode_utf8 advances i past one whole character, so start..i spans its bytes. A multibyte
    // printable character is then copied unchanged rather than re-encoded.
    char32_t c = text::decode_utf8(s, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        else out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> names_of(const std::vector<RequirementBlock>& blocks) {
  std::vector<std::string> names;
  names.reserve(blocks.size());
  for (const auto& b : blocks) names.push_back(b.name);
  return names;
}

// One finding per distinct name of `first` that `second` also holds, in first-occurrence order.
void check_conflicts(const std::vector<std::string>& first, std::string_view first_label,
                     const std::vector<std::string>& second, std::string_view second_label,
                     std::vector<ValidationError>& errors) {
  // Both sets hold views into the strings of first and second, which outlive them within this
  // call. seen makes a name repeated in first yield one finding: first [A, A, B] against second
  // [A] gives a single conflict for A.
  std::unordered_set<std::string_view> other(second.begin(), second.end());
  std::unordered_set<std::string_view> seen;
  for (const auto& name : first) {
    if (!seen.insert(name).second) continue;
    if (other.count(name))
      errors.push_back(ValidationError::conflict(name, std::string(first_label), std::string(second_label)));
  }
}

}  // namespace

ValidationError ValidationError::duplicate(std::string name, std::string section) {
  // Fields the kind does not use stay empty, so the defaulted operator== compares two findings of
  // one kind only by their used fields.
  ValidationError e{Kind::DuplicateInSection, std::move(name), std::move(section), {}, {}};
  return e;
}

ValidationError ValidationError::conflict(std::string name, std::string first, std::string second) {
  ValidationError e{Kind::CrossSectionConflict, std::move(name), {}, {std::move(first), std::move(second)}, {}};
  return e;
}

ValidationError ValidationError::invalid_format(std::string message) {
  ValidationError e{Kind::InvalidFormat, {}, {}, {}, std::move(message)};
  return e;
}

std::string ValidationError::display() const {
  switch (kind) {
    case Kind::DuplicateInSection: return fmt::format("Duplicate requirement '{}' in {} section", name, section);
    case Kind::CrossSectionConflict:
      return fmt::format("Requirement '{}' appears in both {} and {} sections", name, sections.first, sections.second);
    // InvalidFormat leaves the switch, so it shares the final return with any kind value not
    // matched above.
    case Kind::InvalidFormat: break;
  }
  return "Invalid format: " + message;
}

std::string ValidationError::structural() const {
  switch (kind) {
    case Kind::DuplicateInSection:
      return "DuplicateInSection { name: " + debug_quoted(name) + ", section: " + debug_quoted(section) + " }";
    case Kind::CrossSectionConflict:
      return "CrossSectionConflict { name: " + debug_quoted(name) + ", sections: (" + debug_quoted(sections.first) +
             ", " + debug_quoted(sections.second) + ") }";
    case Kind::InvalidFormat: break;
  }
  return "InvalidFormat { message: " + debug_quoted(message) + " }";
}

json::Json ValidationError::to_json() const {
  json::Json fields = json::Json::object();
  json::Json j = json::Json::object();
  switch (kind) {
    case Kind::DuplicateInSection:
      fields["name"] = name;
      fields["section"] = section;
      j["DuplicateInSection"] = std::move(fields);
      break;
    case Kind::CrossSectionConflict:
      fields["name"] = name;
      fields["sections"] = json::Json::array({sections.first, sections.second});
      j["CrossSectionConflict"] = std::move(fields);
      break;
    case Kind::InvalidFormat:
      fields["message"] = message;
      j["InvalidFormat"] = std::move(fields);
      break;
  }
  return j;
}

std::string structural_list(const std::vector<ValidationError>& errors) {
  std::string out = "[";
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) out += ", ";
    out += errors[i].structural();
  }
  out += "]";
  return out;
}

json::Json ValidationResult::to_json() const {
  json::Json j = json::Json::object();
  j["is_valid"] = is_valid;
  j["errors"] = json::records(errors);
  return j;
}

std::vector<ValidationError> check_duplicates_in_section(const std::vector<std::string>& names,
                                                         std::string_view section) {
  std::vector<ValidationError> errors;
  // Only the second and later sightings fail the insert, so [A, A, A] yields two findings, both
  // labelled with section.
  std::unordered_set<std::string_view> seen;
  for (const auto& name : names)
    if (!seen.insert(name).second) errors.push_back(ValidationError::duplicate(name, std::string(section)));
  return errors;
}

ValidationResult validate_delta_spec(const DeltaPlan& plan) {
  const auto added = names_of(plan.added);
  const auto modified = names_of(plan.modified);
  // Removed entries are already names, so they are referenced rather than copied.
  const auto& removed = plan.removed;
  std::vector<std::string> from, to;
  for (const auto& p : plan.renamed) {
    from.push_back(p.from);
    to.push_back(p.to);
  }

  ValidationResult result;
  // Findings are moved in call order, which is what fixes the documented order of the result list.
  auto append = [&](std::vector<ValidationError> more) {
    for (auto& e : more) result.errors.push_back(std::move(e));
  };
  append(check_duplicates_in_section(added, kLabelAdded));
  append(check_duplicates_in_section(modified, kLabelModified));
  append(check_duplicates_in_section(removed, kLabelRemoved));
  // Only the sources of renames are checked for repeats here; rename targets appear only in the
  // conflict check against REMOVED.
  append(check_duplicates_in_section(from, kLabelRenamedFrom));

  check_conflicts(added, kLabelAdded, modified, kLabelModified, result.errors);
  check_conflicts(added, kLabelAdded, removed, kLabelRemoved, result.errors);
  check_conflicts(modified, kLabelModified, removed, kLabelRemoved, result.errors);
  check_conflicts(from, kLabelRenamedFrom, added, kLabelAdded, result.errors);
  check_conflicts(to, kLabelRenamedTo, removed, kLabelRemoved, result.errors);

  // Derived after every check has appended, so it agrees with the final error list.
  result.is_valid = result.errors.empty();
  return result;
}

std::size_t count_incomplete_tasks(std::string_view tasks) {
  std::size_t open = 0;
  for (std::string_view line : text::lines(tasks)) {
    // Trimming lets indented sub-tasks count. A checked box such as "- [x]" or a form without the
    // space such as "-[ ]" is not counted.
    std::string_view t = text::trim(line);
    if (text::starts_with(t, "- [ ]") || text::starts_with(t, "* [ ]")) ++open;
  }
  return open;
}

}  // namespace veltrix::spec
