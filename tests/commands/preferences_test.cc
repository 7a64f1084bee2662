/*
 * Tests the preferences commands with HOME pointed into a temporary tree. They cover reading,
 * writing, where the file lives, and the error each command gives. Each test calls
 * get_preferences, set_preference or get_preferences_path and then reads the file's bytes
 * directly, so both the answer and what lands on disk are checked.
 */
#include "commands/preferences.h"

#include <gtest/gtest.h>

#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::commands::backup {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::ScopedHome;
using veltrix::testing::TempTree;
using veltrix::testing::write_file;

class PreferencesTest : public ::testing::Test {
 protected:
  // Declared before scoped_, so the tree exists before HOME points at it, and HOME is restored
  // before home_ is destroyed, since members are destroyed in reverse order.
  TempTree home_;
  ScopedHome scoped_{home_.root()};
  std::string file() const { return home_.path(".veltrix/preferences.json"); }
};

TEST_F(PreferencesTest, NoFileReadsAsNullAndCreatesNothing) {
  // The path is reported under HOME even while no file exists there.
  EXPECT_EQ(*get_preferences_path(), home_.path(".veltrix/preferences.json"));
  auto prefs = get_preferences();
  ASSERT_TRUE(prefs.ok()) << prefs.error();
  EXPECT_EQ(json::compact(prefs->to_json()), R"({"last_backup_path":null})");
  // Reading must not create the .veltrix folder; set_preference does, as the next tests show.
  EXPECT_FALSE(fs::exists(home_.path(".veltrix")));
}

TEST_F(PreferencesTest, SetWritesTheExactFileAndAnEmptyValueClearsIt) {
  ASSERT_TRUE(set_preference("last_backup_path", "/b/caf\xC3\xA9 \"1\".zip").ok());
  // The file gets two-space indentation and no final line feed, the quotes in the value are
  // escaped, and the non-ASCII bytes are written unchanged.
  EXPECT_EQ(read_file(file()), "{\n  \"last_backup_path\": \"/b/caf\xC3\xA9 \\\"1\\\".zip\"\n}");
  EXPECT_EQ(get_preferences()->last_backup_path, "/b/caf\xC3\xA9 \"1\".zip");
  // An empty value is stored as JSON null, not as an empty string, and reads back as no value.
  ASSERT_TRUE(set_preference("last_backup_path", "").ok());
  EXPECT_EQ(read_file(file()), "{\n  \"last_backup_path\": null\n}");
  EXPECT_EQ(get_preferences()->last_backup_path, std::nullopt);
}

TEST_F(PreferencesTest, UnknownKeyCreatesTheFolderButWritesNothing) {
  auto st = set_preference("theme", "dark");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Unknown preference key: theme");
  // The folder is made before the key is checked, so a rejected key still leaves .veltrix behind.
  EXPECT_TRUE(fs::is_dir(home_.path(".veltrix")));
  EXPECT_FALSE(fs::exists(file()));

  write_file(file(), R"({"last_backup_path":"/kept"})");
  // Keys are compared case-sensitively, and a rejected key leaves an existing file byte for byte
  // as it was.
  EXPECT_EQ(set_preference("Last_backup_path", "/x").error(), "Unknown preference key: Last_backup_path");
  EXPECT_EQ(read_file(file()), R"({"last_backup_path":"/kept"})");
}

TEST_F(PreferencesTest, ReadsTheFileByItsRules) {
  struct Case {
    const char* file;
    const char* answer;  // compact answer, or null when reading fails
    const char* error = nullptr;
  };
  // Unknown members are skipped and a one-element array fills the field by position. Duplicates, a
  // wrong type, a non-object top level and bytes that are not UTF-8 each fail, with line and
  // column where the message has them.
  const Case cases[] = {
      {"{}", R"({"last_backup_path":null})"},
      {R"({"last_backup_path":null})", R"({"last_backup_path":null})"},
      {R"({"other":[1,{"a":2}],"last_backup_path":"/p"})", R"({"last_backup_path":"/p"})"},
      {R"(["/p"])", R"({"last_backup_path":"/p"})"},
      {R"({"last_backup_path":"/a","last_backup_path":"/b"})", nullptr,
       "duplicate field `last_backup_path` at line 1 column 43"},
      {R"({"last_backup_path":5})", nullptr, "invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"("text")", nullptr, "invalid type: string \"text\", expected struct Preferences at line 1 column 6"},
      {"{\"last_backup_path\":\"\xE9\"}", nullptr, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.file);
    auto prefs = get_preferences();
    if (c.answer) {
      ASSERT_TRUE(prefs.ok()) << c.file << ": " << prefs.error();
      EXPECT_EQ(json::compact(prefs->to_json()), c.answer) << c.file;
    } else {
      ASSERT_FALSE(prefs.ok()) << c.file;
      EXPECT_EQ(prefs.error(), c.error) << c.file;
    }
  }
}

TEST_F(PreferencesTest, SetReplacesADamagedFileAndDropsOtherMembers) {
  // Text that is not valid preferences, or that carries extra members, is overwritten by a file
  // holding only the known field.
  for (const char* before : {"{broken", R"({"last_backup_path":1})", R"({"keep":true,"last_backup_path":"/old"})"}) {
    write_file(file(), before);
    ASSERT_TRUE(set_preference("last_backup_path", "/new").ok()) << before;
    EXPECT_EQ(read_file(file()), "{\n  \"last_backup_path\": \"/new\"\n}") << before;
  }
  // A file that cannot be read at all is an error, and stays as it is.
  write_file(file(), "\xFF");
  // Only bytes that are not UTF-8 make set_preference fail instead of overwriting.
  EXPECT_EQ(set_preference("last_backup_path", "/x").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(file()), "\xFF");
}

TEST_F(PreferencesTest, NoHomeIsAnError) {
  ScopedHome none(std::nullopt);
  // With HOME unset, all three entry points fail with the same message.
  EXPECT_EQ(get_preferences_path().error(), "Could not determine home directory");
  EXPECT_EQ(get_preferences().error(), "Could not determine home directory");
  EXPECT_EQ(set_preference("last_backup_path", "/x").error(), "Could not determine home directory");
}

}  // namespace
}  // namespace veltrix::commands::backup
