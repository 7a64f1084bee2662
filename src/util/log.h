// A logging facade. Handlers write records at info, warn and error; the application installs no
// sink, so by default records are dropped before any formatting work is done.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace veltrix::log {

enum class Level { info, warn, error };

using Sink = std::function<void(Level, std::string_view)>;

// Installs (or with an empty function removes) the one sink. Tests may use it.
void set_sink(Sink sink);
bool has_sink();
void write(Level level, std::string_view message);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  if (has_sink()) write(Level::info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  if (has_sink()) write(Level::warn, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  if (has_sink()) write(Level::error, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace veltrix::log
