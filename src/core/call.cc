/*
 * Guarantees each bridge call exactly one answer. A Reply holds its sink until it is answered.
 * Whichever comes first clears the sink: an explicit answer, destruction, or being assigned over.
 * The last two send an internal-error answer instead.
 */
#include "core/call.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "util/json.h"
#include "util/log.h"

namespace veltrix::core {

std::string internal_error_text(std::string_view command, std::string_view what) {
  return fmt::format("command {} failed with an internal error: {}", command, what);
}

Reply::Reply(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

// Exchanging in null leaves the source owing nothing, since a moved-from std::function is not
// guaranteed to be empty.
Reply::Reply(Reply&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    drop();
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() { drop(); }

void Reply::drop() noexcept {
  if (!sink_) return;
  // This runs from the destructor and is noexcept, so any failure while reporting is swallowed
  // after a last line to standard error.
  try {
    std::string text = internal_error_text(command_, kNoAnswer);
    std::fprintf(stderr, "veltrix: %s\n", text.c_str());
    log::error("{}", text);
    answer(make_error(std::move(text)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veltrix: command %s lost its answer: %s\n", command_.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "veltrix: command %s lost its answer\n", command_.c_str());
  }
  // The sink is also cleared here in case building or logging the text threw before answer ran.
  sink_ = nullptr;
}

void Reply::answer(Result<json::Json> answer) {
  if (!sink_) return;
  // Owed no longer before the sink runs: a sink that throws has still had the one answer.
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
}

void Reply::ok(json::Json value) { answer(std::move(value)); }

void Reply::err(std::string text) { answer(make_error(std::move(text))); }

void Reply::status(const Status& status) {
  if (status.ok()) ok(nullptr);
  else err(status.error());
}

}  // namespace veltrix::core
