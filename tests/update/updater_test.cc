// Checking for and installing an update against a local endpoint, and where the settings come from.
#include "update/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/context.h"
#include "test_tree.h"
#include "update/http_server.h"
#include "update/install.h"
#include "update/test_signer.h"
#include "util/json.h"
#include "zip/zip_fixture.h"

namespace veltrix::update {
namespace {

using testing::HttpServer;
using testing::Route;
using testing::TestSigner;
using veltrix::testing::TempTree;

// Dereferences the parse result without a check, so only valid version texts may be passed.
SemVer v(const std::string& text) { return *parse_semver(text); }

// Builds a one-entry zip holding `content` under `name`, with 0100755 (a regular file with mode
// 0755), so the entry can stand in for the program.
std::string archive_with(const std::string& name, const std::string& content) {
  return zip::testing::build_zip({zip::testing::raw_entry(name, 0, content, content, 0100755)});
}

// ---- check and install against a local endpoint ----

class Endpoint : public ::testing::Test {
 protected:
  // Publishes a manifest at /latest.json whose url points back at this server's /veltrix.zip, and
  // serves `archive` there. Calling it again replaces both routes, so a test can loop over offers.
  void offer(const std::string& version, const std::string& archive, const std::string& signature) {
    json::Json m;
    m["version"] = version;
    m["notes"] = "notes";
    m["url"] = server.url("/veltrix.zip");
    m["signature"] = signature;
    server.set("/latest.json", Route{200, json::compact(m)});
    server.set("/veltrix.zip", Route{200, archive});
  }
  // The local endpoint plus this fixture's signer key in the build-setting form; tests that need
  // another endpoint or no key change the returned copy.
  Settings settings() const { return {server.url("/latest.json"), signer.public_key_setting()}; }
  // Expects a newer offer for `current`. On any failure it records the test failure and returns an
  // empty Manifest, so the caller can still go on.
  Manifest found(const std::string& current = "1.1.2") {
    auto r = check(settings(), v(current));
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.ok() && r->has_value());
    return r.ok() && r->has_value() ? **r : Manifest{};
  }

