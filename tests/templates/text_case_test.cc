// Upper-casing a name's first character.
#include "templates/text_case.h"

#include <gtest/gtest.h>

namespace veltrix::templates {
namespace {

// Only the first character changes, and it may take more than one byte. One case's upper case is
// the two letters "SS", one is a two-byte accented letter, and empty, digit-led and already
// capitalised input pass through unchanged.
TEST(TextCase, UpperFirst) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"proposal", "Proposal"},
               {"bulk-archive", "Bulk-archive"},
               {"", ""},
               {"Ff", "Ff"},
               {"\xC3\x9F"
                "x",
                "SSx"},
               {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
               {"1st", "1st"}};
  for (const auto& c : cases) EXPECT_EQ(upper_first(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltrix::templates
