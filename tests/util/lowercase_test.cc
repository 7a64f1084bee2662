#include "util/lowercase.h"

#include <gtest/gtest.h>

namespace veltrix::text {
namespace {

TEST(Lowercase, FullMappingNotJustAscii) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Spec DELTA", "spec delta"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},          // ÄRGER
      {"\xC4\xB0", "i\xCC\x87"},                 // İ becomes two characters
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},  // ΟΣ: final sigma
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},  // ΣΟ: medial sigma
      {"\xE1\xBA\x9E", "\xC3\x9F"},              // ẞ
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Lowercase, UpperCasingUsesTheRootLocaleAndMayGrow) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"spec delta", "SPEC DELTA"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},                                               // ß becomes two characters
      {"i", "I"},                                                // not the Turkish dotted İ
      {"\xCF\x83\xCE\xBF\xCF\x82", "\xCE\xA3\xCE\x9F\xCE\xA3"},  // σος: both sigmas
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper(c.in), c.out) << c.in;
}

TEST(Lowercase, LinesContainingFollowsTheLineRules) {
  struct Case {
    const char* text;
    const char* needle;
    bool first_only;
    std::vector<size_t> lines;
  };
  const Case cases[] = {
      {"Alpha\nbeta ALPHA alpha\r\ngamma\nALPHA", "alpha", false, {0, 1, 3}},
      {"Alpha\nbeta ALPHA alpha\r\ngamma\nALPHA", "alpha", true, {0}},
      {"one\ntwo\n", "o\nt", false, {}},  // never across a line feed
      {"ab\r\ncd", "b\r", false, {}},     // the dropped carriage return is not part of the line
      {"ab\rx\ncd", "b\r", false, {0}},   // a carriage return inside a line is
      {"no match here", "zzz", false, {}},
      {"x\ny\n", "", true, {0}},
      {"x\ny\n", "", false, {0, 1}},  // the empty piece after the last line feed is no line
      {"\xC4\xB0stanbul\nother", "i\xCC\x87stan", false, {0}},
      {"  auth\nx auth", " auth", false, {0, 1}},
      {"auth\nx", " auth", false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_containing(c.text, c.needle, c.first_only), c.lines) << c.text;
}

}  // namespace
}  // namespace veltrix::text
