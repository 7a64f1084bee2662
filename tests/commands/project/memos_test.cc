#include "commands/project/memos.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "cmd_driver.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::run_batch;
using veltrix::testing::ScopedHome;
using veltrix::testing::TempTree;
using veltrix::testing::Unwritable;
using veltrix::testing::write_file;

class MemosTest : public ::testing::Test {
 protected:
  TempTree project_;
  // Each test gets a fresh temporary project, and this is the store's path inside it.
  std::string file() const { return project_.path(".veltrix/todos.json"); }
};

TEST_F(MemosTest, MissingFileIsTheEmptyListAndCreatesNothing) {
  auto todos = get_todos(project_.root());
  ASSERT_TRUE(todos.ok()) << todos.error();
  EXPECT_TRUE(todos->empty());
  EXPECT_FALSE(fs::exists(project_.path(".veltrix")));
  EXPECT_FALSE(fs::exists(project_.path(".gitignore")));
}

TEST_F(MemosTest, FirstSaveCreatesTheFolderTheIgnoreEntryAndTheExactFile) {
  // The first item holds quotes, a backslash, non-ASCII UTF-8, a newline and a control byte, to
  // test escaping. The second holds the largest u64 and i32 values, to show no precision is lost.
  std::vector<TodoItem> todos = {
      {"b-2", "second \"quoted\" \\ caf\xC3\xA9\n\x01", true, 1700000100, -3},
      {"a-1", "first", false, 18446744073709551615ull, 2147483647},
  };
  ASSERT_TRUE(save_todos(project_.root(), todos).ok());
  // With no .gitignore present, one is created holding only the entry.
  EXPECT_EQ(read_file(project_.path(".gitignore")), ".veltrix/\n");
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"todos\": [\n"
            "    {\n"
            "      \"id\": \"b-2\",\n"
            "      \"text\": \"second \\\"quoted\\\" \\\\ caf\xC3\xA9\\n\\u0001\",\n"
            "      \"completed\": true,\n"
            "      \"created_at\": 1700000100,\n"
            "      \"order\": -3\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"a-1\",\n"
            "      \"text\": \"first\",\n"
            "      \"completed\": false,\n"
            "      \"created_at\": 18446744073709551615,\n"
            "      \"order\": 2147483647\n"
            "    }\n"
            "  ]\n"
            "}");
  // Given order is kept, never sorted by `order`.
  auto back = get_todos(project_.root());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, todos);
}

TEST_F(MemosTest, SavingTheEmptyListWritesAnEmptyArray) {
  ASSERT_TRUE(save_todos(project_.root(), {}).ok());
  EXPECT_EQ(read_file(file()), "{\n  \"todos\": []\n}");
}

TEST_F(MemosTest, ReadsTheFileByTheRecordRules) {
  struct Case {
    const char* name;
    const char* file;
    const char* error;  // null: reads as `expect`
  };
  // Every successful case below must read back to exactly this item.
  const char* ok_item = R"({"id":"x","text":"t","completed":false,"created_at":7,"order":1})";
  // Members match by name in any order, and unknown ones are skipped. An item, or the whole
  // record, may also be a positional array: id, text, completed, created_at, order. A missing
  // order is allowed and defaults to 0; a too-short array fails on the first missing required
  // field.
  const Case cases[] = {
      {"members in any order, unknown skipped",
       R"({"extra":{"deep":[1]},"todos":[{"order":1,"colour":"red","created_at":7,"completed":false,"text":"t","id":"x"}]})",
       nullptr},
      {"array form of the item", R"({"todos":[["x","t",false,7,1]]})", nullptr},
      {"array form of both records", R"([[["x","t",false,7,1]]])", nullptr},
      {"trailing white space", "{\"todos\":[[\"x\",\"t\",false,7,1]]}\n \t", nullptr},
      {"duplicate member in an item", R"({"todos":[{"id":"x","id":"y","text":"t","completed":false,"created_at":7}]})",
       "duplicate field `id` at line 1 column 24"},
      {"duplicate todos", R"({"todos":[],"todos":[]})", "duplicate field `todos` at line 1 column 19"},
      {"missing todos", R"({"items":[]})", "missing field `todos` at line 1 column 12"},
      {"missing text", R"({"todos":[{"id":"x","completed":false,"created_at":7}]})",
       "missing field `text` at line 1 column 53"},
      {"array form too short", R"({"todos":[["x","t",false]]})", "missing field `created_at` at line 1 column 25"},
      {"array form too long", R"({"todos":[["x","t",false,7,1,2]]})",
       "invalid length 6, expected struct TodoItem with 5 elements at line 1 column 31"},
      {"completed as a string", R"({"todos":[{"id":"x","text":"t","completed":"no","created_at":7}]})",
       "invalid type: string \"no\", expected a boolean at line 1 column 47"},
      {"id as a number", R"({"todos":[{"id":1,"text":"t","completed":false,"created_at":7}]})",
       "invalid type: integer `1`, expected a string at line 1 column 17"},
      {"negative created_at", R"({"todos":[{"id":"x","text":"t","completed":false,"created_at":-1}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 64"},
      {"fractional created_at", R"({"todos":[{"id":"x","text":"t","completed":false,"created_at":1.5}]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 65"},
      {"order above 32 bits",
       R"({"todos":[{"id":"x","text":"t","completed":false,"created_at":7,"order":2147483648}]})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 82"},
      {"order null", R"({"todos":[{"id":"x","text":"t","completed":false,"created_at":7,"order":null}]})",
       "invalid type: null, expected i32 at line 1 column 76"},
      {"todos not a list", R"({"todos":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {"item not a record", R"({"todos":["x"]})",
       "invalid type: string \"x\", expected struct TodoItem at line 1 column 13"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.file);
    auto todos = get_todos(project_.root());
    if (c.error) {
      ASSERT_FALSE(todos.ok()) << c.name;
      EXPECT_EQ(todos.error(), c.error) << c.name;
      EXPECT_EQ(read_file(file()), c.file) << "a failed read leaves the file: " << c.name;
      continue;
    }
    ASSERT_TRUE(todos.ok()) << c.name << ": " << todos.error();
    ASSERT_EQ(todos->size(), 1u) << c.name;
    // Both sides are compared as dumped parsed JSON, so the member spacing in ok_item does not
    // matter.
    EXPECT_EQ(todos->front().to_json().dump(), json::Json::parse(ok_item).dump()) << c.name;
  }

  // Nothing but white space may follow the record.
  write_file(file(), R"({"todos":[]} [])");
  auto trailing = get_todos(project_.root());
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(
      trailing.error(),
      "parse error at line 1, column 14: syntax error while parsing value - unexpected '['; expected end of input");
}