  // The server starts listening when the fixture is built, so routes can be set from a test's
  // first line.
  HttpServer server;
  TestSigner signer;
  TempTree tmp;
};

TEST_F(Endpoint, OffersOnlyANewerVersion) {
  // Only 1.2.0 and 1.1.3 are above 1.1.2. An equal version, a pre-release of it (which sorts below
  // the release) and an older one are not offered.
  const std::pair<const char*, bool> cases[] = {
      {"1.2.0", true}, {"1.1.3", true}, {"1.1.2", false}, {"1.1.2-rc.1", false}, {"1.0.9", false}};
  for (auto [version, newer] : cases) {
    offer(version, "a", signer.sign("a"));
    auto r = check(settings(), v("1.1.2"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->has_value(), newer) << version;
    if (newer) {
      EXPECT_EQ((*r)->version, version);
    }
  }
}

TEST_F(Endpoint, CheckFailuresCarryTheirReason) {
  server.set("/latest.json", Route{500, "oops"});
  // A non-200 status is reported as HTTP and its code after the manifest prefix.
  EXPECT_EQ(check(settings(), v("1.1.2")).error(), "could not download the update manifest: HTTP 500");
  server.set("/latest.json", Route{200, "{"});
  // A cut-off JSON body fails to parse; only the prefix is fixed because the parser's detail
  // follows it.
  EXPECT_EQ(check(settings(), v("1.1.2")).error().rfind("invalid update manifest: ", 0), 0u);
  // A newer offer whose archive would come over plain http from elsewhere is refused up front.
  server.set("/latest.json", Route{200, R"({"version":"9.0.0","url":"http://evil.example/a.zip","signature":"s"})"});
  // The error is check_address's own text for the archive url, passed through unchanged.
  EXPECT_EQ(check(settings(), v("1.1.2")).error(), "the update address must use https: http://evil.example/a.zip");
}

TEST_F(Endpoint, ADrippingServerMeetsTheDeadline) {
  using namespace std::chrono_literals;
  // Two bytes every 100 ms stays far above any low-speed limit; all of it would take 6 s.
  offer("1.2.0", "a", signer.sign("a"));
  // The 120 leading spaces alone are 60 two-byte sends. With the deadline at 700 ms the transfer
  // is cut after about seven of them, long before the JSON arrives.
  Route drip{200, std::string(120, ' ') + json::compact(json::Json{{"version", "1.2.0"}})};
  drip.drip = 100ms;
  server.set("/slow.json", drip);
  Settings s = settings();
  s.endpoint = server.url("/slow.json");
  // The deadline caps the whole transfer, not the gap between bytes, which is why a server that
  // keeps sending still fails.
  s.manifest_deadline = 700ms;
  auto started = std::chrono::steady_clock::now();
  auto r = check(s, v("1.1.2"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // does not hang, no measure
  ASSERT_FALSE(r.ok());
  // The deadline is shown in seconds with one decimal: 700 ms reads as 0.7.
  EXPECT_EQ(r.error(), "could not download the update manifest: it did not arrive within 0.7 seconds");

  // The archive drips too (120 bytes, 6 s in all) against a 500 ms deadline. The manifest is still
  // the fast /latest.json from offer, so only the download is slow.
  Route slow_archive{200, std::string(120, 'x')};
  slow_archive.drip = 100ms;
  server.set("/veltrix.zip", slow_archive);
  // s is rebuilt so the endpoint is /latest.json again and the manifest deadline is back to what
  // settings() gives.
  s = settings();
  s.archive_deadline = 500ms;
  started = std::chrono::steady_clock::now();
  auto installed = download_and_install(s, found(), tmp.path("app"), {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "could not download the update: it did not arrive within 0.5 seconds");
}

TEST_F(Endpoint, RedirectsAreFollowedToHttpsOnly) {
  offer("1.2.0", "a", signer.sign("a"));
  // A 302 with an empty body whose Location points to this same server's /latest.json over plain
  // http.
  server.set("/moved.json", Route{302, "", true, std::nullopt, server.url("/latest.json")});
  // The key is left empty; the check is expected to fail at the manifest download anyway.
  auto r = check({server.url("/moved.json"), ""}, v("1.1.2"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("could not download the update manifest: ", 0), 0u) << r.error();
  // Only the first request reached the server, so the http redirect target was refused before it
  // was fetched, loopback or not.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/moved.json"}));
}

TEST(Unreachable, EndpointGivesTheTransferMessage) {
  // A port nobody listens on: bind one, learn its number, close it.
  int port;
  {
    // Building a server binds a port the kernel chooses. Leaving the block closes the socket, so
    // the number is known but this server no longer listens on it.
    HttpServer gone;
    // url("") is the fixed prefix plus the port, so cutting the prefix leaves only the digits.
    port = std::stoi(gone.url("").substr(std::string("http://127.0.0.1:").size()));
  }
  Settings s{"http://127.0.0.1:" + std::to_string(port) + "/latest.json", ""};
  auto r = check(s, v("1.1.2"));
  ASSERT_FALSE(r.ok());
  // The text after the manifest prefix comes from the transfer layer's own error and is matched
  // only as far as the word port.
  EXPECT_EQ(r.error().rfind("could not download the update manifest: Failed to connect to 127.0.0.1 port", 0), 0u)
      << r.error();
}

TEST_F(Endpoint, InstallsAVerifiedArchiveByRenameAndReportsProgress) {
  std::string target = tmp.write("bin/veltrix", "old program");
  ::chmod(target.c_str(), 0755);
  // `veltrix` is the entry name the installer looks for, as the no-executable case below shows.
  std::string archive = archive_with("veltrix", "new program");
  offer("1.2.0", archive, signer.sign(archive));
  Manifest m = found();

  std::vector<std::string> log;
  uint64_t received = 0;
  // The callbacks are: start (with the announced length, if any), the size of each received chunk,
  // and finish. The log checks that start and finish run once each, in order, and that the chunk
  // sizes add up to the whole archive.
  DownloadEvents events{
      [&](std::optional<uint64_t> len) { log.push_back("Started " + std::to_string(len.value_or(0))); },
      [&](uint64_t n) { received += n; }, [&] { log.push_back("Finished " + std::to_string(received)); }};
  Status st = download_and_install(settings(), m, target, events);
  ASSERT_TRUE(st.ok()) << st.error();
  // Started carries the Content-Length the server announced, which equals the archive size.
  EXPECT_EQ(log, (std::vector<std::string>{"Started " + std::to_string(archive.size()),
                                           "Finished " + std::to_string(archive.size())}));
  EXPECT_EQ(tmp.read("bin/veltrix"), "new program");
  struct stat sb {};
  ::stat(target.c_str(), &sb);
  // The replaced program keeps mode 0755.
  EXPECT_EQ(sb.st_mode & 0777, 0755u);
  EXPECT_EQ(veltrix::testing::tree(tmp.path("bin")), (std::set<std::string>{"veltrix"}));  // no leftovers
}

TEST_F(Endpoint, NothingIsReplacedWhenTheDownloadCannotBeTrusted) {
  std::string archive = archive_with("veltrix", "evil program");
  TestSigner stranger;
  // Each case is one way the download fails to earn trust: the archive route, the signature the
  // manifest carries, "-" in settings_key to drop the built-in key, and the start of the expected
  // error.
  struct Case {
    const char* what;
    Route route;
    std::string signature;
    std::string settings_key;
    std::string error_prefix;
  };
  // In tampered the served archive differs by one character from what was signed. In truncated the
  // server announces the full length but sends half.
  const Case cases[] = {
      {"tampered", Route{200, archive_with("veltrix", "evil program!")}, signer.sign(archive), "",
       "the update's signature does not match its archive"},
      {"foreign key", Route{200, archive}, stranger.sign(archive), "", "the update is signed with another key"},
      {"truncated", Route{200, archive, true, archive.size() / 2}, signer.sign(archive), "",
       "could not download the update: "},
      {"missing", Route{404, "gone"}, signer.sign(archive), "", "could not download the update: HTTP 404"},
      {"no key built in", Route{200, archive}, signer.sign(archive), "-", "no update public key is built in"},
      {"no executable inside", Route{200, archive_with("readme.txt", "x")},
       signer.sign(archive_with("readme.txt", "x")), "",
       "could not install the update: the archive holds no `veltrix` executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The target is rewritten each round, so every case starts from the old program; the checks
    // below show it unchanged and alone in bin.
    std::string target = tmp.write("bin/veltrix", "old program");
    // offer sets both routes; the next line then swaps in this case's own archive route.
    offer("1.2.0", c.route.body, c.signature);
    server.set("/veltrix.zip", c.route);
    Manifest m = found();
    Settings s = settings();
    // An empty public key stands for a build without one.
    if (c.settings_key == "-") s.public_key.clear();
    bool finished = false;
    // Only the finish callback is given, to learn whether the transfer reported completion.
    Status st = download_and_install(s, m, target, {nullptr, nullptr, [&] { finished = true; }});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind(c.error_prefix, 0), 0u) << st.error();
    EXPECT_EQ(tmp.read("bin/veltrix"), "old program");
    EXPECT_EQ(veltrix::testing::tree(tmp.path("bin")), (std::set<std::string>{"veltrix"}));
    // Only the truncated case is checked for finish; a cut-off transfer must not report that it
    // finished.
    if (std::string(c.what) == "truncated") {
      EXPECT_FALSE(finished);
    }
  }
}

TEST_F(Endpoint, UnknownLengthStartsWithoutOne) {
  std::string target = tmp.write("veltrix", "old");
  std::string archive = archive_with("veltrix", "new");
  offer("2.0.0", archive, signer.sign(archive));
  // With announce_length false there is no Content-Length, so the body runs until the connection
  // closes.
  server.set("/veltrix.zip", Route{200, archive, false});
  // Starts at 1 so that nullopt afterwards proves the start callback ran and reported no length.
  std::optional<uint64_t> announced = 1;
  ASSERT_TRUE(
      download_and_install(settings(), found(), target, {[&](auto len) { announced = len; }, nullptr, nullptr}).ok());
  EXPECT_EQ(announced, std::nullopt);
  EXPECT_EQ(tmp.read("veltrix"), "new");
}

TEST(Settings, BuiltEndpointIsNoneOrHttpsLatestJson) {
  // The endpoint comes from the built context, so which branch runs depends on how this build was
  // configured.
  auto ctx = app::build_context();
  ASSERT_TRUE(ctx.ok());
  const std::string& endpoint = ctx->updater.endpoint;
  // A build without an update server (the default) has no endpoint at all.
  if (endpoint.empty()) {
    // With no endpoint, configured is false even when a key is present.
    EXPECT_FALSE(configured(Settings{endpoint, ctx->updater.public_key}));
    return;
  }
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/latest.json")) << endpoint;
  // A built endpoint must also pass the same address rule that downloads obey.
  EXPECT_TRUE(check_address(endpoint).ok());
}

TEST(Settings, TestSeamsReplaceTheBuildSettings) {
  UpdaterConfig built{"https://updates.example/latest.json", "KEY"};
  ::unsetenv("VELTRIX_TEST_UPDATE_ENDPOINT");
  ::unsetenv("VELTRIX_TEST_UPDATE_PUBKEY");
  // With both variables unset, the built endpoint is used as is.
  EXPECT_EQ(settings_from(built).endpoint, built.endpoint);
  ::setenv("VELTRIX_TEST_UPDATE_ENDPOINT", "http://127.0.0.1:1/latest.json", 1);
  ::setenv("VELTRIX_TEST_UPDATE_PUBKEY", "TESTKEY", 1);
  // Each variable replaces its own setting, the endpoint and the key separately.
  Settings s = settings_from(built);
  EXPECT_EQ(s.endpoint, "http://127.0.0.1:1/latest.json");
  EXPECT_EQ(s.public_key, "TESTKEY");
  ::unsetenv("VELTRIX_TEST_UPDATE_ENDPOINT");
  ::unsetenv("VELTRIX_TEST_UPDATE_PUBKEY");
}

TEST(UpdaterSettings, ABuildWithoutAnEndpointNeverChecks) {
  ::unsetenv("VELTRIX_TEST_UPDATE_ENDPOINT");
  Settings none = settings_from(UpdaterConfig{"", "KEY"});
  EXPECT_FALSE(configured(none));
  // check refuses an unset endpoint with its own message rather than sending a request.
  auto answer = check(none, SemVer{1, 0, 0});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "updates are not set up for this build");
  // An endpoint with no key still counts as configured; in these cases only the endpoint decides.
  EXPECT_TRUE(configured(settings_from(UpdaterConfig{"https://updates.example/latest.json", ""})));
  // The test seam gives an endpoint to a build without one.
  ::setenv("VELTRIX_TEST_UPDATE_ENDPOINT", "http://127.0.0.1:1/latest.json", 1);
  // The variable alone is enough to configure a build that has neither endpoint nor key.
  EXPECT_TRUE(configured(settings_from(UpdaterConfig{"", ""})));
  ::unsetenv("VELTRIX_TEST_UPDATE_ENDPOINT");
}

TEST(ManagedBySystem, ThePackageManagersFoldersAndFoldersNotOursToWrite) {
  TempTree tmp;
  for (const char* folder : {"usr/bin", "usrlocal", "opt/veltrix", "home/me/bin", "locked"})
    std::filesystem::create_directories(tmp.root() + "/" + folder);
  ::chmod((tmp.root() + "/locked").c_str(), 0555);
  ::unsetenv("VELTRIX_TEST_SYSTEM_PREFIXES");
  // With no test prefixes set, paths under /usr, /usr/local and /opt count as system-managed.
  EXPECT_TRUE(managed_by_system("/usr/bin/veltrix"));
  EXPECT_TRUE(managed_by_system("/usr/local/bin/veltrix"));
  EXPECT_TRUE(managed_by_system("/opt/veltrix/veltrix"));
  EXPECT_TRUE(managed_by_system("")) << "a program whose file is unknown is never replaced";
  EXPECT_FALSE(managed_by_system(tmp.root() + "/home/me/bin/veltrix"));

  // The tests' prefixes stand in for /usr and /opt, whole folders only.
  std::string prefixes = tmp.root() + "/usr/:" + tmp.root() + "/opt";
  ::setenv("VELTRIX_TEST_SYSTEM_PREFIXES", prefixes.c_str(), 1);
  // Set prefixes replace the real ones, so /usr/bin is no longer managed. Matching is by whole
  // folder, with or without a trailing slash, so usrlocal is not under usr. A path in a folder
  // that does not exist counts as managed.
  const std::pair<std::string, bool> cases[] = {
      {"/usr/bin/veltrix", false},
      {tmp.root() + "/usr/bin/veltrix", true},
      {tmp.root() + "/opt/veltrix/veltrix", true},
      {tmp.root() + "/usrlocal/veltrix", false},
      {tmp.root() + "/home/me/bin/veltrix", false},
      {tmp.root() + "/missing/veltrix", true},
  };
  for (const auto& [path, managed] : cases) EXPECT_EQ(managed_by_system(path), managed) << path;
  // Root may write anywhere; for anyone else a folder without write permission is not theirs.
  if (::geteuid() != 0) {
    // locked is 0555, so for anyone but root the folder is not writable and the path counts as
    // managed.
    EXPECT_TRUE(managed_by_system(tmp.root() + "/locked/veltrix"));
  }
  ::unsetenv("VELTRIX_TEST_SYSTEM_PREFIXES");
  ::chmod((tmp.root() + "/locked").c_str(), 0755);
}

}  // namespace
}  // namespace veltrix::update
