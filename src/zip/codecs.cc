#include "zip/codecs.h"

#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace veltrix::zip {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kLzmaPropsSize = 5;  // lc/lp/pb byte and the dictionary size

// Reads exactly n bytes (the LZMA header) or fails as a short entry.
Status read_exact(const Source& in, uint8_t* buf, size_t n) {
  while (n > 0) {
    auto got = in(std::span<uint8_t>(buf, n));
    if (!got.ok()) return std::move(got).take_error();
    if (*got == 0) return make_error(kPrematureEnd);
    buf += *got;
    n -= *got;
  }
  return ok_status();
}

struct LzmaStream {
  lzma_stream s = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&s); }
};

// Runs an initialised liblzma decoder until it reports the end of the stream, the input ends,
// or (when `limit` is set) `limit` bytes came out.
Status pump_lzma(lzma_stream& s, const Source& in, const Sink& out) {
  std::vector<uint8_t> ibuf(kChunk), obuf(kChunk);
  lzma_action action = LZMA_RUN;
  for (;;) {
    if (s.avail_in == 0 && action == LZMA_RUN) {
      auto got = in(std::span<uint8_t>(ibuf.data(), ibuf.size()));
      if (!got.ok()) return std::move(got).take_error();
      s.next_in = ibuf.data();
      s.avail_in = *got;
      if (*got == 0) action = LZMA_FINISH;
    }
    s.next_out = obuf.data();
    s.avail_out = obuf.size();
    lzma_ret r = lzma_code(&s, action);
    size_t produced = obuf.size() - s.avail_out;
    if (produced > 0) VELTRIX_TRY(out(std::span<const uint8_t>(obuf.data(), produced)));
    if (r == LZMA_STREAM_END) return ok_status();
    if (r == LZMA_BUF_ERROR) return make_error(kPrematureEnd);
    if (r != LZMA_OK) return make_error(kCompressedDataInvalid);
  }
}

}  // namespace

Status decode_lzma(const Source& in, const Sink& out, uint64_t size) {
  std::array<uint8_t, 4> head{};
  VELTRIX_TRY(read_exact(in, head.data(), head.size()));
  size_t props_size = head[2] | size_t{head[3]} << 8;
  if (props_size != kLzmaPropsSize) return make_error(kCompressedDataInvalid);
  std::array<uint8_t, kLzmaPropsSize> props{};
  VELTRIX_TRY(read_exact(in, props.data(), props.size()));

  // LZMA1EXT takes the known size and still accepts an end marker right after it, which covers
  // writers that set the end-marker flag and writers that do not.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, props.data(), props.size()) != LZMA_OK)
    return make_error(kCompressedDataInvalid);
  std::unique_ptr<lzma_options_lzma, void (*)(void*)> opts(static_cast<lzma_options_lzma*>(filters[0].options), free);
  // No match reaches back past the first byte, so a dictionary larger than the entry is never
  // used; capping it keeps a header's 4 GiB claim from being allocated for a small entry.
  opts->dict_size =
      static_cast<uint32_t>(std::min<uint64_t>(opts->dict_size, std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN)));
  opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  opts->ext_size_low = static_cast<uint32_t>(size);
  opts->ext_size_high = static_cast<uint32_t>(size >> 32);
  LzmaStream st;
  if (lzma_raw_decoder(&st.s, filters) != LZMA_OK) return make_error(kCompressedDataInvalid);
  return pump_lzma(st.s, in, out);
}

Status decode_xz(const Source& in, const Sink& out) {
  LzmaStream st;
  if (lzma_stream_decoder(&st.s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return make_error(kCompressedDataInvalid);
  return pump_lzma(st.s, in, out);
}

Status decode_zstd(const Source& in, const Sink& out) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return make_error("Malloc failure");
  std::vector<uint8_t> ibuf(ZSTD_DStreamInSize()), obuf(ZSTD_DStreamOutSize());
  size_t last = 0;  // 0 once a frame is complete
  bool any = false;
  for (;;) {
    auto got = in(std::span<uint8_t>(ibuf.data(), ibuf.size()));
    if (!got.ok()) return std::move(got).take_error();
    if (*got == 0) break;
    any = true;
    ZSTD_inBuffer ib{ibuf.data(), *got, 0};
    while (ib.pos < ib.size) {
      ZSTD_outBuffer ob{obuf.data(), obuf.size(), 0};
      last = ZSTD_decompressStream(ctx.get(), &ob, &ib);
      if (ZSTD_isError(last)) return make_error(kCompressedDataInvalid);
      if (ob.pos > 0) VELTRIX_TRY(out(std::span<const uint8_t>(obuf.data(), ob.pos)));
    }
  }
  // Flush what the decoder still holds for a frame whose input is all in.
  while (last != 0 && any) {
    ZSTD_inBuffer ib{nullptr, 0, 0};
    ZSTD_outBuffer ob{obuf.data(), obuf.size(), 0};
    last = ZSTD_decompressStream(ctx.get(), &ob, &ib);
    if (ZSTD_isError(last)) return make_error(kCompressedDataInvalid);
    if (ob.pos > 0) VELTRIX_TRY(out(std::span<const uint8_t>(obuf.data(), ob.pos)));
    else if (last != 0) return make_error(kPrematureEnd);
  }
  if (!any) return make_error(kPrematureEnd);
  return ok_status();
}

}  // namespace veltrix::zip
