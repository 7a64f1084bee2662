// JSON reading for the program's own records and the commands' arguments: members in any order,
// unknown members skipped, a member given twice, a missing required member or a value of another
// type (a fraction or an out-of-range number for an integer too) is an error with the reader's
// message. Writing: compact for the page, two-space pretty-printing for files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::json {

// Parses a whole text; rejects duplicate members at any depth, and nesting deeper than
// kMaxDepth, which later recursive walks (copies, dumps, describe) could not survive.
inline constexpr int kMaxDepth = 128;
Result<Json> parse(std::string_view text);

namespace detail {
// As parse, but a duplicate member or too deep a nesting ends in " at line L column C".
Result<Json> parse_located(std::string_view text);

// While alive, the errors this module builds (on this thread) for values of `root` end in
// " at line L column C" of `text`, the text `root` was parsed from.
class LocatedScope {
 public:
  LocatedScope(std::string_view text, const Json& root);
  ~LocatedScope();
  LocatedScope(const LocatedScope&) = delete;
  LocatedScope& operator=(const LocatedScope&) = delete;

  // The innermost scope of this thread, or null.
  static const LocatedScope* current();
  // " at line L column C" for the last character of `node`, or for the one just before it when
  // `before`; "" when `node` is not part of this tree.
  std::string at(const Json& node, bool before) const;

 private:
  std::string_view text_;
  const Json* root_;
  const LocatedScope* outer_;
};
}  // namespace detail

// Reads a file's text into records with `decode`, naming places in the form of serde_json's reader:
// a duplicate member, too deep a nesting and every error `decode` meets in the records of this
// module (missing field, invalid type, invalid value, invalid length) end in " at line L column C".
// The line is 1-based; the column is that, in bytes, of the last character read when the error was
// found: a wrong value's last one, or the one just before a sequence or map of the wrong type (not
// entered), or a record's closing bracket for a missing member or too many elements. Syntax errors
// keep the parser's own "parse error at line L, column C: ...". Nothing is kept while parsing:
// places are found again in the text only when an error is made.
template <typename Decode>
auto decode_text(std::string_view text, Decode&& decode) -> std::invoke_result_t<Decode&, const Json&> {
  auto parsed = detail::parse_located(text);
  if (!parsed.ok()) return std::move(parsed).take_error();
  detail::LocatedScope scope(text, *parsed);
  return decode(*parsed);
}

// "string \"x\"", "integer `3`", "boolean `true`", "null", "sequence", "map", ...
std::string describe(const Json& v);
// "invalid type: <describe(v)>, expected <expected>"
Error invalid_type(const Json& v, std::string_view expected);

Result<std::string> as_text(const Json& v);
Result<bool> as_bool(const Json& v);
Result<int64_t> as_i64(const Json& v);
Result<uint64_t> as_u64(const Json& v);
Result<int32_t> as_i32(const Json& v);
Result<uint32_t> as_u32(const Json& v);
Result<std::vector<std::string>> as_text_list(const Json& v);

// A record read from an object, or from an array of its values in field order.
class Record {
 public:
  // `fields` lists the record's members in declaration order; `name` is the record's type name.
  static Result<Record> open(const Json& v, std::string_view name, std::vector<std::string_view> fields);

  // The member, or null if it is absent (nullptr, not a JSON null).
  const Json* find(std::string_view key) const;
  // A required member: "missing field `key`" when absent.
  Result<const Json*> required(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<int64_t> i64(std::string_view key) const;
  Result<uint64_t> u64(std::string_view key) const;
  Result<int32_t> i32(std::string_view key) const;
  Result<uint32_t> u32(std::string_view key) const;
  // Absent or null: nothing.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view key) const;

 private:
  const Json* value_ = nullptr;
  std::vector<std::string_view> fields_;
  bool positional_ = false;
};

// An array of each record's to_json, in order. (A list of text needs no helper: Json(list).)
template <typename List>
Json records(const List& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

// The records of an array, each read by R::from_json; the first error ends the reading.
template <typename R>
Result<std::vector<R>> record_list(const Json& array) {
  if (!array.is_array()) return invalid_type(array, "a sequence");
  std::vector<R> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    auto record = R::from_json(element);
    if (!record.ok()) return std::move(record).take_error();
    out.push_back(std::move(*record));
  }
  return out;
}

// Compact text, as records go to the page.
std::string compact(const Json& v);
// Two-space indentation, no line feed after the closing brace, as files are written.
std::string pretty(const Json& v);

}  // namespace veltrix::json
