#include "zip/deflate64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zip/zip_fixture.h"

namespace veltrix::zip {
namespace {

using testing::BitWriter;

// Feeds `in` in small pieces (to cross buffer edges) and collects the output.
Result<std::string> inflate_all(const std::string& in, size_t piece = 7) {
  size_t pos = 0;
  std::string out;
  Source src = [&](std::span<uint8_t> buf) -> Result<size_t> {
    size_t n = std::min({piece, buf.size(), in.size() - pos});
    std::copy_n(in.data() + pos, n, buf.data());
    pos += n;
    return n;
  };
  Sink sink = [&](std::span<const uint8_t> b) {
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
    return ok_status();
  };
  auto st = inflate64(src, sink);
  if (!st.ok()) return std::move(st).take_error();
  return out;
}

// A fixed-Huffman block: `prefix` as literals, then one match of `length` bytes at `distance`,
// coded with Deflate64's length code 285 (16 extra bits) or an ordinary one, and distance
// codes 30/31 (14 extra bits) for distances beyond 32 KiB.
std::string fixed_block_with_match(const std::string& prefix, uint32_t length, uint32_t distance) {
  BitWriter w;
  w.bits(1, 1);  // final
  w.bits(1, 2);  // fixed Huffman
  for (unsigned char c : prefix) w.fixed_symbol(c);
  if (length > 258) {
    w.fixed_symbol(285);
    w.bits(length - 3, 16);
  } else {
    EXPECT_EQ(length, 10u);  // code 264 with no extra bits
    w.fixed_symbol(264);
  }
  if (distance > 49152) {
    w.code(31, 5);
    w.bits(distance - 49153, 14);
  } else if (distance > 32768) {
    w.code(30, 5);
    w.bits(distance - 32769, 14);
  } else {
    ADD_FAILURE() << "use a far distance";
  }
  w.fixed_symbol(256);
  return w.finish();
}

std::string expected_after_match(std::string s, uint32_t length, uint32_t distance) {
  for (uint32_t i = 0; i < length; ++i) s += s[s.size() - distance];
  return s;
}

TEST(Deflate64, LongLengthsAndFarDistancesAcrossTheWindowEdge) {
  const std::string prefix = testing::word_text(70000, 7);
  struct Case {
    uint32_t length, distance;
  };
  // 65538 is the longest Deflate64 match; 65536 the farthest distance; 40000 needs code 30.
  for (Case c : {Case{65538, 65536}, Case{65000, 40000}, Case{10, 49153}, Case{300, 32769}}) {
    auto out = inflate_all(fixed_block_with_match(prefix, c.length, c.distance), 1000);
    ASSERT_TRUE(out.ok()) << out.error();
    std::string want = expected_after_match(prefix, c.length, c.distance);
    size_t first_diff = std::mismatch(out->begin(), out->end(), want.begin(), want.end()).first - out->begin();
    EXPECT_EQ(out->size(), want.size()) << c.length << "@" << c.distance;
    EXPECT_EQ(first_diff, want.size()) << c.length << "@" << c.distance;
  }
}

TEST(Deflate64, DecodesZlibsDynamicAndStoredBlocks) {
  // zlib's output is Deflate64 too when no match reaches 258 bytes, which word text never does.
  const std::string text = testing::word_text(300000, 3);
  for (int level : {0, 1, 6, 9}) {
    auto out = inflate_all(testing::raw_deflate(text, level), level == 0 ? 4096 : 3);
    ASSERT_TRUE(out.ok()) << "level " << level << ": " << out.error();
    EXPECT_TRUE(*out == text) << "level " << level;
  }
}

TEST(Deflate64, RejectsMalformedAndTruncatedStreams) {
  const std::string good = testing::raw_deflate(testing::word_text(5000), 6);
  BitWriter bad_type;
  bad_type.bits(1, 1);
  bad_type.bits(3, 2);
  BitWriter too_far;  // a match reaching before the first byte
  too_far.bits(1, 1);
  too_far.bits(1, 2);
  too_far.fixed_symbol('a');
  too_far.fixed_symbol(257);
  too_far.code(1, 5);  // distance 2
  too_far.fixed_symbol(256);
  std::string bad_stored = {1, 5, 0, 5, 0};  // LEN and NLEN do not match
  struct Case {
    std::string name, data, error;
  };
  const Case cases[] = {
      {"block type 3", bad_type.finish(), "Compressed data invalid"},
      {"distance beyond output", too_far.finish(), "Compressed data invalid"},
      {"stored length check", bad_stored, "Compressed data invalid"},
      {"truncated", good.substr(0, good.size() / 2), "Premature end of file"},
      {"empty", "", "Premature end of file"},
  };
  for (const auto& c : cases) {
    auto out = inflate_all(c.data);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace veltrix::zip
