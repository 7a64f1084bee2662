// What a bridge call's function may take besides plain values (app/bind.h decodes them): the
// Reply through which a call answered later gets its one answer, and Lenient arguments, which the
// shell's own services read without ever refusing a call over them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::core {

// The answer of a call whose function threw, or gave no answer: "command NAME failed with an
// internal error: WHAT".
std::string internal_error_text(std::string_view command, std::string_view what);

// The WHAT of a call whose Reply was destroyed still owing its answer.
inline constexpr std::string_view kNoAnswer = "no answer was given";

// The one answer a call is owed. The first answer goes to the sink; any later one is ignored. A
// Reply destroyed while it still owes its answer (dropped, or unwound past by an exception)
// answers internal_error_text(command, kNoAnswer) and writes that to standard error, so no call
// is ever left without an answer. Move-only: a moved-from or answered Reply owes nothing, and
// assigning over one that still owes answers it the same way. It has one owner at a time, which
// may hand it to another thread and answer it there; the sink decides where the answer goes.
class Reply {
 public:
  using Sink = std::function<void(Result<json::Json>)>;

  Reply() = default;
  Reply(std::string command, Sink sink);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void answer(Result<json::Json> answer);
  void ok(json::Json value);
  void err(std::string text);
  // Null for a success, else its error.
  void status(const Status& status);

  bool owed() const { return static_cast<bool>(sink_); }
  const std::string& command() const { return command_; }

 private:
  void drop() noexcept;

  std::string command_;
  Sink sink_;
};

// An argument of a shell service: the value when the call holds one of T's JSON type, else
// nothing, never a refusal. T is text, a flag, a whole number (std::int64_t: any integer;
// std::uint64_t: only those not below zero) or a list of records, of which the list keeps the
// elements that decode.
template <typename T>
struct Lenient : std::optional<T> {
  using std::optional<T>::optional;
};

}  // namespace veltrix::core
