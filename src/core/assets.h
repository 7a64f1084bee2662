// The embedded web UI: every file of the front-end build, Brotli-compressed at build time
// (identical bodies stored once) and decompressed only when served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace veltrix::assets {

struct Asset {
  std::string_view key;  // path from the site root, with a leading "/"
  const uint8_t* body;   // one Brotli stream
  size_t body_size;
  size_t plain_size;
};

// Sorted by key.
std::span<const Asset> table();

struct TableStats {
  size_t entries = 0;
  size_t distinct_bodies = 0;
  size_t compressed_bytes = 0;  // of the distinct bodies
  size_t plain_bytes = 0;       // of all entries
};
TableStats stats();

const Asset* find(std::string_view key);

// The request path (query and fragment ignored) with the fallbacks: the key itself, then with
// ".html", then with "/index.html", and finally "/index.html".
const Asset* lookup(std::string_view request_path);

Result<std::string> decompress(const Asset& asset);

// By the key's extension; "application/octet-stream" if unknown.
std::string_view mime_type(std::string_view key);

// The 32 x 32 RGBA window icon, 4,096 bytes.
std::span<const uint8_t> window_icon();

}  // namespace veltrix::assets
