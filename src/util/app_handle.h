// What commands and background threads may ask of the running application: emit an
// event to the page, reach a window by label. The desktop shell implements it over GTK; the
// headless command driver implements it over standard output. Usable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/json_fwd.h"

namespace veltrix {

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;
  // Each returns false when the message could not be delivered.
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool set_focus() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event with its payload to every page. Safe from any thread.
  virtual void emit(const std::string& event, const json::Json& payload) = 0;
  // The window with that label, or null. Only touch it through the handle's own thread rules:
  // the shell's windows marshal every message to the main loop.
  virtual WindowHandle* window(std::string_view label) = 0;
};

}  // namespace veltrix
