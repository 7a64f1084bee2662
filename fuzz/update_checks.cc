#include "update_checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "update/manifest.h"
#include "update/minisign.h"
#include "util/json.h"

namespace veltrix::fuzz {

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// The next part up to a NUL, consuming it.
std::string_view next_part(std::string_view& rest) {
  size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

// A key no input can hold the secret half of: what was signed with anything else must not verify.
update::PublicKey fixed_key() {
  update::PublicKey k;
  for (size_t i = 0; i < k.key_id.size(); ++i) k.key_id[i] = static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < k.key.size(); ++i) k.key[i] = static_cast<uint8_t>(0xA5 ^ i);
  return k;
}

}  // namespace

void check_update_readers(std::string_view input) {
  std::string_view rest = input;
  std::string_view manifest_text = next_part(rest);
  std::string_view signature_text = next_part(rest);
  std::string_view key_text = rest;

  auto manifest = update::parse_manifest(manifest_text);
  if (manifest.ok()) {
    require(update::compare_versions(manifest->parsed, manifest->parsed) == 0, "a version equals itself");
    json::Json offer = manifest->to_json();
    require(!offer.contains("url") && !offer.contains("signature"), "the page never sees the address or signature");
    require(!manifest->version.empty(), "a read manifest offers a version");
  }

  std::string bytes(input);
  auto decoded = update::base64_decode(update::base64_encode(bytes));
  require(decoded.ok() && *decoded == bytes, "base64 round trip");
  (void)update::base64_decode(key_text);

  // Whatever the signature text, the fixed key's holder signed none of these messages.
  update::PublicKey key = fixed_key();
  require(!update::verify(manifest_text, signature_text, key).ok(), "arbitrary bytes never verify");
  require(!update::verify(input, signature_text, key).ok(), "arbitrary bytes never verify");

  auto parsed_key = update::parse_public_key(key_text);
  if (parsed_key.ok())
    require(!update::verify(manifest_text, "", *parsed_key).ok(), "an empty signature never verifies");
  (void)update::parse_public_key_setting(key_text);
}

}  // namespace veltrix::fuzz
