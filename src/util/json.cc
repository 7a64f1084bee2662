#include "util/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace veltrix::json {

namespace {

// Both carry the ordinal, in the text's order, of the offending key or opening bracket, so that a
// reader of a file can find its place again without the parser keeping positions.
struct DuplicateMember {
  std::string key;
  size_t ordinal;
};
struct TooDeep {
  size_t ordinal;
};

std::string strip_exception_prefix(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_bom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

// The offset just past the string whose opening quote is at `pos`.
size_t past_string(std::string_view text, size_t pos) {
  for (++pos; pos < text.size() && text[pos] != '"'; ++pos)
    if (text[pos] == '\\') ++pos;
  return pos + 1;
}

// " at line L column C" once `consumed` bytes of `text` are read: C counts the bytes read on line L,
// so it is the column of the last one.
std::string position_after(std::string_view text, size_t consumed) {
  consumed = std::min(consumed, text.size());
  const std::string_view read = text.substr(0, consumed);
  const size_t newline = read.rfind('\n');
  const size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const size_t line = 1 + static_cast<size_t>(std::count(read.begin(), read.begin() + line_start, '\n'));
  return fmt::format(" at line {} column {}", line, consumed - line_start);
}

// How many bytes of a text (whose start parsed) a reader has read when it finds the `ordinal`-th key
// repeated: its closing quote and the white space after it, up to the colon.
size_t key_end(std::string_view text, size_t ordinal) {
  std::vector<char> open;
  char previous = '\0';  // the last character outside strings and white space
  for (size_t pos = skip_bom(text); pos < text.size();) {
    const char c = text[pos];
    if (is_space(c)) {
      ++pos;
      continue;
    }
    if (c != '"') {
      if (c == '{' || c == '[') open.push_back(c);
      if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
      previous = c;
      ++pos;
      continue;
    }
    const bool key = !open.empty() && open.back() == '{' && (previous == '{' || previous == ',');
    pos = past_string(text, pos);
    previous = '"';
    if (key && ordinal-- == 0) {
      while (pos < text.size() && is_space(text[pos])) ++pos;
      return pos;
    }
  }
  return text.size();
}

// How many bytes a reader has read when it finds the `ordinal`-th opening bracket too deep: up to it.
size_t opening_bracket_end(std::string_view text, size_t ordinal) {
  for (size_t pos = skip_bom(text); pos < text.size(); ++pos) {
    if (text[pos] == '"') {
      pos = past_string(text, pos) - 1;
    } else if ((text[pos] == '[' || text[pos] == '{') && ordinal-- == 0) {
      return pos + 1;
    }
  }
  return text.size();
}

// Walks a text that parsed alongside the tree it gave (objects keep the text's member order, and
// no key repeats) to find the first and last character of one value.
struct Finder {
  std::string_view text;
  const Json* target;
  size_t pos = 0;
  size_t first = 0;
  size_t last = 0;
  bool found = false;

  void skip_space() {
    while (pos < text.size() && is_space(text[pos])) ++pos;
  }

  void walk(const Json& node) {
    skip_space();
    const size_t start = pos;
    const char c = pos < text.size() ? text[pos] : '\0';
    if (c == '{' || c == '[') {
      ++pos;
      for (const auto& child : node) {
        skip_space();
        if (c == '{') {
          pos = past_string(text, pos);
          skip_space();
          ++pos;  // the colon
        }
        walk(child);
        if (found) return;
        skip_space();
        ++pos;  // the comma, or the closing bracket after the last child
      }
      if (node.empty()) {
        skip_space();
        ++pos;
      }
    } else if (c == '"') {
      pos = past_string(text, pos);
    } else {
      while (pos < text.size() && !is_space(text[pos]) && text[pos] != ',' && text[pos] != ']' && text[pos] != '}')
        ++pos;
    }
    if (&node == target) {
      found = true;
      first = start;
      last = pos - 1;
    }
  }
};

thread_local const detail::LocatedScope* current_scope = nullptr;

// " at line L column C" of `node` when a file is being read and `node` is of its tree, else "".
std::string located(const Json& node, bool before = false) {
  const auto* scope = detail::LocatedScope::current();
  return scope ? scope->at(node, before) : std::string();
}

Result<Json> parse_text(std::string_view text, bool locate) {
  std::vector<std::unordered_set<std::string>> open_objects;
  size_t keys = 0;
  size_t containers = 0;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw TooDeep{containers};
        ++containers;
        break;
      case Json::parse_event_t::object_start:
        if (depth >= kMaxDepth) throw TooDeep{containers};
        ++containers;
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.empty() && !open_objects.back().insert(key).second) throw DuplicateMember{key, keys};
        ++keys;
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const DuplicateMember& d) {
    return make_error(
        fmt::format("duplicate field `{}`{}", d.key, locate ? position_after(text, key_end(text, d.ordinal)) : ""));
  } catch (const TooDeep& d) {
    return make_error(fmt::format("nested too deeply: more than {} levels of arrays and objects{}", kMaxDepth,
                                  locate ? position_after(text, opening_bracket_end(text, d.ordinal)) : ""));
  } catch (const nlohmann::json::exception& e) {
    return make_error(strip_exception_prefix(e.what()));
  }
}

}  // namespace

