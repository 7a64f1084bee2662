/*
 * Decodes a Deflate64 stream bit by bit. run() reads each block header and sets up the block: a
 * stored copy, the fixed tables, or dynamic tables read from the stream. codes() then turns
 * literal/length and distance symbols into bytes in a 64 KiB circular window. Bits come
 * least-significant first through a 64-bit buffer that is filled a byte at a time from in_buf_,
 * and decode() finds each Huffman symbol with one lookup of the next 15 bits. The window is both
 * history and output buffer: it goes to the sink each time it fills and once more after the final
 * block.
 */
#include "zip/deflate64.h"

#include <array>
#include <memory>
#include <vector>

namespace veltrix::zip {

namespace {

// A power of two, so `& (kWindow - 1)` wraps positions, and large enough for the farthest
// distance: 49153 + (2^14 - 1) = 65536.
constexpr size_t kWindow = size_t{1} << 16;
constexpr int kMaxBits = 15;

// The last entry is code 285: base 3 plus 16 extra bits gives lengths 3..65538.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Entries 30 and 31 are the two extra Deflate64 distance codes: 32769..49152 and 49153..65536.
constexpr std::array<uint32_t, 32> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header sends the 3-bit lengths of the code-length alphabet.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A full lookup table indexed by the next kMaxBits input bits (Deflate sends Huffman codes
// most-significant bit first, so codes are stored bit-reversed). Entry: symbol << 4 | length;
// 0 marks a bit pattern no code starts with.
struct Table {
  std::vector<uint16_t> entries = std::vector<uint16_t>(size_t{1} << kMaxBits);
};

// Returns false only for an over-subscribed code. `left` starts at 1, doubles at each length and
// loses that length's codes; e.g. lengths {1,1} give 2-2=0. An incomplete code is accepted, and
// its unused bit patterns stay 0 so that decode() rejects them.
bool build(Table& t, const uint8_t* lengths, int n) {
  std::array<int, kMaxBits + 1> count{};
  for (int i = 0; i < n; ++i) count[lengths[i]]++;
  count[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return false;  // over-subscribed
  }
  std::array<int, kMaxBits + 2> next{};
  int code = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    // Canonical codes: the first code of each length is (first code of the previous length + its
    // count) << 1. For lengths {2,1,3,3} this gives next[1]=0, next[2]=2 and next[3]=6, so the
    // codes are 10, 0, 110 and 111.
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::fill(t.entries.begin(), t.entries.end(), 0);
  for (int sym = 0; sym < n; ++sym) {
    int len = lengths[sym];
    if (len == 0) continue;
    int c = next[len]++;
    int rev = 0;
    // Codes arrive most-significant bit first in an LSB-first bit stream, so the table index is
    // the code reversed.
    for (int b = 0; b < len; ++b) rev |= ((c >> b) & 1) << (len - 1 - b);
    auto entry = static_cast<uint16_t>(sym << 4 | len);
    // Fills every 15-bit index whose low `len` bits equal the code, stepping by 2^len. The other
    // bits are whatever follows in the stream.
    for (size_t i = static_cast<size_t>(rev); i < t.entries.size(); i += size_t{1} << len) t.entries[i] = entry;
  }
  return true;
}

class Inflater {
 public:
  Inflater(const Source& in, const Sink& out) : in_(in), out_(out), window_(new uint8_t[kWindow]) {}

  Status run() {
    bool last = false;
    while (!last) {
      // A block header is 3 bits: BFINAL, then a 2-bit BTYPE; BTYPE 3 is invalid.
      VELTRIX_TRY(need(3));
      last = take(1);
      int type = static_cast<int>(take(2));
      if (type == 0) {
        VELTRIX_TRY(stored());
      } else if (type == 1) {
        fixed_tables();
        VELTRIX_TRY(codes());
      } else if (type == 2) {
        VELTRIX_TRY(dynamic_tables());
        VELTRIX_TRY(codes());
      } else {
        return make_error(kCompressedDataInvalid);
      }
    }
    return flush();
  }

 private:
  // ---- input bits ----
  Status fill_input() {
    // The end of input is sticky: after the source once returns 0 it is not called again.
    if (eof_) return ok_status();
    auto n = in_(std::span<uint8_t>(in_buf_.data(), in_buf_.size()));
    if (!n.ok()) return std::move(n).take_error();
    in_pos_ = 0;
    in_len_ = *n;
    if (in_len_ == 0) eof_ = true;
    return ok_status();
  }

  // Loads whole bytes into the bit buffer until it holds at least n bits or the input ends.
  Status refill(int n) {
    // Returns ok even when the input ends short of n bits. need() and decode() then decide whether
    // that is an error.
    while (bits_ < n) {
      if (in_pos_ == in_len_) {
        VELTRIX_TRY(fill_input());
        if (eof_) return ok_status();
      }
      // Stops at 56 bits so that one more byte still fits in the 64-bit buffer.
      while (bits_ <= 56 && in_pos_ < in_len_) {
        buf_ |= uint64_t{in_buf_[in_pos_++]} << bits_;
        bits_ += 8;
      }
    }
    return ok_status();
  }

  Status need(int n) {
    VELTRIX_TRY(refill(n));
    if (bits_ < n) return make_error(kPrematureEnd);
    return ok_status();
  }

  // Callers make sure `bits_ >= n` first, through need(), bits() or decode().
  uint32_t take(int n) {
    auto v = static_cast<uint32_t>(buf_ & ((uint64_t{1} << n) - 1));
    buf_ >>= n;
    bits_ -= n;
    return v;
  }

  Status bits(int n, uint32_t& v) {
    // Lets codes without extra bits yield 0 without reading any input.
    if (n == 0) {
      v = 0;
      return ok_status();
    }
    VELTRIX_TRY(need(n));
    v = take(n);
    return ok_status();
  }

  Status decode(const Table& t, int& sym) {
    // Near the end of the input fewer than 15 bits may remain; the missing high bits read as
    // zero and only a code that fits in the real bits counts.
    VELTRIX_TRY(refill(kMaxBits));
    uint16_t e = t.entries[buf_ & ((1u << kMaxBits) - 1)];
    int len = e & 15;
    if (len == 0) return make_error(kCompressedDataInvalid);
    // The pattern matched only because missing bits read as zero, so the input ended inside a
    // code.
    if (len > bits_) return make_error(kPrematureEnd);
    take(len);
    sym = e >> 4;
    return ok_status();
  }

  // ---- output window ----
  Status put(uint8_t b) {
    // A full window is flushed and wraps to 0. The bytes stay in place as history for later
    // back-references.
    window_[pos_++] = b;
    if (pos_ == kWindow) VELTRIX_TRY(flush());
    return ok_status();
  }

  Status flush() {
    // Sends only the bytes written since the last flush; `total_` counts everything sent so far.
    if (pos_ > flushed_) VELTRIX_TRY(out_(std::span<const uint8_t>(window_.get() + flushed_, pos_ - flushed_)));
    total_ += pos_ - flushed_;
    flushed_ = pos_;
    if (pos_ == kWindow) pos_ = flushed_ = 0;
    return ok_status();
  }

  // The total bytes decoded so far, flushed or not. codes() uses it to reject distances that reach
  // before the first byte.
  uint64_t produced() const { return total_ + (pos_ - flushed_); }

  // ---- blocks ----
  Status stored() {
    // refill() loads whole bytes, so `bits_ % 8` is exactly the rest of the current partial byte.
    // Dropping it aligns the stream to a byte boundary.
    take(bits_ % 8);
    uint32_t len = 0, nlen = 0;
    VELTRIX_TRY(bits(16, len));
    VELTRIX_TRY(bits(16, nlen));
    // NLEN must be the one's complement of LEN; e.g. LEN 0x0005 needs NLEN 0xFFFA.
    if ((len ^ 0xffff) != nlen) return make_error(kCompressedDataInvalid);
    while (len > 0) {
      // Whole bytes already loaded into the bit buffer come first. After that the buffer is empty
      // and bytes are copied straight from in_buf_.
      if (bits_ >= 8) {
        VELTRIX_TRY(put(static_cast<uint8_t>(take(8))));
        --len;
        continue;
      }
      if (in_pos_ == in_len_) {
        VELTRIX_TRY(fill_input());
        if (eof_) return make_error(kPrematureEnd);
      }
      // Bounded by the bytes left in the block, the input buffered and the room before the
      // window's end, so one copy never wraps.
      size_t n = std::min<size_t>({len, in_len_ - in_pos_, kWindow - pos_});
      std::copy_n(in_buf_.data() + in_pos_, n, window_.get() + pos_);
      in_pos_ += n;
      pos_ += n;
      len -= static_cast<uint32_t>(n);
      if (pos_ == kWindow) VELTRIX_TRY(flush());
    }
    return ok_status();
  }

  void fixed_tables() {
    // The fixed tables are built once per Inflater and reused by every later fixed block.
    if (fixed_ready_) {
      lit_ = &fixed_lit_;
      dist_ = &fixed_dist_;
      return;
    }
    std::array<uint8_t, 288> l{};
    for (int i = 0; i < 144; ++i) l[i] = 8;
    for (int i = 144; i < 256; ++i) l[i] = 9;
    for (int i = 256; i < 280; ++i) l[i] = 7;
    for (int i = 280; i < 288; ++i) l[i] = 8;
    // The table includes symbols 286 and 287, which codes() rejects, and distances 30 and 31,
    // which are valid in Deflate64.
    build(fixed_lit_, l.data(), 288);
    std::array<uint8_t, 32> d{};
    d.fill(5);
    build(fixed_dist_, d.data(), 32);
    fixed_ready_ = true;
    lit_ = &fixed_lit_;
    dist_ = &fixed_dist_;
  }

  Status dynamic_tables() {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    VELTRIX_TRY(bits(5, hlit));
    VELTRIX_TRY(bits(5, hdist));
    VELTRIX_TRY(bits(4, hclen));
    // At most 288 literal/length, 32 distance and 19 code-length lengths, which fit the arrays
    // below.
    int nlit = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1, ncode = static_cast<int>(hclen) + 4;
    std::array<uint8_t, 19> cl{};
    for (int i = 0; i < ncode; ++i) {
      uint32_t v = 0;
      VELTRIX_TRY(bits(3, v));
      cl[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    // Code-length lengths that were not sent stay 0.
    if (!build(code_len_, cl.data(), 19)) return make_error(kCompressedDataInvalid);
    std::array<uint8_t, 288 + 32> lengths{};
    int n = 0;
    while (n < nlit + ndist) {
      int sym = 0;
      VELTRIX_TRY(decode(code_len_, sym));
      if (sym < 16) {
        lengths[n++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint32_t rep = 0;
      uint8_t value = 0;
      // Symbol 16 repeats the previous length 3..6 times; 17 writes 3..10 zeros; 18 writes 11..138
      // zeros. Runs may cross from literal into distance lengths, because both share one array.
      if (sym == 16) {
        if (n == 0) return make_error(kCompressedDataInvalid);
        value = lengths[n - 1];
        VELTRIX_TRY(bits(2, rep));
        rep += 3;
      } else if (sym == 17) {
        VELTRIX_TRY(bits(3, rep));
        rep += 3;
      } else {
        VELTRIX_TRY(bits(7, rep));
        rep += 11;
      }
      if (n + static_cast<int>(rep) > nlit + ndist) return make_error(kCompressedDataInvalid);
      while (rep--) lengths[n++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) return make_error(kCompressedDataInvalid);  // no end-of-block code
    if (!build(dyn_lit_, lengths.data(), nlit) || !build(dyn_dist_, lengths.data() + nlit, ndist))
      return make_error(kCompressedDataInvalid);
    lit_ = &dyn_lit_;
    dist_ = &dyn_dist_;
    return ok_status();
  }

  Status codes() {
    // The tables come from lit_ and dist_, so run() must call fixed_tables() or dynamic_tables()
    // before this.
    const Table& lit = *lit_;
    const Table& dist = *dist_;
    for (;;) {
      int sym = 0;
      VELTRIX_TRY(decode(lit, sym));
      if (sym < 256) {
        VELTRIX_TRY(put(static_cast<uint8_t>(sym)));
        continue;
      }
      if (sym == 256) return ok_status();
      sym -= 257;
      if (sym >= 29) return make_error(kCompressedDataInvalid);
      uint32_t extra = 0;
      VELTRIX_TRY(bits(kLengthExtra[sym], extra));
      uint32_t len = kLengthBase[sym] + extra;
      int dsym = 0;
      VELTRIX_TRY(decode(dist, dsym));
      VELTRIX_TRY(bits(kDistExtra[dsym], extra));
      uint32_t d = kDistBase[dsym] + extra;
      // The window holds the last 65536 bytes, so any distance within what was produced is still
      // present.
      if (d > produced()) return make_error(kCompressedDataInvalid);
      size_t from = (pos_ + kWindow - d) & (kWindow - 1);
      // Copies one byte at a time, so an overlapping match repeats itself. For example, d=1 with
      // len=5 writes the last byte five times.
      while (len--) {
        uint8_t b = window_[from];
        from = (from + 1) & (kWindow - 1);
        VELTRIX_TRY(put(b));
      }
    }
  }

  // References to the caller's source and sink, valid only for the inflate64() call.
  const Source& in_;
  const Sink& out_;
  std::array<uint8_t, 65536> in_buf_{};
  size_t in_pos_ = 0, in_len_ = 0;
  bool eof_ = false;
  // Pending input bits, the next one in bit 0; `bits_` counts how many are valid.
  uint64_t buf_ = 0;
  int bits_ = 0;

  std::unique_ptr<uint8_t[]> window_;
  // `pos_` is the next write position and `flushed_` the start of the bytes not yet sent.
  size_t pos_ = 0, flushed_ = 0;
  uint64_t total_ = 0;

  Table fixed_lit_, fixed_dist_, dyn_lit_, dyn_dist_, code_len_;
  bool fixed_ready_ = false;
  const Table* lit_ = nullptr;  // the current block's tables
  const Table* dist_ = nullptr;
};

}  // namespace

Status inflate64(const Source& in, const Sink& out) {
  // Heap-allocated, which keeps the inline 64 KiB in_buf_ off the stack.
  auto inflater = std::make_unique<Inflater>(in, out);
  return inflater->run();
}

}  // namespace veltrix::zip
