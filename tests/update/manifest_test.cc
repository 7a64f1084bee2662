// The update manifest and the version order that decides whether an offer is newer.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "util/json.h"

namespace veltrix::update {
namespace {

// Dereferences the parse result without a check, so every text passed in must be a valid version.
SemVer v(const std::string& text) { return *parse_semver(text); }

TEST(Manifest, ReadsFieldsAndNamesWhatIsWrong) {
  // The unknown field `extra` does not make parsing fail.
  auto m = parse_manifest(R"({"version":"1.2.0","url":"https://h/a.zip","signature":"s","notes":"n","extra":1})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->parsed.minor, 2u);
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pub_date, "");
  // pub_date is absent from the input and reads as empty, yet to_json still writes it. url and
  // signature are left out of to_json.
  EXPECT_EQ(json::compact(m->to_json()), R"({"version":"1.2.0","notes":"n","pub_date":""})");

  // Only the start of each error is checked, so whatever detail follows the colon can change
  // without breaking the test.
  const std::pair<const char*, const char*> bad[] = {
      {"not json", "invalid update manifest: "},
      {R"({"url":"https://h/a","signature":"s"})", "invalid update manifest: missing field `version`"},
      {R"({"version":"1.2","url":"https://h/a","signature":"s"})", "invalid update manifest: invalid version: 1.2"},
      {R"({"version":"1.2.0","url":7,"signature":"s"})", "invalid update manifest: invalid type: "},
      {R"({"version":"1.2.0","url":"https://h/a"})", "invalid update manifest: missing field `signature`"},
  };
  for (auto [text, prefix] : bad) {
    auto r = parse_manifest(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  }
}

// The list walks semantic-version precedence: a pre-release sorts below its release, and numeric
// parts compare as numbers (beta.2 before beta.11, 1.1.2 before 1.1.10). A shorter pre-release
// sorts below a longer one with the same start, and a numeric identifier below a word.
TEST(Versions, FollowSemanticVersionOrder) {
  // Each is below the next.
  const char* order[] = {"0.9.9",        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
                         "1.1.2",        "1.1.10",        "2.0.0"};
  // Each neighbouring pair is compared both ways and each version with itself, so the order is
  // checked as strict and consistent in both directions.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(compare_versions(v(order[i]), v(order[i + 1])), 0) << order[i] << " < " << order[i + 1];
    EXPECT_GT(compare_versions(v(order[i + 1]), v(order[i])), 0) << order[i + 1] << " > " << order[i];
    EXPECT_EQ(compare_versions(v(order[i]), v(order[i])), 0) << order[i];
  }
}

}  // namespace
}  // namespace veltrix::update
