// A short, deterministic run of the fuzz properties, so CI covers them without libFuzzer
// (scripts/fuzz runs the real, coverage-guided targets).
#include "spec_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace veltrix::fuzz {
namespace {

// Inputs stitched together from the grammar's pieces, in any order, with odd bytes between.
std::string random_input(std::mt19937& rng) {
  static const std::string_view pieces[] = {
      "## ADDED Requirements\n",
      "## MODIFIED Requirements\n",
      "## REMOVED Requirements\n",
      "## RENAMED Requirements\n",
      "## Requirements\n",
      "## Notes\n",
      "# Title\n",
      "### Requirement: A\n",
      "### Requirement: B\n",
      "###  Requirement:\tA\n",
      "### Requirement:\n",
      "   ### Requirement: C\n",
      "- `### Requirement: A`\n",
      "FROM: ### Requirement: A\n",
      "- FROM: `### Requirement: B`\n",
      "TO: ### Requirement: C\n",
      "- TO: ### Requirement: D\n",
      "---\n",
      "--- \n",
      "\n",
      "\r\n",
      "\r",
      "body text\n",
      "#### Scenario: s\n",
      "<!-- @trace\n",
      "source: c\n",
      "updated: 2025-01-01\n",
      "code:\n",
      "tests:\n",
      "  - src/a.ts\n",
      "-->\n",
      "```\n",
      "# comment\n",
      "- [ ] task\n",
      "\u3000\u00A0",
      "\u180E",
      "\xFF",
      std::string_view("\0", 1),
      "`",
      "*",
      "- ",
      "* ",
  };
  std::uniform_int_distribution<size_t> count(0, 40), pick(0, std::size(pieces) - 1);
  std::string s;
  for (size_t n = count(rng); n > 0; --n) s.append(pieces[pick(rng)]);
  if (rng() % 4 == 0) s.append(1, '\0').append(pieces[pick(rng)]).append(pieces[pick(rng)]);
  return s;
}

TEST(FuzzSmoke, PropertiesHoldOnSeedsAndGeneratedInputs) {
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(VELTRIX_FUZZ_SEEDS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    inputs.push_back(ss.str());
  }
  ASSERT_FALSE(inputs.empty());
  std::mt19937 rng(20250101);
  for (int i = 0; i < 3000; ++i) inputs.push_back(random_input(rng));
  // The checks abort on a violation, which fails this test with the property's name.
  for (const auto& in : inputs) {
    check_delta_parser(in);
    check_specs_apply(in);
    check_trace_parser(in);
  }
}

}  // namespace
}  // namespace veltrix::fuzz
