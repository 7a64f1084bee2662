/*
 * Keeps one process-wide sink behind a mutex, so writes and replacements never overlap, while an
 * atomic flag lets callers skip formatting when none is installed.
 */
#include "util/log.h"

#include <atomic>
#include <mutex>

namespace veltrix::log {

namespace {
std::mutex mu;
Sink sink;
std::atomic<bool> installed{false};
}  // namespace

void set_sink(Sink s) {
  std::lock_guard lock(mu);
  sink = std::move(s);
  installed = static_cast<bool>(sink);
}

bool has_sink() { return installed.load(std::memory_order_relaxed); }

void write(Level level, std::string_view message) {
  std::lock_guard lock(mu);
  if (sink) sink(level, message);
}

}  // namespace veltrix::log
