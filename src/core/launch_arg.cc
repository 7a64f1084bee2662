/*
 * Resolves the launch folder once, under call_once, and hands it out once, guarded by a mutex and
 * a taken flag.
 */
#include "core/launch_arg.h"

#include <mutex>

#include "util/fs.h"
#include "util/text.h"

namespace veltrix::core {

namespace {

std::once_flag initial_once;
std::optional<std::string> INITIAL_PROJECT_PATH;
std::mutex TAKEN_MUTEX;
bool TAKEN = false;

const std::optional<std::string>& initial_project_path(const std::vector<std::string>* args) {
  // Whichever call runs first decides. If get_initial_project_path_cmd comes before init, args is
  // null and the path stays empty for good.
  std::call_once(initial_once, [&] {
    if (args) INITIAL_PROJECT_PATH = resolve_launch_path(*args, fs::current_dir());
  });
  return INITIAL_PROJECT_PATH;
}

}  // namespace

std::optional<std::string> resolve_launch_path(const std::vector<std::string>& args, const std::string& cwd) {
  if (args.size() < 2) return std::nullopt;
  const std::string& arg = args[1];
  std::string candidate;
  if (arg == ".") {
    if (cwd.empty()) return std::nullopt;
    candidate = cwd;
  } else if (!arg.empty() && arg.front() == '/') {
    candidate = arg;
  } else {
    if (cwd.empty()) return std::nullopt;
    // A relative argument is joined with exactly one slash: cwd "/home/u" and "proj" give
    // "/home/u/proj".
    candidate = cwd + (cwd.back() == '/' ? "" : "/") + arg;
  }
  if (!fs::is_dir(candidate)) return std::nullopt;
  return text::lossy_utf8(candidate);
}

void init_initial_project_path(const std::vector<std::string>& args) { (void)initial_project_path(&args); }

std::optional<std::string> get_initial_project_path_cmd() {
  // The flag is checked and set under the lock, so only one caller ever receives the path.
  std::lock_guard lock(TAKEN_MUTEX);
  if (TAKEN) return std::nullopt;
  TAKEN = true;
  return initial_project_path(nullptr);
}

}  // namespace veltrix::core
