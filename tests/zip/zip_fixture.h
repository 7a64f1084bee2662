// Test fixtures for ZIP reading: a hand-made archive writer that stores given raw (already
// compressed) bytes under any method, flags and name, plus compressors for the methods libzip
// cannot write (LZMA, XZ, Zstandard) and a small bit writer for hand-made Deflate64 streams.
#pragma once

#include <lzma.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrix::zip::testing {

inline uint32_t crc_of(const std::string& data) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct RawEntry {
  std::string name;  // bytes as stored (may hold a NUL)
  uint16_t method = 0;
  std::string data;  // raw bytes as stored in the archive
  uint32_t crc = 0;
  uint64_t size = 0;       // uncompressed size
  uint16_t flags = 0;      // general-purpose bits (bit 0: encrypted, bit 1 for LZMA: end marker)
  uint32_t unix_mode = 0;  // 0: none recorded
};

// An entry whose recorded CRC and size are those of `plain`.
inline RawEntry raw_entry(std::string name, uint16_t method, std::string stored, const std::string& plain,
                          uint32_t unix_mode = 0100644) {
  RawEntry e;
  e.name = std::move(name);
  e.method = method;
  e.data = std::move(stored);
  e.crc = crc_of(plain);
  e.size = plain.size();
  e.unix_mode = unix_mode;
  return e;
}

inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

inline std::string build_zip(const std::vector<RawEntry>& entries) {
  std::string out, cd;
  const uint32_t dos_time = 0, dos_date = (44 << 9) | (1 << 5) | 1;  // 2024-01-01 00:00
  for (const auto& e : entries) {
    auto offset = static_cast<uint32_t>(out.size());
    uint16_t version = e.method == 9 ? 21 : e.method == 14 ? 63 : e.method >= 93 ? 63 : 20;
    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, e.crc);
    put32(out, static_cast<uint32_t>(e.data.size()));
    put32(out, static_cast<uint32_t>(e.size));
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(cd, 0x02014b50);
    put16(cd, (e.unix_mode ? 3u << 8 : 0u) | 63);  // made on Unix when a mode is recorded
    put16(cd, version);
    put16(cd, e.flags);
    put16(cd, e.method);
    put16(cd, dos_time);
    put16(cd, dos_date);
    put32(cd, e.crc);
    put32(cd, static_cast<uint32_t>(e.data.size()));
    put32(cd, static_cast<uint32_t>(e.size));
    put16(cd, static_cast<uint32_t>(e.name.size()));
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, e.unix_mode << 16);
    put32(cd, offset);
    cd += e.name;
  }
  auto cd_offset = static_cast<uint32_t>(out.size());
  out += cd;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(cd.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// ZIP method 14 data: version 9.20, properties size 5, the properties, the raw LZMA stream.
inline std::string lzma_method_data(const std::string& plain, bool end_marker) {
  lzma_options_lzma opt{};
  lzma_lzma_preset(&opt, 6);
  opt.dict_size = 1 << 20;
  lzma_filter filters[2] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint32_t props_size = 0;
  lzma_properties_size(&props_size, &filters[0]);
  std::string props(props_size, '\0');
  lzma_properties_encode(&filters[0], reinterpret_cast<uint8_t*>(props.data()));
  // The LZMA1EXT encoder writes no end marker; LZMA1 always does.
  std::string raw(plain.size() + plain.size() / 2 + 1024, '\0');
  size_t out_pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                             reinterpret_cast<uint8_t*>(raw.data()), &out_pos, raw.size()) != LZMA_OK)
    throw std::runtime_error("lzma encode");
  raw.resize(out_pos);
  std::string out = {9, 20, static_cast<char>(props_size), 0};
  return out + props + raw;
}

inline std::string xz_data(const std::string& plain) {
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(plain.data()),
                              plain.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz encode");
  out.resize(pos);
  return out;
}

inline std::string zstd_data(const std::string& plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd encode");
  out.resize(n);
  return out;
}

// Raw Deflate from zlib; a valid Deflate64 stream as long as no match is 258 bytes long (that
// length's code means something else in Deflate64).
inline std::string raw_deflate(const std::string& plain, int level) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, plain.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Writes Deflate bits least-significant first; Huffman codes go most-significant bit first.
class BitWriter {
 public:
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) push((value >> i) & 1);
  }
  void code(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) push((code >> i) & 1);
  }
  // Fixed-Huffman literal/length symbol.
  void fixed_symbol(int sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xc0 + sym - 280, 8);
  }
  std::string finish() {
    if (n_) out_ += static_cast<char>(cur_);
    cur_ = 0;
    n_ = 0;
    return out_;
  }

 private:
  void push(uint32_t bit) {
    cur_ |= bit << n_;
    if (++n_ == 8) {
      out_ += static_cast<char>(cur_);
      cur_ = 0;
      n_ = 0;
    }
  }
  std::string out_;
  uint32_t cur_ = 0;
  int n_ = 0;
};

// Deterministic text without long repeats: words picked by a small generator.
inline std::string word_text(size_t bytes, uint32_t seed = 1) {
  static const char* words[] = {"spec",     "change", "delta", "archive", "memo",  "task", "trace",
                                "scenario", "given",  "when",  "then",    "shall", "must", "module",
                                "zip",      "folder", "open",  "write",   "read",  "index"};
  std::string out;
  uint32_t x = seed;
  while (out.size() < bytes) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 20];
    out += (x >> 8) % 7 == 0 ? '\n' : ' ';
  }
  out.resize(bytes);
  return out;
}

}  // namespace veltrix::zip::testing
