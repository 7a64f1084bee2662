// Writing ZIP archives over libzip. File entries are Deflate-compressed and their bytes are read
// from disk only while the archive is finished, one file at a time, so memory stays flat however
// large the archive grows. Times are written into the DOS date-and-time fields as UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "util/result.h"

struct zip;

namespace veltrix::zip {

struct EntryOptions {
  uint32_t unix_mode = 0644;  // st_mode bits as recorded (type bits included when given)
  std::time_t mtime = 0;
};

// The DOS date and time of `t` read as UTC (years before 1980 become 1980-01-01 00:00:00).
void dos_time_utc(std::time_t t, uint16_t& dos_time, uint16_t& dos_date);

class Writer {
 public:
  // Starts an archive that replaces the file at `path` when finished (libzip's error text).
  static Result<Writer> create(const std::string& path);

  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&&) = delete;
  ~Writer();  // discards an unfinished archive

  // A folder entry: `name` ends with "/", no data, stored.
  Status add_folder(const std::string& name, const EntryOptions& options);
  // A file entry whose bytes are read from `source_path` when the archive is finished.
  Status add_file(const std::string& name, const std::string& source_path, const EntryOptions& options);

  struct FinishError {
    bool reading_source = false;  // reading one of the files failed: `text` is the OS's
    std::string text;
  };
  // Writes everything and the central directory. An archive without entries is written as a
  // valid empty ZIP (libzip would remove the file instead).
  bool finish(FinishError& error);

  struct Shared;  // state the file sources report into

 private:
  Writer(::zip* archive, std::string path, Shared* shared) : za_(archive), path_(std::move(path)), shared_(shared) {}
  ::zip* za_;
  std::string path_;
  Shared* shared_;
  uint64_t entries_ = 0;
};

}  // namespace veltrix::zip
