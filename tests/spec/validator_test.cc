/*
 * Tests the delta-plan checks. validate_delta_spec takes added, modified and removed requirements
 * plus rename pairs, and returns errors in a fixed order: first duplicates within each section,
 * then names shared across sections. Each error also has a display text, a structural text with
 * escaped strings and a JSON form. check_duplicates_in_section and the open-task counter are
 * covered on their own.
 */
#include "spec/validator.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace veltrix::spec {
namespace {

// Makes one block per name, with the "### Requirement: " heading in the first and third members
// and the bare name in the second.
std::vector<RequirementBlock> blocks(std::initializer_list<const char*> names) {
  std::vector<RequirementBlock> out;
  for (const char* n : names)
    out.push_back({std::string("### Requirement: ") + n, n, std::string("### Requirement: ") + n});
  return out;
}

// Reduces a result to its display texts so that whole finding lists compare in order.
std::vector<std::string> displays(const ValidationResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.errors) out.push_back(e.display());
  return out;
}

TEST(Validator, FindingsInCheckOrder) {
  struct Case {
    const char* what;
    DeltaPlan plan;
    std::vector<std::string> expected;  // display texts
  };
  // Each repeat after the first is a duplicate, so three A's give two errors. Names compare
  // exactly, so case or accents make them different. Renames conflict only when a FROM name is
  // also added or a TO name is also removed.
  const Case cases[] = {
      {"empty plan is valid", {}, {}},
      {"three of a name give two duplicates",
       {blocks({"A", "A", "A"}), {}, {}, {}},
       {"Duplicate requirement 'A' in ADDED section", "Duplicate requirement 'A' in ADDED section"}},
      {"duplicate before conflict",
       {blocks({"A", "A"}), blocks({"A"}), {}, {}},
       {"Duplicate requirement 'A' in ADDED section", "Requirement 'A' appears in both ADDED and MODIFIED sections"}},
      {"one name in three sections: three conflicts in pair order",
       {blocks({"A"}), blocks({"A"}), {"A"}, {}},
       {"Requirement 'A' appears in both ADDED and MODIFIED sections",
        "Requirement 'A' appears in both ADDED and REMOVED sections",
        "Requirement 'A' appears in both MODIFIED and REMOVED sections"}},
      {"duplicates in MODIFIED, REMOVED and FROM; TO is not checked",
       {{}, blocks({"M", "M"}), {"R", "R"}, {{"F", "X"}, {"F", "X"}}},
       {"Duplicate requirement 'M' in MODIFIED section", "Duplicate requirement 'R' in REMOVED section",
        "Duplicate requirement 'F' in RENAMED (FROM) section"}},
      {"rename onto an added or shared new name passes", {blocks({"B"}), {}, {}, {{"A", "B"}, {"C", "B"}}}, {}},
      {"rename of an added name conflicts",
       {blocks({"A"}), {}, {}, {{"A", "B"}}},
       {"Requirement 'A' appears in both RENAMED (FROM) and ADDED sections"}},
      {"rename onto a removed name conflicts",
       {{}, {}, {"B"}, {{"A", "B"}}},
       {"Requirement 'B' appears in both RENAMED (TO) and REMOVED sections"}},
      {"FROM also removed or modified passes", {{}, blocks({"A"}), {"A2"}, {{"A", "X"}, {"A2", "Y"}}}, {}},
      {"letter case makes different names", {blocks({"a", "A"}), blocks({"á"}), {"Á"}, {}}, {}},
      {"conflicts come in first-occurrence order of the first section",
       {blocks({"z", "y", "z", "x"}), blocks({"x", "y", "z"}), {}, {}},
       {"Duplicate requirement 'z' in ADDED section", "Requirement 'z' appears in both ADDED and MODIFIED sections",
        "Requirement 'y' appears in both ADDED and MODIFIED sections",
        "Requirement 'x' appears in both ADDED and MODIFIED sections"}},
  };
  for (const auto& c : cases) {
    auto r = validate_delta_spec(c.plan);
    EXPECT_EQ(displays(r), c.expected) << c.what;
    // is_valid holds exactly when no error was found.
    EXPECT_EQ(r.is_valid, c.expected.empty()) << c.what;
  }
}

TEST(Validator, StructuralFormAndEscaping) {
  auto r = validate_delta_spec({blocks({"A", "A"}), blocks({"A"}), {}, {}});
  // structural_list joins the structural texts with ", " inside brackets, and an empty list gives
  // "[]".
  EXPECT_EQ(structural_list(r.errors), R"([DuplicateInSection { name: "A", section: "ADDED" }, )"
                                       R"(CrossSectionConflict { name: "A", sections: ("ADDED", "MODIFIED") }])");
  EXPECT_EQ(structural_list({}), "[]");

  auto odd = ValidationError::duplicate("q\"b\\s\tt\rr\x01\x7F\u0085é中", "ADDED");
  EXPECT_EQ(odd.structural(),
            "DuplicateInSection { name: \"q\\\"b\\\\s\\tt\\rr\\u{1}\\u{7f}\\u{85}é中\", section: \"ADDED\" }");
  EXPECT_EQ(ValidationError::duplicate("a\nb", "X").structural(),
            R"(DuplicateInSection { name: "a\nb", section: "X" })");
  EXPECT_EQ(ValidationError::invalid_format("m").display(), "Invalid format: m");
  EXPECT_EQ(ValidationError::invalid_format("m").structural(), R"(InvalidFormat { message: "m" })");
}

TEST(Validator, JsonForms) {
  auto r = validate_delta_spec({blocks({"A", "A"}), blocks({"A"}), {}, {}});
  // Each error becomes an object keyed by its kind, and a conflict's two sections become an array.
  EXPECT_EQ(json::compact(r.to_json()),
            R"({"is_valid":false,"errors":[{"DuplicateInSection":{"name":"A","section":"ADDED"}},)"
            R"({"CrossSectionConflict":{"name":"A","sections":["ADDED","MODIFIED"]}}]})");
  EXPECT_EQ(json::compact(ValidationResult{}.to_json()), R"({"is_valid":true,"errors":[]})");
}

TEST(Validator, DuplicatesInOneSection) {
  // For input a,b,a,a,b, errors come in the order the repeats appear, at positions 2, 3 and 4,
  // giving a, a, b.
  auto errs = check_duplicates_in_section({"a", "b", "a", "a", "b"}, "REMOVED");
  ASSERT_EQ(errs.size(), 3u);
  EXPECT_EQ(errs[0], ValidationError::duplicate("a", "REMOVED"));
  EXPECT_EQ(errs[1], ValidationError::duplicate("a", "REMOVED"));
  EXPECT_EQ(errs[2], ValidationError::duplicate("b", "REMOVED"));
}

TEST(Validator, CountsOpenTasks) {
  struct Case {
    std::string text;
    size_t open;
  };
  // Only "- " or "* " followed by "[ ]" counts, after any leading white space, including a tab or
  // U+3000. "[x]", "[X]", "-[ ]", "- []", "+" and numbered items don't count. No space after "]"
  // and CRLF endings are still fine.
  const Case cases[] = {
      {"", 0},
      {"- [ ]", 1},
      {"  - [ ] indented\n* [ ] star\n- [x] done\n- [X] done\n-[ ] tight\n- [] empty\n+ [ ] plus\n1. [ ] num\n", 2},
      {"## Tasks\r\n- [ ] a\r\n\t- [ ]b\r\n\u3000* [ ] wide", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(count_incomplete_tasks(c.text), c.open) << c.text;
}

}  // namespace
}  // namespace veltrix::spec
