// Fetching the manifest and the archive over libcurl. Only HTTPS leaves the machine: plain http
// is accepted for a loopback host alone (127.0.0.0/8, ::1, localhost), so tests can serve a
// local endpoint; redirects are followed to HTTPS addresses only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace veltrix::update {

// "the update address must use https: URL" for anything else.
Status check_address(const std::string& url);

struct DownloadEvents {
  // Once, before the first piece: the announced length, when the server gave one.
  std::function<void(std::optional<uint64_t> content_length)> started;
  // Each received piece's length.
  std::function<void(uint64_t chunk_length)> progress;
  // Once, when the whole body has arrived.
  std::function<void()> finished;
};

// The whole body of a GET, at most `limit` bytes, within `deadline` all told (a server that
// sends a few bytes now and then never falls below a low-speed limit). `what` names the thing in
// error texts: "could not download the update manifest: <libcurl's message>", "... HTTP 404",
// "... it did not arrive within 60 seconds".
Result<std::string> fetch(const std::string& url, const std::string& what, uint64_t limit,
                          std::chrono::milliseconds deadline, const DownloadEvents* events = nullptr);

// "it did not arrive within 60 seconds"
std::string past_deadline_text(std::chrono::milliseconds deadline);

}  // namespace veltrix::update
