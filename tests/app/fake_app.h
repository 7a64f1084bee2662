// A recording AppHandle for tests of commands and lifecycle rules, and a recorder of the answers
// calls give through their Reply.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/call.h"
#include "util/app_handle.h"
#include "util/json.h"

namespace veltrix::app::testing {

class FakeWindow final : public WindowHandle {
 public:
  std::string label() const override { return "main"; }
  bool show() override { return record("show"); }
  bool hide() override { return record("hide"); }
  bool set_focus() override { return record("set_focus"); }
  std::vector<std::string> calls;
  bool deliver = true;

 private:
  bool record(const char* what) {
    calls.emplace_back(what);
    return deliver;
  }
};

class FakeApp final : public AppHandle {
 public:
  void emit(const std::string& event, const json::Json& payload) override { events.emplace_back(event, payload); }
  WindowHandle* window(std::string_view label) override { return has_window && label == "main" ? &main : nullptr; }
  FakeWindow main;
  bool has_window = true;
  std::vector<std::pair<std::string, json::Json>> events;
};

// Each answer as "ok JSON" or "err TEXT", in the order given, from any thread.
class Answers {
 public:
  core::Reply reply(std::string command = "cmd") {
    return core::Reply(std::move(command), [this](Result<json::Json> answer) {
      std::lock_guard lock(mu_);
      given_.push_back(answer.ok() ? "ok " + answer->dump() : "err " + answer.error());
    });
  }
  std::vector<std::string> given() const {
    std::lock_guard lock(mu_);
    return given_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> given_;
};

}  // namespace veltrix::app::testing
