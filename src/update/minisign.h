// Minisign signatures: the public-key file and the .minisig file, verified with libsodium's
// Ed25519. Both the legacy ("Ed", the message itself) and the prehashed ("ED", its BLAKE2b-512)
// forms are accepted; the global signature over the trusted comment must verify as well.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace veltrix::update {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The text of a minisign public-key file ("untrusted comment: ..." then the key line), or the
// key line alone.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The build setting's form: that file's text, base64-encoded.
Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file);

// Verifies `message` against the text of its .minisig file. Any failure is an error; success
// means the bytes are exactly what the key's holder signed.
Status verify(std::string_view message, std::string_view signature_text, const PublicKey& key);

// Base64 (the standard alphabet, padded) as minisign writes it.
Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace veltrix::update
