#include "util/json.h"

#include <gtest/gtest.h>

namespace veltrix::json {
namespace {

TEST(JsonParse, RejectsDuplicateMembersAtAnyDepth) {
  EXPECT_TRUE(parse(R"({"a":1,"b":{"a":2}})").ok());
  auto top = parse(R"({"a":1,"a":2})");
  ASSERT_FALSE(top.ok());
  EXPECT_EQ(top.error(), "duplicate field `a`");
  auto nested = parse(R"([{"x":{"k":1,"k":1}}])");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(), "duplicate field `k`");
}

TEST(JsonParse, SyntaxErrorHasReaderMessageWithoutLibraryPrefix) {
  auto bad = parse("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().find("[json.exception"), std::string::npos);
  EXPECT_NE(bad.error().find("parse error"), std::string::npos);
}

// Deep nesting is refused before anything recurses over it; the limit itself still parses.
TEST(JsonParse, RefusesNestingDeeperThanTheLimit) {
  auto nested = [](int levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
  };
  const std::string too_deep = "nested too deeply: more than 128 levels of arrays and objects";
  EXPECT_TRUE(parse(nested(kMaxDepth, '[', ']')).ok());
  EXPECT_EQ(parse(nested(kMaxDepth + 1, '[', ']')).error(), too_deep);
  EXPECT_EQ(parse(nested(100000, '[', ']')).error(), too_deep);
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  objects += "1" + std::string(200, '}');
  EXPECT_EQ(parse(objects).error(), too_deep);
  EXPECT_EQ(parse("{\"todos\":" + nested(50000, '[', ']') + "}").error(), too_deep);
}

TEST(JsonRecord, ReadsObjectsAndArraysOfValues) {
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

TEST(JsonWrite, PrettyUsesTwoSpacesAndNoFinalNewlineCompactKeepsOrder) {
  Json v = Json::object();
  v["zeta"] = 1;
  v["alpha"] = Json::array({"中", true});
  EXPECT_EQ(compact(v), R"({"zeta":1,"alpha":["中",true]})");
  EXPECT_EQ(pretty(v), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    \"中\",\n    true\n  ]\n}");
}

}  // namespace
}  // namespace veltrix::json