TEST_F(MemosTest, MissingOrderAndExtraMembersAreNormalisedByTheNextSave) {
  write_file(file(), R"({"todos":[{"id":"x","text":"t","completed":true,"created_at":9,"colour":"red"}]})");
  auto todos = get_todos(project_.root());
  ASSERT_TRUE(todos.ok()) << todos.error();
  ASSERT_EQ(todos->size(), 1u);
  EXPECT_EQ((*todos)[0].order, 0);
  // A save writes only the known fields, so it fills in order 0 and drops "colour".
  ASSERT_TRUE(save_todos(project_.root(), *todos).ok());
  const std::string saved = read_file(file());
  EXPECT_EQ(saved.find("colour"), std::string::npos);
  EXPECT_NE(saved.find("      \"order\": 0\n"), std::string::npos) << saved;
}

TEST_F(MemosTest, UnreadableFileFailsWithTheFileError) {
  // A lone \xE9 byte is not UTF-8, so reading the file fails before any JSON parsing.
  write_file(file(), "{\"todos\":[[\"x\",\"caf\xE9\",false,7]]}");
  auto todos = get_todos(project_.root());
  ASSERT_FALSE(todos.ok());
  EXPECT_EQ(todos.error(), "stream did not contain valid UTF-8");
}

TEST_F(MemosTest, SaveFailsBeforeWritingWhenTheIgnoreEntryCannotBeWritten) {
  const std::string before = R"({"todos":[]})";
  write_file(file(), before);
  write_file(project_.path(".gitignore"), "dist/");
  Unwritable lock(project_.path(".gitignore"));
  if (!lock.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  auto st = save_todos(project_.root(), {{"x", "t", false, 1, 0}});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), fs::os_error_text(::geteuid() == 0 ? EPERM : EACCES));
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(MemosTest, SaveFailsWithTheFolderError) {
  write_file(project_.path("blocker"), "");
  // The parent path runs through a plain file, so creating the folders fails with EEXIST.
  auto st = save_todos(project_.path("blocker/sub"), {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
}

// Through the dispatcher of the headless driver, with HOME in a temporary folder.
TEST(StoreCommands, MemosRoundTripAndBadItemsAreArgumentRejections) {
  TempTree home;
  ScopedHome scoped(home.root());
  const std::string project = home.path("proj");
  const std::string p = "{\"projectPath\":\"" + project + "\"";
  const std::string out = run_batch(
      home, "get_todos " + p + "}\n" + "save_todos " + p +
                ",\"todos\":[[\"a\",\"one\",false,5],{\"id\":\"b\",\"text\":\"two\",\"completed\":true,"
                "\"created_at\":6,\"order\":-1,\"pinned\":true}]}\n" +
                "get_todos " + p + "}\n" + "save_todos " + p +
                ",\"todos\":[{\"id\":\"c\",\"text\":\"x\",\"completed\":false,\"created_at\":-1}]}\n" + "save_todos " +
                p + ",\"todos\":{}}\n" + "save_todos " + p + "}\n" + "get_todos " + p + "}\n");
  EXPECT_EQ(out,
            "[]\n"
            "null\n"
            "[{\"id\":\"a\",\"text\":\"one\",\"completed\":false,\"created_at\":5,\"order\":0},"
            "{\"id\":\"b\",\"text\":\"two\",\"completed\":true,\"created_at\":6,\"order\":-1}]\n"
            "error: invalid args `todos` for command `save_todos`: invalid value: integer `-1`, expected u64\n"
            "error: invalid args `todos` for command `save_todos`: invalid type: map, expected a sequence\n"
            "error: invalid args `todos` for command `save_todos`: missing required key todos\n"
            "[{\"id\":\"a\",\"text\":\"one\",\"completed\":false,\"created_at\":5,\"order\":0},"
            "{\"id\":\"b\",\"text\":\"two\",\"completed\":true,\"created_at\":6,\"order\":-1}]\n");
  // The driver path also creates the ignore entry on the first save.
  EXPECT_EQ(read_file(project + "/.gitignore"), ".veltrix/\n");
}

}  // namespace
}  // namespace veltrix::commands::project
