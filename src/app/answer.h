// Turns a command function's result into its JSON answer: a record through its to_json, a list
// of records as an array, text as a string, nothing (or an empty optional) as null; an error
// passes unchanged.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace veltrix::app {

template <typename T>
json::Json answer_value(const T& v);

template <typename T>
json::Json answer_value(const std::optional<T>& v) {
  return v ? answer_value(*v) : json::Json(nullptr);
}

template <typename T>
json::Json answer_value(const T& v) {
  if constexpr (requires { v.to_json(); }) {
    return v.to_json();
  } else if constexpr (requires { v.begin()->to_json(); }) {
    return json::records(v);
  } else {
    return json::Json(v);
  }
}

template <typename T>
Result<json::Json> answer(Result<T>&& r) {
  if (!r.ok()) return std::move(r).take_error();
  if constexpr (std::is_void_v<T>) return json::Json(nullptr);
  else return answer_value(r.value());
}

}  // namespace veltrix::app
