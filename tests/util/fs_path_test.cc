// What a path from the page may not hold.
#include "util/fs_path.h"

#include <gtest/gtest.h>

#include <string>

#include "test_tree.h"

namespace veltrix {
namespace {

TEST(FsPath, FromThePageANulOrALossyNameIsRefused) {
  testing::TempTree t;
  // "\xFF" is listed as U+FFFD, so a U+FFFD component here could stand for either.
  t.mkdir("\xFF");
  t.mkdir("plain");
  const std::string shown = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    const char* error;  // null: taken as it is
  };
  const Case cases[] = {
      {t.path("plain"), nullptr},
      {t.path("plain/missing/file.md"), nullptr},
      {"relative/name", nullptr},
      {"", nullptr},
      {std::string("/tmp/a\0b", 8), "a path may not contain a NUL character"},
      {std::string("\0", 1), "a path may not contain a NUL character"},
      {t.path(shown), "\"\xEF\xBF\xBD\" also names an entry whose name is not valid UTF-8"},
      {t.path(shown + "/deeper"), "\"\xEF\xBF\xBD\" also names an entry whose name is not valid UTF-8"},
      // With no name beside it that reads so, a U+FFFD is a name like any other.
      {t.path("plain/" + shown), nullptr},
  };
  for (const auto& c : cases) {
    auto made = FsPath::from_page(c.text);
    if (!c.error) {
      ASSERT_TRUE(made.ok()) << c.text << ": " << made.error();
      EXPECT_EQ(made->str(), c.text);
    } else {
      ASSERT_FALSE(made.ok()) << c.text;
      EXPECT_EQ(made.error(), c.error) << c.text;
    }
  }
}

// The app's own paths are made without the page's checks; the text is kept whole.
TEST(FsPath, MadeByTheAppItKeepsItsTextWhole) {
  const std::string nul("/tmp/a\0b", 8);
  FsPath path(nul);
  EXPECT_EQ(path.str(), nul);
  const std::string& text = path;
  EXPECT_EQ(text.size(), 8u);
  EXPECT_TRUE(refuse_nul("/tmp/plain").ok());
  EXPECT_FALSE(refuse_nul(nul).ok());
}

}  // namespace
}  // namespace veltrix
