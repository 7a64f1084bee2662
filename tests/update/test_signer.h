// A test-only minisign signer over libsodium: a fresh key pair, its public-key file, and
// signatures in both the prehashed and the legacy form.
#pragma once

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "update/minisign.h"

namespace veltrix::update::testing {

// Each instance holds its own fresh key pair and random 8-byte key id, so two signers have
// different keys.
class TestSigner {
 public:
  TestSigner() {
    // libsodium must be initialised before any other call; a failure stops the test process
    // outright.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  std::string public_key_file() const {
    // The key blob is the two-byte tag, the 8-byte key id, then the 32-byte Ed25519 public key: 42
    // bytes before base64.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id_.data()), 8);
    raw.append(reinterpret_cast<const char*>(pk_.data()), 32);
    return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
  }
  // The build setting's form.
  std::string public_key_setting() const { return base64_encode(public_key_file()); }

  std::string sign(std::string_view message, bool prehashed = true,
                   std::string trusted_comment = "timestamp:1700000000\tfile:veltrix.zip") const {
    std::array<unsigned char, 64> sig{};
    // The prehashed form signs a 64-byte BLAKE2b hash and is tagged ED. The legacy form signs the
    // raw message and is tagged Ed.
    if (prehashed) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash, sizeof hash, sk_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           sk_.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id_.data()), 8);
    line.append(reinterpret_cast<const char*>(sig.data()), 64);
    // The global signature covers the 64 signature bytes followed by the trusted comment, which is
    // why editing the comment is caught even though the archive signature still matches.
    std::string global_msg(reinterpret_cast<const char*>(sig.data()), 64);
    global_msg += trusted_comment;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk_.data());
    // Four lines: the untrusted comment, base64 of tag, key id and signature (2 + 8 + 64 = 74
    // bytes), the trusted comment in clear, and base64 of the global signature.
    return "untrusted comment: signature from the test key\n" + base64_encode(line) +
           "\ntrusted comment: " + trusted_comment + "\n" +
           base64_encode(std::string(reinterpret_cast<const char*>(global.data()), 64)) + "\n";
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  // Random, not derived from the key, so it only has to agree between this signer's public-key
  // file and its signatures.
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace veltrix::update::testing
