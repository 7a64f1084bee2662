/*
 * Downloads a whole response into memory under a size cap and an overall deadline, after screening
 * the address. fetch shares one Transfer with the write and progress callbacks through libcurl's
 * user pointers. The callbacks stop libcurl and set flags, and fetch reads those flags after the
 * blocking perform to pick its error text.
 */
#include "update/download.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "util/text.h"

namespace veltrix::update {

namespace {

// The two flags record which limit stopped the transfer; started guards the started event so it
// fires once.
struct Transfer {
  std::string body;
  uint64_t limit = 0;
  bool over_limit = false;
  std::chrono::steady_clock::time_point deadline;
  bool past_deadline = false;
  bool started = false;
  CURL* curl = nullptr;
  const DownloadEvents* events = nullptr;

  // Fires started at most once, reading the announced length when the first piece arrives;
  // libcurl's -1 becomes nullopt.
  void start() {
    if (started) return;
    started = true;
    if (!events || !events->started) return;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    events->started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before appending, so body never exceeds limit: with limit 10, 8 bytes held and a
  // 3-byte piece, 11 > 10 stops the transfer.
  if (t->body.size() + n > t->limit) {
    t->over_limit = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->start();
  t->body.append(data, n);
  if (t->events && t->events->progress) t->events->progress(n);
  return n;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Any nonzero return aborts the transfer; past_deadline lets fetch report the time-out rather
  // than libcurl's abort code.
  if (std::chrono::steady_clock::now() < t->deadline) return 0;
  t->past_deadline = true;
  return 1;  // makes libcurl stop
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return text::starts_with(host, "127.");
}

std::string host_of(std::string_view rest) {
  // rest: "host[:port]/path..." (user info refused: it has no place in our endpoint)
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // An '@' anywhere before the path gives an empty host, which check_address refuses.
  if (authority.find('@') != std::string_view::npos) return "";
  // A bracketed IPv6 literal keeps its brackets, and a missing ']' also yields empty; e.g.
  // "[::1]:8080/x" gives "[::1]".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? "" : std::string(authority.substr(0, close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

void global_init() {
  // The function-local static runs curl_global_init only on the first call, once even with
  // concurrent callers.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

Status check_address(const std::string& url) {
  std::string lower = url;
  // ASCII-only lower-casing so scheme and host compare case-insensitively; the original url is
  // what libcurl gets and what the error text shows.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (text::starts_with(lower, "https://") && !host_of(lower.substr(8)).empty()) return ok_status();
  if (text::starts_with(lower, "http://") && is_loopback_host(host_of(lower.substr(7)))) return ok_status();
  return make_error("the update address must use https: " + url);
}

std::string past_deadline_text(std::chrono::milliseconds deadline) {
  // {:g} drops trailing zeros: 60000 ms gives "60", 1500 ms gives "1.5".
  return fmt::format("it did not arrive within {:g} seconds", static_cast<double>(deadline.count()) / 1000.0);
}

Result<std::string> fetch(const std::string& url, const std::string& what, uint64_t limit,
                          std::chrono::milliseconds deadline, const DownloadEvents* events) {
  VELTRIX_TRY(check_address(url));
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return make_error("could not download " + what + ": the transfer could not start");
  Transfer t;
  t.limit = limit;
  t.curl = curl.get();
  t.events = events;
  t.deadline = std::chrono::steady_clock::now() + deadline;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // runs on a worker thread
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // A server that stops sending mid-body would otherwise hold the transfer forever; libcurl's
  // default has no time-out at all.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Without this libcurl never calls on_progress, and the overall deadline would not apply.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(c);
  // The flags are checked before rc because a callback abort leaves only a generic libcurl code.
  if (t.past_deadline) return make_error("could not download " + what + ": " + past_deadline_text(deadline));
  if (t.over_limit)
    return make_error("could not download " + what + ": it is larger than " + std::to_string(limit) + " bytes");
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return make_error("could not download " + what + ": HTTP " + std::to_string(status));
  }
  if (rc != CURLE_OK) {
    // errbuf holds libcurl's detailed message when it wrote one; otherwise the code's generic text
    // is used.
    std::string message = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
    return make_error("could not download " + what + ": " + message);
  }
  // For an empty body on_body never ran, so this still reports started before finished.
  t.start();
  if (events && events->finished) events->finished();
  return std::move(t.body);
}

}  // namespace veltrix::update
