// An AppHandle that records events and focus calls from any thread, for tests of the socket
// server and of clients that reach it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/app_handle.h"
#include "util/json.h"

namespace veltrix::ipc_server::testing {

class RecordingApp final : public AppHandle, public WindowHandle {
 public:
  void emit(const std::string& event, const json::Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back(event + " " + json::compact(payload));
  }
  WindowHandle* window(std::string_view label) override { return has_window && label == "main" ? this : nullptr; }
  std::string label() const override { return "main"; }
  bool show() override { return true; }
  bool hide() override { return true; }
  bool set_focus() override {
    std::lock_guard lock(mu_);
    events_.push_back("focus");
    return true;
  }
  // What was recorded since the last call.
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  std::atomic<bool> has_window = true;

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

}  // namespace veltrix::ipc_server::testing
