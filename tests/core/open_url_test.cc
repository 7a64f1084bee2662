/*
 * Checks which links the app hands to the system opener. Only http, https, mailto and tel pass,
 * matched regardless of case. The open_url command answers null on success and a readable error
 * naming the refused link.
 */
#include "core/open_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/command_table.h"
#include "app/fake_app.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::app {
namespace {

TEST(OpenUrl, OnlyWebMailAndPhoneLinksAreOpenable) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/a?b", true},
      {"HTTP://EXAMPLE.COM", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"veltrix://localhost/", false},
      {"smb://host/share", false},
      {"", false},
      {"https:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::is_openable_external_url(c.url), c.openable) << c.url;
}

TEST(OpenUrl, CommandHandsTheUrlToTheOpenerOrRefusesWithAClearError) {
  char tmpl[] = "/tmp/veltrix-open-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string log = dir + "/opened.txt";
  // With VELTRIX_TEST_OPEN_LOG set, the opener writes each URL it receives to this file as a line,
  // so the test can see what was opened.
  setenv("VELTRIX_TEST_OPEN_LOG", log.c_str(), 1);
  testing::FakeApp app;

  auto ok = dispatch_command("open_url", json::Json{{"url", "https://example.com/x"}}, app);
  ASSERT_EQ(ok.kind, Outcome::Kind::ok);
  EXPECT_TRUE(ok.value.is_null());

  auto refused = dispatch_command("open_url", json::Json{{"url", "/bin/sh"}}, app);
  ASSERT_EQ(refused.kind, Outcome::Kind::error);
  EXPECT_EQ(refused.error, "Refusing to open '/bin/sh': only http, https, mailto and tel links can be opened");

  // Only the accepted URL reaches the log; the refused one never gets to the opener.
  EXPECT_EQ(*fs::read_text(log), "https://example.com/x\n");
  unsetenv("VELTRIX_TEST_OPEN_LOG");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrix::app
