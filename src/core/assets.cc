/*
 * Serves the packed front-end files. lookup cleans a request path and tries its fallbacks, find
 * binary-searches the sorted generated table, and decompress expands an entry's Brotli body only
 * on demand. stats counts shared bodies once, and mime_type maps the key's last extension to a
 * content type.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <set>

namespace veltrix::assets {

namespace generated {
// Written by the asset packer from the UI build folder.
extern const Asset kAssets[];
extern const size_t kAssetCount;
extern const uint8_t kWindowIcon[4096];
}  // namespace generated

std::span<const Asset> table() { return {generated::kAssets, generated::kAssetCount}; }

TableStats stats() {
  TableStats s;
  std::set<const uint8_t*> bodies;
  for (const Asset& a : table()) {
    ++s.entries;
    s.plain_bytes += a.plain_size;
    // Entries with identical content share a body address, so each body is counted once: two
    // entries on one 100-byte body add 100, not 200, and give one distinct body.
    if (bodies.insert(a.body).second) s.compressed_bytes += a.body_size;
  }
  s.distinct_bodies = bodies.size();
  return s;
}

const Asset* find(std::string_view key) {
  auto t = table();
  // The binary search relies on the table being sorted by key, and the nearest key must also match
  // exactly, else the result is null.
  auto it = std::lower_bound(t.begin(), t.end(), key, [](const Asset& a, std::string_view k) { return a.key < k; });
  return it != t.end() && it->key == key ? &*it : nullptr;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign is decoded only when two hex digits follow it: "/a%20b" becomes "/a b", while
    // "%zz" or a trailing "%4" stays as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

const Asset* lookup(std::string_view request_path) {
  size_t cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  std::string path = percent_decode(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (const Asset* a = find(path)) return a;
  if (const Asset* a = find(path + ".html")) return a;
  if (const Asset* a = find(path + "/index.html")) return a;
  return find("/index.html");
}

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.plain_size, '\0');
  size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(asset.body_size, asset.body, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  // The buffer is sized to the stated plain size, so a failed stream or output of any other length
  // is an error.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.plain_size)
    return make_error("asset " + std::string(asset.key) + " could not be decompressed");
  return out;
}

std::string_view mime_type(std::string_view key) {
  size_t dot = key.rfind('.');
  size_t slash = key.rfind('/');
  // A dot before the last slash belongs to a folder name, as in "/v1.2/readme", so that key has no
  // extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string_view ext = key.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"}, {"txt", "text/plain"},
      {"svg", "image/svg+xml"},    {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"ico", "image/x-icon"},     {"woff2", "font/woff2"},      {"woff", "font/woff"},
      {"ttf", "font/ttf"},         {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
      {"map", "application/json"},
  };
  // The text after the last dot is compared with case: "/app.min.js" gives text/javascript, but
  // "/logo.PNG" is unknown.
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

std::span<const uint8_t> window_icon() { return {generated::kWindowIcon, 4096}; }

}  // namespace veltrix::assets
