/*
 * Checks the window and run-event handlers. A close request hides the window instead of closing
 * it, and exit requests are held back unless they carry the restart code. Reopen shows and focuses
 * the main window only when none is visible. setup_app starts a socket server at the
 * VELTRIX_IPC_SOCKET path, which the exit event removes.
 */
#include "core/lifecycle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/fake_app.h"

namespace veltrix::app {
namespace {

TEST(Lifecycle, CloseRequestIsPreventedAndHidesTheWindow) {
  testing::FakeWindow window;
  core::WindowEvent close{core::WindowEvent::Kind::close_requested};
  core::handle_window_event(window, close);
  // The handler marks the event itself and makes hide its only call on the window.
  EXPECT_TRUE(close.prevent_close);
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});

  core::WindowEvent other{core::WindowEvent::Kind::other};
  core::handle_window_event(window, other);
  EXPECT_FALSE(other.prevent_close);
  // Any other event leaves the flag false and adds no call, so the count stays at the one hide.
  EXPECT_EQ(window.calls.size(), 1u);
}

TEST(Lifecycle, ExitRequestsAreRefusedExceptRelaunch) {
  testing::FakeApp app;
  struct Case {
    std::optional<int> code;
    bool goes_through;
  };
  const Case cases[] = {{0, false}, {std::nullopt, false}, {1, false}, {core::kRestartExitCode, true}};
  for (const auto& c : cases) {
    core::RunEvent e{core::RunEvent::Kind::exit_requested, c.code};
    core::handle_run_event(app, e);
    // prevent_exit is set for every code, the restart code included; exit_goes_through then
    // decides from the code alone, and only kRestartExitCode lets the exit proceed.
    EXPECT_TRUE(e.prevent_exit);
    EXPECT_EQ(core::exit_goes_through(e), c.goes_through) << c.code.value_or(-1);
  }
}

TEST(Lifecycle, ReopenShowsAndFocusesOnlyWithoutVisibleWindows) {
  testing::FakeApp app;
  core::RunEvent visible{core::RunEvent::Kind::reopen, std::nullopt, true};
  // With a window already visible, reopen makes no call at all.
  core::handle_run_event(app, visible);
  EXPECT_TRUE(app.main.calls.empty());

  core::RunEvent hidden{core::RunEvent::Kind::reopen, std::nullopt, false};
  core::handle_run_event(app, hidden);
  EXPECT_EQ(app.main.calls, (std::vector<std::string>{"show", "set_focus"}));

  // A failed show does not stop the focus.
  app.main.calls.clear();
  app.main.deliver = false;
  core::handle_run_event(app, hidden);
  EXPECT_EQ(app.main.calls, (std::vector<std::string>{"show", "set_focus"}));

  testing::FakeApp windowless;
  windowless.has_window = false;
  // Without a main window the handler returns without calling anything.
  core::handle_run_event(windowless, hidden);  // nothing to show, nothing breaks
  EXPECT_TRUE(windowless.main.calls.empty());
}

TEST(Lifecycle, TheSocketServerLivesFromSetupToExit) {
  char tmpl[] = "/tmp/veltrix-lifecycle-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string sock = dir + "/s.sock";
  ::setenv("VELTRIX_IPC_SOCKET", sock.c_str(), 1);
  testing::FakeApp app;
  core::setup_app(app);
  // setup_app must create the socket file at the path taken from the environment.
  EXPECT_TRUE(std::filesystem::is_socket(sock));
  core::RunEvent exit{core::RunEvent::Kind::exit};
  core::handle_run_event(app, exit);
  // Handling the exit event removes the socket file from disk.
  EXPECT_FALSE(std::filesystem::exists(sock));
  ::unsetenv("VELTRIX_IPC_SOCKET");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrix::app
