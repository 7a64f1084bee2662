// A recording AppHandle for tests of commands and lifecycle rules.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

}  // namespace veltrix::app::testing
