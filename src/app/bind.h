// A row's function: `bind<&f>("keyA", "keyB")` decodes f's parameters from the call's arguments
// by those keys, in order, each by its type, calls f and answers the call's Reply with f's encoded
// answer. The app handle and the Reply (core/call.h) are parameters like any other but take no
// key; a row whose key count differs from f's other parameters does not compile. A function that
// takes the Reply answers through it, now or later, and returns nothing.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/answer.h"
#include "commands/project/ids.h"
#include "core/call.h"
#include "util/app_handle.h"
#include "util/fs_path.h"
#include "util/json.h"
#include "util/result.h"

namespace veltrix::app {

enum class ArgType {
  text,           // std::string, std::string_view
  boolean,        // bool
  text_list,      // std::vector<std::string>
  record_list,    // std::vector<R>, each element through R::from_json
  optional_text,  // std::optional<std::string>: absent or null is nothing
  optional_bool,  // std::optional<bool>
  path,           // FsPath: text without a NUL or a lossy name
  change_id,      // commands::project::ChangeId: text without a NUL
  archived_id,    // commands::project::ArchivedId: text without a NUL
  // core::Lenient<std::int64_t>, core::Lenient<std::uint64_t> (app/bind_lenient.h)
  optional_integer,
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// The type's name in the table's description (`veltrix-cmd --describe`), which the page's tests
// compare with the page's own types.
std::string_view arg_type_name(ArgType type);

// Decodes a call's arguments for the keys (the row's, in parameter order), runs the function and
// answers the reply, or hands it to the function. Whatever it throws, the reply is still the
// caller's if the function had not taken it.
using Invoker = void (*)(std::string_view command, std::span<const ArgSpec> keys, const json::Json& args,
                         AppHandle& app, core::Reply& reply);

struct Bound {
  std::vector<ArgSpec> args;
  Invoker invoke;
};

// The texts of a decoding failure: `invalid args` with the key and what was wrong.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// Picks one of an overloaded function's signatures: bind<pick<Status()>(&f)>().
template <typename Sig>
constexpr Sig* pick(Sig* f) {
  return f;
}

namespace bind_detail {

// Text, bool and list decoders, shared by every row; the error is the detail text alone.
Result<std::string> decode_text(const json::Json& value);
Result<bool> decode_bool(const json::Json& value);
Result<std::vector<std::string>> decode_text_list(const json::Json& value);
Error missing_key(std::string_view key);
// Test seam: throws when VELTRIX_TEST_THROWING_COMMAND names the command, after its decoding.
void inject_fault(std::string_view command);

template <typename P>
inline constexpr bool is_handle = std::is_same_v<std::remove_cvref_t<P>, AppHandle>;
template <typename P>
inline constexpr bool is_reply = std::is_same_v<std::remove_cvref_t<P>, core::Reply>;
// Parameters the call supplies itself rather than its arguments.
template <typename P>
inline constexpr bool takes_no_key = is_handle<P> || is_reply<P>;

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

template <typename T>
struct is_result : std::false_type {};
template <typename T>
struct is_result<Result<T>> : std::true_type {};

// The decoded value a parameter of type P is called with.
template <typename P>
using Stored =
    std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, std::string_view>, std::string, std::remove_cvref_t<P>>;

template <typename T>
struct Decoder {
  static_assert(
      sizeof(T) == 0,
      "a command parameter must be text, bool, an optional of those, a path or an id, a list of text or of records, or "
      "the app handle");
};

template <>
struct Decoder<std::string> {
  static constexpr ArgType type = ArgType::text;
  static Result<std::string> decode(const ArgSpec& spec, const json::Json* v) {
    if (!v) return missing_key(spec.key);
    return decode_text(*v);
  }
};

// Text whose type checks what the page sent: a path or an id.
template <typename T, ArgType Type>
struct CheckedTextDecoder {
  static constexpr ArgType type = Type;
  static Result<T> decode(const ArgSpec& spec, const json::Json* v) {
    if (!v) return missing_key(spec.key);
    auto text = decode_text(*v);
    if (!text.ok()) return std::move(text).take_error();
    return T::from_page(std::move(*text));
  }
};

template <>
struct Decoder<FsPath> : CheckedTextDecoder<FsPath, ArgType::path> {};
template <>
struct Decoder<commands::project::ChangeId> : CheckedTextDecoder<commands::project::ChangeId, ArgType::change_id> {};
template <>
struct Decoder<commands::project::ArchivedId>
    : CheckedTextDecoder<commands::project::ArchivedId, ArgType::archived_id> {};

template <>
struct Decoder<bool> {
  static constexpr ArgType type = ArgType::boolean;
  static Result<bool> decode(const ArgSpec& spec, const json::Json* v) {
    if (!v) return missing_key(spec.key);
    return decode_bool(*v);
  }
};

// An optional text or flag: absent or null is none, anything else decodes as the plain type does.
template <typename T>
inline constexpr ArgType optional_type = ArgType::optional_text;
template <>
inline constexpr ArgType optional_type<bool> = ArgType::optional_bool;

template <typename T>
requires(std::is_same_v<T, std::string> || std::is_same_v<T, bool>) struct Decoder<std::optional<T>> {
  static constexpr ArgType type = optional_type<T>;
  static Result<std::optional<T>> decode(const ArgSpec& spec, const json::Json* v) {
    if (!v) return std::optional<T>();
    auto value = Decoder<T>::decode(spec, v);
    if (!value.ok()) return std::move(value).take_error();
    return std::optional<T>(std::move(*value));
  }
};

template <>
struct Decoder<std::vector<std::string>> {
  static constexpr ArgType type = ArgType::text_list;
  static Result<std::vector<std::string>> decode(const ArgSpec& spec, const json::Json* v) {
    if (!v) return missing_key(spec.key);
    return decode_text_list(*v);
  }
};

template <typename R>
requires requires(const json::Json& j) {
  { R::from_json(j) } -> std::same_as<Result<R>>;
}
struct Decoder<std::vector<R>> {
  static constexpr ArgType type = ArgType::record_list;
  static Result<std::vector<R>> decode(const ArgSpec& spec, const json::Json* v) {
    if (!v) return missing_key(spec.key);
    return json::record_list<R>(*v);
  }
};

template <typename Fn>
struct Signature;
template <typename R, typename... P>
struct Signature<R (*)(P...)> {
  using Ret = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t keyed = (std::size_t{0} + ... + (takes_no_key<P> ? 0 : 1));
  static constexpr bool takes_reply = (false || ... || is_reply<P>);
  static_assert(!takes_reply || std::is_void_v<R>, "a function that takes the Reply answers through it alone");
  static_assert(((!is_reply<P> || std::is_same_v<P, core::Reply>)&&...), "a function takes the Reply by value");
};

// What a parameter holds between decoding and the call; the handle and the reply are held by
// address, and the reply is handed over (moved) only at the call.
template <typename P>
using Slot = std::conditional_t<is_handle<P>, AppHandle*, std::conditional_t<is_reply<P>, core::Reply*, Stored<P>>>;

template <typename P>
decltype(auto) pass(Slot<P>& slot) {
  if constexpr (is_handle<P>) return (*slot);
  else if constexpr (is_reply<P>) return std::move(*slot);
  else return (slot);
}

// A present, non-null argument, or null.
inline const json::Json* find_arg(const json::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

template <typename R>
Result<json::Json> encode(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_result<T>::value) return answer(std::forward<R>(r));
  else return answer_value(r);
}

template <auto F, typename... P, std::size_t... I>
void run(std::string_view command, [[maybe_unused]] std::span<const ArgSpec> keys,
         [[maybe_unused]] const json::Json& args, [[maybe_unused]] AppHandle& app, core::Reply& reply,
         std::index_sequence<I...>) {
  [[maybe_unused]] std::tuple<Slot<P>...> slots{};
  std::optional<Error> failure;
  [[maybe_unused]] std::size_t next_key = 0;
  [[maybe_unused]] auto decode_one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) -> bool {
    using Param = std::tuple_element_t<K, std::tuple<P...>>;
    if constexpr (is_handle<Param>) {
      std::get<K>(slots) = &app;
      return true;
    } else if constexpr (is_reply<Param>) {
      std::get<K>(slots) = &reply;
      return true;
    } else {
      const ArgSpec& spec = keys[next_key++];
      auto decoded = Decoder<Stored<Param>>::decode(spec, find_arg(args, spec.key));
      if (!decoded.ok()) {
        failure = Error{invalid_args_text(command, spec.key, decoded.error())};
        return false;
      }
      std::get<K>(slots) = std::move(*decoded);
      return true;
    }
  };
  if (!(decode_one(std::integral_constant<std::size_t, I>{}) && ...)) return reply.err(std::move(failure->message));
  inject_fault(command);
  using Ret = typename Signature<decltype(F)>::Ret;
  if constexpr (Signature<decltype(F)>::takes_reply) {
    F(pass<P>(std::get<I>(slots))...);
  } else if constexpr (std::is_void_v<Ret>) {
    F(pass<P>(std::get<I>(slots))...);
    reply.ok(nullptr);
  } else {
    reply.answer(encode(F(pass<P>(std::get<I>(slots))...)));
  }
}

template <auto F, typename Params>
struct Runner;
template <auto F, typename... P>
struct Runner<F, std::tuple<P...>> {
  static void invoke(std::string_view command, std::span<const ArgSpec> keys, const json::Json& args, AppHandle& app,
                     core::Reply& reply) {
    run<F, P...>(command, keys, args, app, reply, std::index_sequence_for<P...>{});
  }
  static std::vector<ArgSpec> specs([[maybe_unused]] std::span<const std::string_view> keys) {
    std::vector<ArgSpec> out;
    [[maybe_unused]] std::size_t next_key = 0;
    (
        [&] {
          if constexpr (!takes_no_key<P>) out.push_back({keys[next_key++], Decoder<Stored<P>>::type});
        }(),
        ...);
    return out;
  }
};

}  // namespace bind_detail

// How many keys a row of F names: one for each parameter but the app handle and the reply.
template <auto F>
inline constexpr std::size_t key_count = bind_detail::Signature<decltype(F)>::keyed;

template <auto F, typename... Keys>
requires(sizeof...(Keys) == key_count<F> && (std::is_convertible_v<Keys, std::string_view> && ...)) Bound
    bind(Keys... keys) {
  using Params = typename bind_detail::Signature<decltype(F)>::Params;
  const std::string_view names[sizeof...(Keys) + 1] = {std::string_view(keys)..., {}};
  return Bound{bind_detail::Runner<F, Params>::specs(std::span(names, sizeof...(Keys))),
               &bind_detail::Runner<F, Params>::invoke};
}

}  // namespace veltrix::app
