/*
 * Tests the JSON layer end to end. `parse` refuses a key repeated within one object at any depth,
 * and refuses nesting past `kMaxDepth` before it recurses. `Record::open` reads a named struct
 * from either object or positional array form, and its typed getters word their errors by the JSON
 * kind found and the range wanted. `decode_text` parses, runs a reader over the value and adds the
 * line and column of the offending token to the error, while `parse` alone names no place. The
 * writers `compact` and `pretty` keep members in insertion order.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace veltrix::json {
namespace {

// Only a key repeated inside the same object is a duplicate: `a` in the outer object and again in
// an inner one is allowed, and the error names the repeated key.
TEST(JsonParse, RejectsDuplicateMembersAtAnyDepth) {
  EXPECT_TRUE(parse(R"({"a":1,"b":{"a":2}})").ok());
  auto top = parse(R"({"a":1,"a":2})");
  ASSERT_FALSE(top.ok());
  EXPECT_EQ(top.error(), "duplicate field `a`");
  auto nested = parse(R"([{"x":{"k":1,"k":1}}])");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(), "duplicate field `k`");
}

// Only the library's exception tag is required to be gone and the words "parse error" present; the
// rest of the reader's message is left free.
TEST(JsonParse, SyntaxErrorHasReaderMessageWithoutLibraryPrefix) {
  auto bad = parse("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().find("[json.exception"), std::string::npos);
  EXPECT_NE(bad.error().find("parse error"), std::string::npos);
}

// Deep nesting is refused before anything recurses over it; the limit itself still parses.
TEST(JsonParse, RefusesNestingDeeperThanTheLimit) {
  // Builds `levels` openers then as many closers, so nested(3, '[', ']') is "[[[]]]", three levels
  // deep.
  auto nested = [](int levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
  };
  const std::string too_deep = "nested too deeply: more than 128 levels of arrays and objects";
  // Exactly `kMaxDepth` levels parse and one more fails; the 100000-level case shows refusal does
  // not depend on how far the nesting goes.
  EXPECT_TRUE(parse(nested(kMaxDepth, '[', ']')).ok());
  EXPECT_EQ(parse(nested(kMaxDepth + 1, '[', ']')).error(), too_deep);
  EXPECT_EQ(parse(nested(100000, '[', ']')).error(), too_deep);
  // Objects count toward the same limit as arrays: 200 chained `{"a":` openers, a 1, then 200
  // closing braces.
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  objects += "1" + std::string(200, '}');
  EXPECT_EQ(parse(objects).error(), too_deep);
  // Depth is counted from the document root, so arrays under an object member hit the limit too.
  EXPECT_EQ(parse("{\"todos\":" + nested(50000, '[', ']') + "}").error(), too_deep);
}

TEST(JsonRecord, ReadsObjectsAndArraysOfValues) {
  // The field list also fixes positions for the array form: index 0 is `id`, 1 `text`, 2 `done`, 3
  // `order`; the object form's unknown member `extra` is ignored.
  const std::vector<std::string_view> fields = {"id", "text", "done", "order"};
  for (const char* text : {R"({"order":3,"text":"t","id":"x","done":true,"extra":1})", R"(["x","t",true,3])"}) {
    auto v = parse(text);
    ASSERT_TRUE(v.ok());
    auto r = Record::open(*v, "Item", fields);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r->text("id"), "x");
    EXPECT_EQ(*r->text("text"), "t");
    EXPECT_TRUE(*r->boolean("done"));
    EXPECT_EQ(*r->i32("order"), 3);
  }
}

TEST(JsonRecord, ErrorsName) {
  struct Case {
    const char* json;
    const char* key;
    const char* kind;  // which getter
    const char* error;
  };
  // Wrong JSON kind gives "invalid type", right kind out of range gives "invalid value":
  // 2147483648 is one past the i32 maximum, -2147483649 one below its minimum, and
  // 18446744073709551615 fits u64 but not i64.
  const Case cases[] = {
      {R"({})", "id", "text", "missing field `id`"},
      {R"({"id":3})", "id", "text", "invalid type: integer `3`, expected a string"},
      {R"({"id":null})", "id", "text", "invalid type: null, expected a string"},
      {R"({"b":"true"})", "b", "bool", "invalid type: string \"true\", expected a boolean"},
      {R"({"n":1.5})", "n", "i64", "invalid type: floating point `1.5`, expected i64"},
      {R"({"n":-1})", "n", "u64", "invalid value: integer `-1`, expected u64"},
      {R"({"n":2147483648})", "n", "i32", "invalid value: integer `2147483648`, expected i32"},
      {R"({"n":-2147483649})", "n", "i32", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"n":18446744073709551615})", "n", "i64", "invalid value: integer `18446744073709551615`, expected i64"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    // All three names are declared so that `{}` reports `id` as missing rather than unknown.
    auto r = Record::open(*v, "R", {"id", "b", "n"});
    ASSERT_TRUE(r.ok());
    std::string got;
    std::string kind = c.kind;
    if (kind == "text") got = r->text(c.key).error();
    else if (kind == "bool") got = r->boolean(c.key).error();
    else if (kind == "i64") got = r->i64(c.key).error();
    else if (kind == "u64") got = r->u64(c.key).error();
    else got = r->i32(c.key).error();
    EXPECT_EQ(got, c.error) << c.json;
  }
}

// The optional getters return an ok result holding an empty optional for both null and absent,
// hence the double dereference; a number under an optional text or bool getter is still an error.
TEST(JsonRecord, OptionalMembersAcceptAbsentAndNullButNotOtherTypes) {
  auto v = parse(R"({"a":null,"c":"x","d":5})");
  ASSERT_TRUE(v.ok());
  auto r = Record::open(*v, "R", {"a", "b", "c", "d"});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->optional_text("a")->has_value());
  EXPECT_FALSE(r->optional_text("b")->has_value());
  EXPECT_EQ(**r->optional_text("c"), "x");
  EXPECT_FALSE(r->optional_text("d").ok());
  EXPECT_FALSE(r->optional_bool("d").ok());
}

// A scalar is refused with the struct name; an array longer than the field list is refused, but a
// shorter one opens and its absent positions read as missing fields.
TEST(JsonRecord, RejectsOtherShapes) {
  auto s = parse(R"("text")");
  ASSERT_TRUE(s.ok());
  auto r = Record::open(*s, "TodoItem", {"id"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid type: string \"text\", expected struct TodoItem");
  auto long_array = parse(R"([1,2,3])");
  EXPECT_FALSE(Record::open(*long_array, "R", {"a", "b"}).ok());
  auto short_array = parse(R"(["x"])");
  auto sr = Record::open(*short_array, "R", {"a", "b"});
  ASSERT_TRUE(sr.ok());
  EXPECT_EQ(sr->text("b").error(), "missing field `b`");
}

// A record with a member of each kind and a nested record, read as the state files are.
Result<std::string> read_outer(const Json& v) {
  // Each step returns its failure at once, so the first member that fails, in this order, is the
  // one reported; on success the inner record's `id` is returned.
  auto r = Record::open(v, "Outer", {"name", "count", "on", "tags", "inner"});
  if (!r.ok()) return std::move(r).take_error();
  VELTRIX_TRY(r->text("name"));
  VELTRIX_TRY(r->u32("count"));
  VELTRIX_TRY(r->boolean("on"));
  auto tags = r->required("tags");
  if (!tags.ok()) return std::move(tags).take_error();
  VELTRIX_TRY(as_text_list(**tags));
  auto inner = r->required("inner");
  if (!inner.ok()) return std::move(inner).take_error();
  auto ir = Record::open(**inner, "Inner", {"id"});
  if (!ir.ok()) return std::move(ir).take_error();
  return ir->text("id");
}

// The place is 1-based and marks the last byte of the token blamed. For
// `{"count":1,...,"inner":{"id":"x"}}` the missing `name` is blamed on the outer closing brace,
// the 50th byte; in `"name": 52` the place is column 12, the digit 2.
TEST(JsonDecodeText, ErrorsNameTheLineAndColumnOfTheFileReader) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // null: reads
  };
  // Written as `pretty` writes files.
  const std::string file =
      "{\n  \"name\": \"n\",\n  \"count\": 1,\n  \"on\": true,\n  \"tags\": [\n    \"a\"\n  ],\n"
      "  \"inner\": {\n    \"id\": \"x\"\n  }\n}";
  // Replaces only the first occurrence of `from`, so each case changes one spot of the pretty
  // file.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string s = file;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The `éé` case shows columns count bytes, not characters: each é is two bytes, which puts
  // `true`'s last byte at column 27.
  const Case cases[] = {
      {"well formed", file, nullptr},
      {"missing member on line 1: the closing brace", R"({"count":1,"on":true,"tags":[],"inner":{"id":"x"}})",
       "missing field `name` at line 1 column 50"},
      {"missing member of a pretty file: its last line", with("  \"on\": true,\n", ""),
       "missing field `on` at line 10 column 1"},
      {"missing member of a nested record", with("{\n    \"id\": \"x\"\n  }", "{}"),
       "missing field `id` at line 8 column 13"},
      {"missing member of an array form: its closing bracket", with("{\n    \"id\": \"x\"\n  }", "[ ]"),
       "missing field `id` at line 8 column 14"},
      {"number for a string: its last digit", with("\"n\"", "52"),
       "invalid type: integer `52`, expected a string at line 2 column 12"},
      {"string for a number: its closing quote", with("1,", "\"7\","),
       "invalid type: string \"7\", expected u32 at line 3 column 14"},
      {"number out of range", with("1,", "-1,"), "invalid value: integer `-1`, expected u32 at line 3 column 13"},
      {"fraction for an integer", with("1,", "1.5e3,"),
       "invalid type: floating point `1500.0`, expected u32 at line 3 column 16"},
      {"null for a boolean", with("true", "null"), "invalid type: null, expected a boolean at line 4 column 12"},
      {"boolean for a string in a list", with("\"a\"", "\"a\", false"),
       "invalid type: boolean `false`, expected a string at line 6 column 14"},
      {"map for a list: refused before its opening brace", with("[\n    \"a\"\n  ]", "{\"a\": [1]}"),
       "invalid type: map, expected a sequence at line 5 column 10"},
      {"list for a record, no space before it", with(": {\n    \"id\": \"x\"\n  }", ":[[]]"),
       "invalid type: sequence, expected a string at line 8 column 11"},
      {"string for a record", with("{\n    \"id\": \"x\"\n  }", "\"x\""),
       "invalid type: string \"x\", expected struct Inner at line 8 column 14"},
      {"too long an array form: its closing bracket", with("{\n    \"id\": \"x\"\n  }", "[\"x\",\n    2]"),
       "invalid length 2, expected struct Inner with 1 elements at line 9 column 6"},
      {"whole text of another type", "\n  7", "invalid type: integer `7`, expected struct Outer at line 2 column 3"},
      {"columns count bytes", R"({"name":"éé","count":true})",
       "invalid type: boolean `true`, expected u32 at line 1 column 27"},
      {"duplicate member: its key and the space after it", with("  \"on\"", "  \"name\" : 1,\n  \"on\""),
       "duplicate field `name` at line 4 column 9"},
      {"duplicate member of a nested record", with("\"id\": \"x\"", "\"id\": \"x\", \"i\\u0064\": \"y\""),
       "duplicate field `id` at line 9 column 24"},
      {"too deep: the opening bracket past the limit",
       "{\"inner\":\n" + std::string(200, '[') + std::string(200, ']') + "}",
       "nested too deeply: more than 128 levels of arrays and objects at line 2 column 128"},
      {"syntax error: the parser's own place, counted the same way", with("\"id\": \"x\"", "\"id\": \"x\",\n  "),
       "parse error at line 11, column 3: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
  };
  for (const auto& c : cases) {
    // `decode_text` hands the parsed value to `read_outer` and places whatever error it returns in
    // the text.
    auto got = decode_text(c.text, read_outer);
    if (!c.error) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << got.error();
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }

  // The same errors without the file reader, as for command arguments, name no place.
  auto plain = parse(with("true", "null"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(read_outer(*plain).error(), "invalid type: null, expected a boolean");
  EXPECT_EQ(parse(with("  \"on\"", "  \"name\" : 1,\n  \"on\"")).error(), "duplicate field `name`");
}

// `zeta` stays ahead of `alpha` because insertion order is kept, non-ASCII text is written as is,
// and `pretty` ends at the closing brace with no newline.
TEST(JsonWrite, PrettyUsesTwoSpacesAndNoFinalNewlineCompactKeepsOrder) {
  Json v = Json::object();
  v["zeta"] = 1;
  v["alpha"] = Json::array({"中", true});
  EXPECT_EQ(compact(v), R"({"zeta":1,"alpha":["中",true]})");
  EXPECT_EQ(pretty(v), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    \"中\",\n    true\n  ]\n}");
}

}  // namespace
}  // namespace veltrix::json
