// libFuzzer target: the ZIP reading path (central directory, entry details, name safety and
// every decoder) on an arbitrary file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using veltrix::Status;
  namespace vz = veltrix::zip;
  // The reader takes a file descriptor, so the input bytes are written into an in-memory file.
  int fd = ::memfd_create("zip-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // A short write or a failed rewind ends the run without reading.
  if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return 0;
  }
  auto reader = vz::Reader::from_fd(fd);
  if (!reader.ok()) return 0;
  // At most 64 entries are visited, which keeps each run short.
  for (uint64_t i = 0; i < reader->count() && i < 64; ++i) {
    auto e = reader->entry(i);
    if (!e.ok()) continue;
    (void)vz::safe_relative_path(e->name);
    if (!reader->check_readable(*e, i).ok()) continue;
    size_t produced = 0;
    (void)reader->extract(i, *e, [&](std::span<const uint8_t> b) -> Status {
      produced += b.size();
      // Extraction stops after 8 MiB per entry, so highly compressed entries stay quick.
      if (produced > (size_t{8} << 20)) return veltrix::make_error("enough");
      return veltrix::ok_status();
    });
  }
  return 0;
}
