// Decoding throughput of our own Deflate64 inflater next to zlib's inflate on the same stream
// (zlib-made data with no 258-byte match is valid for both), in 64 KiB input pieces.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "word_text.h"
#include "zip/deflate64.h"

namespace {

// 32 << 20 is 33,554,432 bytes of word text from seed 7. It is built once, on first use, and
// shared by both benchmarks.
const std::string& plain() {
  static const std::string p = veltrix::bench::word_text(32 << 20, 7);
  return p;
}

const std::string& compressed() {
  // A windowBits of -15 makes raw deflate with no zlib header, which is the form both decoders
  // read. Sizing the buffer with deflateBound lets a single Z_FINISH call finish the stream, and
  // the string is then cut to total_out.
  static const std::string c = [] {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, plain().size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain().data()));
    s.avail_in = static_cast<uInt>(plain().size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
  }();
  return c;
}

void BM_Deflate64Inflater(benchmark::State& state) {
  const std::string& in = compressed();
  for (auto _ : state) {
    size_t pos = 0, produced = 0;
    veltrix::zip::Source src = [&](std::span<uint8_t> buf) -> veltrix::Result<size_t> {
      // Hands over at most 64 KiB per call, fewer at the end of the input, and 0 once the input is
      // used up.
      size_t n = std::min({buf.size(), size_t{65536}, in.size() - pos});
      std::copy_n(in.data() + pos, n, buf.data());
      pos += n;
      return n;
    };
    veltrix::zip::Sink sink = [&](std::span<const uint8_t> b) {
      produced += b.size();
      return veltrix::ok_status();
    };
    // A run counts as failed unless the decoded length equals the plain text's length.
    if (!veltrix::zip::inflate64(src, sink).ok() || produced != plain().size()) state.SkipWithError("decode failed");
  }
  // Throughput is counted in decompressed bytes for both benchmarks, so their numbers compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const std::string& in = compressed();
  // One 64 KiB output window is reused and overwritten on every pass, so the output is discarded
  // the same way as the other benchmark's sink.
  std::string out(65536, '\0');
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    // Each pass resets the output window. The loop ends at Z_STREAM_END or at any error code.
    while (rc == Z_OK) {
      s.next_out = reinterpret_cast<Bytef*>(out.data());
      s.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&s, Z_NO_FLUSH);
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}

BENCHMARK(BM_Deflate64Inflater)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

}  // namespace
