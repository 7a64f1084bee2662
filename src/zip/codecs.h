// Streaming decoders for the ZIP methods that libzip leaves to us, over liblzma and libzstd.
// Each reads the entry's raw (compressed) bytes from `in` and pushes the decoded bytes to `out`
// with bounded memory; errors of `in` and `out` pass through unchanged.
#pragma once

#include <cstdint>

#include "zip/stream.h"

namespace veltrix::zip {

// Method 14: a 4-byte header (version, properties size), the LZMA properties, then the raw LZMA
// data. The stream ends at `size` decoded bytes or at its end-of-stream marker.
Status decode_lzma(const Source& in, const Sink& out, uint64_t size);

// Method 95: one or more .xz streams.
Status decode_xz(const Source& in, const Sink& out);

// Method 93: one or more Zstandard frames.
Status decode_zstd(const Source& in, const Sink& out);

}  // namespace veltrix::zip
