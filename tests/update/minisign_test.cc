// Minisign signatures of the update archive: both signature forms, and every refusal.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "update/test_signer.h"

namespace veltrix::update {
namespace {

using testing::TestSigner;

// The same checks run for the prehashed form, which signs a BLAKE2b hash of the message, and the
// legacy form, which signs the message itself.
TEST(Minisign, VerifiesBothFormsAndRefusesAnyChange) {
  TestSigner signer;
  auto key = parse_public_key_setting(signer.public_key_setting());
  ASSERT_TRUE(key.ok()) << key.error();
  const std::string message = "archive bytes";
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed);
    std::string sig = signer.sign(message, prehashed);
    EXPECT_TRUE(verify(message, sig, *key).ok());
    // One changed byte in the message is enough for the refusal.
    EXPECT_EQ(verify("archive bytez", sig, *key).error(), "the update's signature does not match its archive");
    // The trusted comment is covered by the global signature.
    std::string edited = sig;
    // 20 is the length of the text replaced, so only the digits change and the line keeps its
    // shape. The archive signature is untouched, so only the global signature can notice.
    edited.replace(edited.find("timestamp:1700000000"), 20, "timestamp:1800000000");
    EXPECT_EQ(verify(message, edited, *key).error(), "the update's signature does not match its archive");
  }
}

TEST(Minisign, RefusesAnotherKeyAndMalformedText) {
  TestSigner signer, other;
  auto key = *parse_public_key(signer.public_key_file());
  // The error names a foreign key rather than a mismatch with the archive.
  EXPECT_EQ(verify("m", other.sign("m"), key).error(), "the update is signed with another key");
  // Empty text, a missing signature line, a line that is not base64, and a first line without the
  // untrusted-comment header all give the one generic error.
  for (std::string bad : {"", "untrusted comment: x\n", "untrusted comment: x\n!!!\ntrusted comment: t\nAAAA\n",
                          "no comment\nRUQ=\ntrusted comment: t\nAAAA\n"})
    EXPECT_EQ(verify("m", bad, key).error(), "invalid update signature") << bad;
  // An empty setting means no key is built in, and it gets a different message from a setting that
  // is present but unreadable.
  EXPECT_EQ(parse_public_key_setting("").error(), "no update public key is built in");
  EXPECT_EQ(parse_public_key_setting("bm90IGEga2V5").error(), "invalid update public key");  // "not a key"
}

}  // namespace
}  // namespace veltrix::update
