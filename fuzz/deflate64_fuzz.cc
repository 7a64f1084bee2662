// libFuzzer target: the Deflate64 inflater on arbitrary input, fed in uneven pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zip/deflate64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltrix;
  size_t pos = 0, piece = size > 0 ? data[0] % 13 + 1 : 1;
  zip::Source in = [&](std::span<uint8_t> buf) -> Result<size_t> {
    size_t n = std::min({piece, buf.size(), size - pos});
    std::copy_n(data + pos, n, buf.data());
    pos += n;
    return n;
  };
  size_t produced = 0;
  zip::Sink out = [&](std::span<const uint8_t> b) -> Status {
    produced += b.size();
    if (produced > (size_t{8} << 20)) return make_error("enough");  // keep bombs quick
    return ok_status();
  };
  (void)zip::inflate64(in, out);
  return 0;
}
