// The pull source and push sink that the ZIP layer's decoders stream through, and the reader's
// error texts for what our own decoders find (the same words libzip uses for its own methods).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "util/result.h"

namespace veltrix::zip {

// Fills the buffer with up to its size in bytes; 0 means the input is at its end.
using Source = std::function<Result<size_t>(std::span<uint8_t> buffer)>;
// Takes the next piece of decoded output.
using Sink = std::function<Status(std::span<const uint8_t> bytes)>;

inline constexpr const char* kCompressedDataInvalid = "Compressed data invalid";
inline constexpr const char* kPrematureEnd = "Premature end of file";
inline constexpr const char* kCrcError = "CRC error";
inline constexpr const char* kInconsistent = "Zip archive inconsistent";
inline constexpr const char* kMethodNotSupported = "Compression method not supported";

}  // namespace veltrix::zip
