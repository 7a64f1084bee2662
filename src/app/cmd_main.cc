// veltrix-cmd: runs commands through the same dispatcher as the window, without one.
//   veltrix-cmd NAME 'JSON-ARGS'   answer as compact JSON on stdout (exit 0), error text on
//                                  stderr (exit 1), unknown or declined name: exit 2
//   veltrix-cmd --batch            lines "NAME JSON-ARGS", "@wait EVENT [SECONDS]", "@sleep MS"
//                                  from stdin in one process; events print as "event NAME PAYLOAD"
//   veltrix-cmd --describe         the command table as JSON: each command's name and its argument
//                                  keys and types, one command a line, in the table's order
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "commands/cli.h"
#include "core/open_url.h"
#include "shell/desktop_opener.h"
#include "util/json.h"
#include "util/text.h"

namespace {

using veltrix::json::Json;

// Output lines come from the main thread and from background threads' events.
std::mutex out_mu;
void print_line(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class HeadlessApp final : public veltrix::AppHandle {
 public:
  explicit HeadlessApp(bool print_events) : print_events_(print_events) {}

  void emit(const std::string& event, const Json& payload) override {
    if (print_events_) print_line("event " + event + " " + veltrix::json::compact(payload));
    std::lock_guard lock(mu_);
    seen_.push_back(event);
    cv_.notify_all();
  }
  veltrix::WindowHandle* window(std::string_view) override { return nullptr; }

  // Waits for an event emitted since the last wait that took one.
  bool wait_for(const std::string& event, double seconds) {
    std::unique_lock lock(mu_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      for (size_t i = consumed_; i < seen_.size(); ++i) {
        if (seen_[i] == event) {
          consumed_ = i + 1;
          return true;
        }
      }
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
        for (size_t i = consumed_; i < seen_.size(); ++i)
          if (seen_[i] == event) {
            consumed_ = i + 1;
            return true;
          }
        return false;
      }
    }
  }

 private:
  bool print_events_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
  size_t consumed_ = 0;
};

struct Call {
  std::string name;
  Json args;
  std::string parse_error;
};

Call parse_call(const std::string& name, const std::string& args_text) {
  Call call{name, Json::object(), ""};
  std::string_view trimmed = veltrix::text::trim(args_text);
  if (trimmed.empty()) return call;
  auto parsed = veltrix::json::parse(trimmed);
  if (!parsed.ok()) call.parse_error = "invalid JSON arguments: " + parsed.error();
  else if (!parsed->is_object()) call.parse_error = "invalid JSON arguments: expected an object";
  else call.args = std::move(*parsed);
  return call;
}

// One row a line, so that a changed row is one changed line in the page's committed copy.
int print_description() {
  const Json rows = veltrix::app::describe_commands();
  std::string out = "[\n";
  for (size_t i = 0; i < rows.size(); ++i)
    out += "  " + veltrix::json::compact(rows[i]) + (i + 1 < rows.size() ? ",\n" : "\n");
  out += "]";
  print_line(out);
  return 0;
}

int run_batch(HeadlessApp& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string_view l = veltrix::text::trim(line);
    if (l.empty() || l.front() == '#') continue;
    size_t space = l.find(' ');
    std::string head(l.substr(0, space));
    std::string rest = space == std::string_view::npos ? "" : std::string(l.substr(space + 1));
    if (head == "@sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(rest.c_str())));
      continue;
    }
    if (head == "@wait") {
      std::string_view r = veltrix::text::trim(rest);
      size_t sp = r.find(' ');
      std::string event(r.substr(0, sp));
      double seconds = sp == std::string_view::npos ? 10.0 : std::atof(std::string(r.substr(sp + 1)).c_str());
      if (!app.wait_for(event, seconds)) print_line("timeout: " + event);
      continue;
    }
    Call call = parse_call(head, rest);
    if (!call.parse_error.empty()) {
      print_line("error: " + call.parse_error);
      continue;
    }
    auto outcome = veltrix::app::dispatch_command(call.name, call.args, app);
    switch (outcome.kind) {
      case veltrix::app::Outcome::Kind::declined: print_line("unknown: " + call.name); break;
      case veltrix::app::Outcome::Kind::ok: print_line(veltrix::json::compact(outcome.value)); break;
      case veltrix::app::Outcome::Kind::error: print_line("error: " + outcome.error); break;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  veltrix::core::set_url_opener(&veltrix::shell::open_with_desktop);
  veltrix::commands::cli::set_program_is_not_the_app();
  if (argc == 2 && std::string(argv[1]) == "--batch") {
    // Background threads (index starts, the watcher) hold the handle until the process is gone.
    static HeadlessApp* app = new HeadlessApp(true);
    return run_batch(*app);
  }
  if (argc == 2 && std::string(argv[1]) == "--describe") return print_description();
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: veltrix-cmd NAME ['JSON-ARGS'] | veltrix-cmd --batch | veltrix-cmd --describe\n");
    return 2;
  }
  HeadlessApp app(false);
  Call call = parse_call(argv[1], argc == 3 ? argv[2] : "");
  if (!call.parse_error.empty()) {
    std::fprintf(stderr, "%s\n", call.parse_error.c_str());
    return 1;
  }
  auto outcome = veltrix::app::dispatch_command(call.name, call.args, app);
  switch (outcome.kind) {
    case veltrix::app::Outcome::Kind::declined:
      std::fprintf(stderr, "%s\n", veltrix::app::unknown_command_text(call.name).c_str());
      return 2;
    case veltrix::app::Outcome::Kind::ok: print_line(veltrix::json::compact(outcome.value)); return 0;
    case veltrix::app::Outcome::Kind::error: std::fprintf(stderr, "%s\n", outcome.error.c_str()); return 1;
  }
  return 1;
}
