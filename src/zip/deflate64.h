// A streaming inflater for Deflate64 (ZIP method 9), which libzip cannot decode: Deflate with a
// 64 KiB window, length code 285 carrying 16 extra bits (lengths 3..65538) and the distance codes
// 30 and 31 (distances up to 65536). Memory is fixed: the window plus one input buffer.
#pragma once

#include "zip/stream.h"

namespace veltrix::zip {

// Decodes one Deflate64 stream from `in` into `out`, up to and including its final block.
// Malformed data fails with "Compressed data invalid", input that ends early with
// "Premature end of file"; errors of `in` and `out` are passed on unchanged.
Status inflate64(const Source& in, const Sink& out);

}  // namespace veltrix::zip
