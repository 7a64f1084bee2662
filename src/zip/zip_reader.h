// Reading ZIP archives: libzip reads the central directory and decodes Stored, Deflate and bzip2;
// Deflate64, LZMA, XZ and Zstandard entries are read raw and decoded by our own codecs. Every
// entry's bytes stream through a sink in pieces (memory does not grow with the entry) and are
// checked against the recorded CRC-32 and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/stream.h"

struct zip;

namespace veltrix::zip {

// The name made safe to join below a folder: "." and empty parts dropped, ".." resolved. None for
// an absolute name, a name holding a NUL, one whose ".." parts climb above the top, or one that
// names nothing.
std::optional<std::string> safe_relative_path(std::string_view raw_name);

struct Entry {
  std::string name;  // as the reader decodes it (UTF-8)
  std::optional<std::string> safe_path;
  std::optional<uint32_t> unix_mode;  // when the entry was made on Unix and records one
  bool is_dir = false;                // the name ends with "/"
  int method = 0;
  bool encrypted = false;
  uint64_t size = 0;
  uint32_t crc = 0;
};

class Reader {
 public:
  // Opens the archive file (the OS's error text) ...
  static Result<int> open_file(const std::string& path);
  // ... and reads its central directory from the open file, which the reader then owns
  // (libzip's error text, e.g. "Not a zip archive").
  static Result<Reader> from_fd(int fd);

  Reader(Reader&& other) noexcept;
  Reader& operator=(Reader&&) = delete;
  ~Reader();

  uint64_t count() const;
  Result<Entry> entry(uint64_t index) const;
  // Whether the entry's data can be decoded: the reader's error text for an encrypted entry or
  // an unsupported method, without reading the data.
  Status check_readable(const Entry& e, uint64_t index) const;
  // Streams the decoded bytes of the entry to `out`.
  Status extract(uint64_t index, const Entry& e, const Sink& out) const;

 private:
  Reader(::zip* archive, std::vector<bool> raw_name_has_nul) : za_(archive), nul_(std::move(raw_name_has_nul)) {}
  ::zip* za_;
  // Per entry, whether its stored name holds a NUL byte (libzip shows those as spaces).
  std::vector<bool> nul_;
};

}  // namespace veltrix::zip
