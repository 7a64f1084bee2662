// Which addresses the updater may download from.
#include "update/download.h"

#include <gtest/gtest.h>

#include <utility>

namespace veltrix::update {
namespace {

// Each case pairs an address with whether check_address accepts it: https always passes, plain
// http only when the host is a loopback name or number. In the user-information case the host is
// what follows the @, so the loopback number before it does not count.
TEST(Address, HttpsEverywhereHttpOnlyOnLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://updates.example.org/latest.json", true},
      {"HTTPS://updates.example.org/x", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://localhost/latest.json", true},
      {"http://[::1]:9/latest.json", true},
      {"http://updates.example.org/latest.json", false},
      {"http://localhost.evil.org/latest.json", false},
      {"http://127.0.0.1@evil.org/x", false},
      {"file:///etc/passwd", false},
      {"ftp://h/x", false},
      {"https:///x", false},
  };
  for (auto [url, allowed] : cases) {
    Status st = check_address(url);
    EXPECT_EQ(st.ok(), allowed) << url;
    if (!allowed) {
      // Every refusal gets the same message with the address appended, so a file or ftp address is
      // reported as an https complaint too.
      EXPECT_EQ(st.error(), std::string("the update address must use https: ") + url);
    }
  }
}

}  // namespace
}  // namespace veltrix::update