Result<Json> parse(std::string_view text) { return parse_text(text, false); }

namespace detail {

Result<Json> parse_located(std::string_view text) { return parse_text(text, true); }

LocatedScope::LocatedScope(std::string_view text, const Json& root) : text_(text), root_(&root), outer_(current_scope) {
  current_scope = this;
}

LocatedScope::~LocatedScope() { current_scope = outer_; }

const LocatedScope* LocatedScope::current() { return current_scope; }

std::string LocatedScope::at(const Json& node, bool before) const {
  Finder finder{text_, &node};
  finder.pos = skip_bom(text_);
  finder.walk(*root_);
  if (!finder.found) return {};
  return position_after(text_, before ? finder.first : finder.last + 1);
}

}  // namespace detail

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& v, std::string_view expected) {
  // A sequence or map of the wrong type is refused before it is entered.
  return Error{
      fmt::format("invalid type: {}, expected {}{}", describe(v), expected, located(v, v.is_array() || v.is_object()))};
}

Result<std::string> as_text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> as_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

namespace {

template <typename T>
Result<T> as_integer(const Json& v, std::string_view type_name) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return Error{fmt::format("invalid value: integer `{}`, expected {}{}", u, type_name, located(v))};
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return Error{fmt::format("invalid value: integer `{}`, expected {}{}", i, type_name, located(v))};
    } else {
      if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return Error{fmt::format("invalid value: integer `{}`, expected {}{}", i, type_name, located(v))};
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, type_name);
}

}  // namespace

Result<int64_t> as_i64(const Json& v) { return as_integer<int64_t>(v, "i64"); }
Result<uint64_t> as_u64(const Json& v) { return as_integer<uint64_t>(v, "u64"); }
Result<int32_t> as_i32(const Json& v) { return as_integer<int32_t>(v, "i32"); }
Result<uint32_t> as_u32(const Json& v) { return as_integer<uint32_t>(v, "u32"); }

Result<std::vector<std::string>> as_text_list(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = as_text(item);
    if (!s.ok()) return std::move(s).take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<Record> Record::open(const Json& v, std::string_view name, std::vector<std::string_view> fields) {
  Record r;
  r.value_ = &v;
  r.fields_ = std::move(fields);
  if (v.is_array()) {
    r.positional_ = true;
    if (v.size() > r.fields_.size())
      return Error{fmt::format("invalid length {}, expected struct {} with {} elements{}", v.size(), name,
                               r.fields_.size(), located(v))};
    return r;
  }
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", name));
  return r;
}

const Json* Record::find(std::string_view key) const {
  if (positional_) {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == key) return i < value_->size() ? &(*value_)[i] : nullptr;
    return nullptr;
  }
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

Result<const Json*> Record::required(std::string_view key) const {
  const Json* v = find(key);
  // Found missing only at the record's closing bracket.
  if (!v) return Error{fmt::format("missing field `{}`{}", key, located(*value_))};
  return v;
}

#define VELTRIX_RECORD_GETTER(NAME, TYPE, CONVERT)        \
  Result<TYPE> Record::NAME(std::string_view key) const { \
    auto v = required(key);                               \
    if (!v.ok()) return std::move(v).take_error();        \
    return CONVERT(**v);                                  \
  }
VELTRIX_RECORD_GETTER(text, std::string, as_text)
VELTRIX_RECORD_GETTER(boolean, bool, as_bool)
VELTRIX_RECORD_GETTER(i64, int64_t, as_i64)
VELTRIX_RECORD_GETTER(u64, uint64_t, as_u64)
VELTRIX_RECORD_GETTER(i32, int32_t, as_i32)
VELTRIX_RECORD_GETTER(u32, uint32_t, as_u32)
#undef VELTRIX_RECORD_GETTER

Result<std::optional<std::string>> Record::optional_text(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto s = as_text(*v);
  if (!s.ok()) return std::move(s).take_error();
  return std::optional<std::string>{std::move(*s)};
}

Result<std::optional<bool>> Record::optional_bool(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  auto b = as_bool(*v);
  if (!b.ok()) return std::move(b).take_error();
  return std::optional<bool>{*b};
}

std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string pretty(const Json& v) { return v.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace veltrix::json
