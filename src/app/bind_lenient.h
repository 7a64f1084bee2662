// The binder's decoders for core::Lenient arguments, which only the shell's services take: the
// value when it has the JSON type the argument reads, else nothing, never a refusal. A list keeps
// the elements that decode. A row lists such an argument as the kind it reads: text as
// optional_text, a flag as optional_bool, a whole number as optional_integer, a list of records as
// record_list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/bind.h"
#include "core/call.h"
#include "util/json.h"

namespace veltrix::app::bind_detail {

template <typename T>
struct LenientRead;
template <>
struct LenientRead<std::string> {
  static constexpr ArgType type = ArgType::optional_text;
  static std::optional<std::string> read(const json::Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
  }
};
template <>
struct LenientRead<bool> {
  static constexpr ArgType type = ArgType::optional_bool;
  static std::optional<bool> read(const json::Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
  }
};
template <>
struct LenientRead<std::int64_t> {
  static constexpr ArgType type = ArgType::optional_integer;
  static std::optional<std::int64_t> read(const json::Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<std::int64_t>();
  }
};
template <>
struct LenientRead<std::uint64_t> {
  static constexpr ArgType type = ArgType::optional_integer;
  static std::optional<std::uint64_t> read(const json::Json& v) {
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.get<std::uint64_t>();
  }
};
template <typename R>
requires requires(const json::Json& j) {
  { R::from_json(j) } -> std::same_as<Result<R>>;
}
struct LenientRead<std::vector<R>> {
  static constexpr ArgType type = ArgType::record_list;
  static std::optional<std::vector<R>> read(const json::Json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<R> out;
    for (const auto& element : v)
      if (auto record = R::from_json(element); record.ok()) out.push_back(std::move(*record));
    return out;
  }
};

template <typename T>
struct Decoder<core::Lenient<T>> {
  static constexpr ArgType type = LenientRead<T>::type;
  static Result<core::Lenient<T>> decode(const ArgSpec&, const json::Json* v) {
    core::Lenient<T> out;
    if (v)
      if (auto value = LenientRead<T>::read(*v)) out = core::Lenient<T>(std::move(*value));
    return out;
  }
};

}  // namespace veltrix::app::bind_detail
