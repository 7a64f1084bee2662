/*
 * Parses minisign key and signature files and verifies a message with libsodium's Ed25519. Key and
 * signature lines are base64 whose decoded bytes start with a two-byte algorithm tag and an 8-byte
 * key id. verify checks the signature line over the message or its hash, then the global signature
 * over that signature plus the trusted comment.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "util/text.h"

namespace veltrix::update {

namespace {

// Decoded key line: 2-byte tag, 8-byte key id, 32-byte Ed25519 public key, 42 bytes in all.
constexpr size_t kKeyLineBytes = 2 + 8 + 32;
// Decoded signature line: tag, key id, then a 64-byte signature, 74 bytes.
constexpr size_t kSigLineBytes = 2 + 8 + 64;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // The static runs sodium_init only on the first call; a failure is remembered and every later
  // call answers false.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines with a trailing carriage return dropped, so files written on any platform read
// alike.
std::vector<std::string> file_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto& line : text::lines(text)) out.emplace_back(line);
  return out;
}

std::string strip_trailing_space(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  // Room for the decoded bytes: each 4 characters give at most 3 bytes, plus slack; e.g. 56
  // characters get 45 bytes of room.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Requiring end at the text's end rejects trailing characters where sodium stopped, such as a
  // space.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return make_error("invalid base64");
  out.resize(len);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  (void)sodium_ready();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Trims to the text before the terminator sodium writes, since ENCODED_LEN counts it.
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = file_lines(file_text);
  std::string key_line;
  for (auto& line : lines) {
    std::string l = strip_trailing_space(line);
    // The key line is the first nonblank line that is not an untrusted comment, so a bare key line
    // works too; with none, the empty key_line cannot give 42 bytes.
    if (l.empty() || text::starts_with(l, kUntrusted)) continue;
    key_line = l;
    break;
  }
  auto bytes = base64_decode(key_line);
  if (!bytes.ok() || bytes->size() != kKeyLineBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return make_error("invalid update public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view base64_of_file) {
  if (base64_of_file.empty()) return make_error("no update public key is built in");
  auto file = base64_decode(base64_of_file);
  if (!file.ok()) return make_error("invalid update public key");
  return parse_public_key(*file);
}

Status verify(std::string_view message, std::string_view signature_text, const PublicKey& key) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  // Only the four leading lines are read; anything after them is ignored.
  auto lines = file_lines(signature_text);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !text::starts_with(lines[0], kUntrusted) || !text::starts_with(lines[2], kTrusted))
    return make_error("invalid update signature");
  auto sig = base64_decode(strip_trailing_space(lines[1]));
  auto global = base64_decode(strip_trailing_space(lines[3]));
  if (!sig.ok() || sig->size() != kSigLineBytes || !global.ok() || global->size() != crypto_sign_BYTES)
    return make_error("invalid update signature");
  const auto* raw = reinterpret_cast<const unsigned char*>(sig->data());
  bool prehashed;
  if (raw[0] == 'E' && raw[1] == 'd') prehashed = false;
  else if (raw[0] == 'E' && raw[1] == 'D') prehashed = true;
  else return make_error("invalid update signature");
  // A key-id mismatch is reported before any cryptography, as its own error.
  if (std::memcmp(raw + 2, key.key_id.data(), 8) != 0) return make_error("the update is signed with another key");
  const unsigned char* signature = raw + 10;

  bool good;
  if (prehashed) {
    // Unkeyed crypto_generichash at its maximum output of 64 bytes is the prehash the ED form
    // signs.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    good = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.key.data()) == 0;
  }
  if (!good) return make_error("the update's signature does not match its archive");

  // The trusted comment is bound to the signature: a changed comment fails here.
  std::string trusted = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the trusted comment's exact,
  // untrimmed text after its prefix.
  std::string signed_part(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_part += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.key.data()) != 0)
    return make_error("the update's signature does not match its archive");
  return ok_status();
}

}  // namespace veltrix::update
