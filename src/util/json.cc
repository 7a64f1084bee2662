#include "util/json.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>

namespace veltrix::json {

namespace {

struct DuplicateMember {
  std::string key;
};
struct TooDeep {};

std::string strip_exception_prefix(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace

Result<Json> parse(std::string_view text) {
  std::vector<std::unordered_set<std::string>> open_objects;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        break;
      case Json::parse_event_t::object_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.empty() && !open_objects.back().insert(key).second) throw DuplicateMember{key};
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const DuplicateMember& d) {
    return make_error(fmt::format("duplicate field `{}`", d.key));
  } catch (const TooDeep&) {
    return make_error(fmt::format("nested too deeply: more than {} levels of arrays and objects", kMaxDepth));
  } catch (const nlohmann::json::exception& e) {
    return make_error(strip_exception_prefix(e.what()));
  }
}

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
  return Error{fmt::format("invalid type: {}, expected {}", describe(v), expected)};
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
      return Error{fmt::format("invalid value: integer `{}`, expected {}", u, type_name)};
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) || i > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return Error{fmt::format("invalid value: integer `{}`, expected {}", i, type_name)};
    } else {
      if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return Error{fmt::format("invalid value: integer `{}`, expected {}", i, type_name)};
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
      return Error{fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, r.fields_.size())};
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
  if (!v) return Error{fmt::format("missing field `{}`", key)};
  return v;
}

#define VELTRIX_RECORD_GETTER(NAME, TYPE, CONVERT)              \
  Result<TYPE> Record::NAME(std::string_view key) const {        \
    auto v = required(key);                                      \
    if (!v.ok()) return std::move(v).take_error();               \
    return CONVERT(**v);                                         \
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
