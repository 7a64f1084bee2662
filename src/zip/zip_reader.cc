/*
 * Reads ZIP archives through libzip and streams each entry's decoded bytes to a sink. from_fd()
 * first walks the central directory itself to note which stored names hold NUL bytes, then hands
 * the descriptor to libzip. entry() builds an Entry from libzip's stat data and external
 * attributes, and gives names with a NUL no safe_path. extract() checks that the entry can be
 * read. It then either copies libzip's decoded bytes or feeds the raw compressed bytes to one of
 * the decoders declared in codecs.h and deflate64.h. In both cases the bytes pass through
 * CheckingSink, which enforces the recorded size and CRC.
 */
#include "zip/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "util/fs.h"
#include "zip/codecs.h"
#include "zip/deflate64.h"

namespace veltrix::zip {

namespace {

constexpr int kMethodDeflate64 = 9;
constexpr int kMethodLzma = 14;
constexpr int kMethodZstd = 93;
constexpr int kMethodXz = 95;

// libzip's message text for a bare error code.
std::string code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

bool decoded_by_libzip(int method) {
  // Only these three go to libzip, and only when this libzip build supports them.
  return (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE || method == ZIP_CM_BZIP2) &&
         zip_compression_method_supported(method, 0);
}

bool decoded_by_us(int method) {
  return method == kMethodDeflate64 || method == kMethodLzma || method == kMethodXz || method == kMethodZstd;
}

uint32_t le16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

// Retries on EINTR; an error or end of file before n bytes gives false.
bool pread_all(int fd, uint8_t* buf, size_t n, uint64_t off) {
  while (n > 0) {
    ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(off));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
    off += static_cast<uint64_t>(got);
  }
  return true;
}

// libzip turns NUL bytes in names into spaces, so the stored names are looked at directly: a
// walk of the central directory that only notes which names hold a NUL. Any surprise gives up
// (empty answer) and the names are then taken as libzip gives them.
std::vector<bool> scan_names_for_nul(int fd) {
  struct stat st {};
  // 22 bytes is the smallest end-of-central-directory record.
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return {};
  auto size = static_cast<uint64_t>(st.st_size);
  // The record is 22 bytes plus a comment of at most 65535, so it lies in the last 65557 bytes.
  uint64_t tail_len = std::min<uint64_t>(size, 22 + 65535);
  std::vector<uint8_t> tail(tail_len);
  if (!pread_all(fd, tail.data(), tail.size(), size - tail_len)) return {};
  size_t at = std::string::npos;
  // Scans backwards from the last offset where a whole record fits, so the record closest to the
  // end wins. For a 100-byte tail the first i is 78.
  for (size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (le32(&tail[i]) == 0x06054b50) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return {};
  uint64_t eocd_pos = size - tail_len + at;
  uint64_t entries = le16(&tail[at + 10]);
  uint64_t cd_offset = le32(&tail[at + 16]);
  // All-ones counts or offsets mean ZIP64. The 20-byte locator just before the record gives the
  // ZIP64 record's offset at +8, and that record holds the entry count at +32 and the directory
  // offset at +48.
  if (entries == 0xffff || cd_offset == 0xffffffff || le32(&tail[at + 12]) == 0xffffffff) {
    std::array<uint8_t, 56> buf{};
    if (eocd_pos < 20 || !pread_all(fd, buf.data(), 20, eocd_pos - 20) || le32(buf.data()) != 0x07064b50) return {};
    uint64_t z64 = le64(&buf[8]);
    if (!pread_all(fd, buf.data(), 56, z64) || le32(buf.data()) != 0x06064b50) return {};
    entries = le64(&buf[32]);
    cd_offset = le64(&buf[48]);
  }
  // Each central header takes at least 46 bytes, so a larger count cannot be real; the check also
  // bounds the vector below.
  if (entries > size / 46) return {};
  std::vector<bool> nul(entries, false);
  std::vector<uint8_t> name;
  uint64_t off = cd_offset;
  for (uint64_t i = 0; i < entries; ++i) {
    std::array<uint8_t, 46> h{};
    if (!pread_all(fd, h.data(), h.size(), off) || le32(h.data()) != 0x02014b50) return {};
    uint32_t name_len = le16(&h[28]);
    name.resize(name_len);
    if (!pread_all(fd, name.data(), name_len, off + 46)) return {};
    nul[i] = std::memchr(name.data(), 0, name_len) != nullptr;
    // The next header follows the name, the extra field (length at +30) and the comment (length at
    // +32).
    off += 46 + name_len + le16(&h[30]) + le16(&h[32]);
  }
  return nul;
}

// Counts and checksums what passes to the caller's sink, refusing more than the recorded size.
struct CheckingSink {
  const Sink& out;
  uint64_t expected;
  uint64_t seen = 0;
  uLong crc = crc32(0L, Z_NULL, 0);

  Status operator()(std::span<const uint8_t> bytes) {
    seen += bytes.size();
    // Counting before the check stops a decoder as soon as its output passes the recorded size,
    // rather than after it is done.
    if (seen > expected) return make_error(kInconsistent);
    // zlib's crc32 takes a 32-bit length; feed large pieces in parts.
    for (size_t done = 0; done < bytes.size();) {
      auto n = static_cast<uInt>(std::min<size_t>(bytes.size() - done, 1u << 30));
      crc = crc32(crc, bytes.data() + done, n);
      done += n;
    }
    return out(bytes);
  }

  // A short output reports as inconsistent before any CRC check.
  Status finish(uint32_t expected_crc) const {
    if (seen != expected) return make_error(kInconsistent);
    if (static_cast<uint32_t>(crc) != expected_crc) return make_error(kCrcError);
    return ok_status();
  }
};

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Rejects NUL bytes and a leading '/'. Empty and "." parts are dropped, and ".." removes the
// previous part. For example, "a/./b/../c//" becomes "a/c", while "a/../../x" and "./" give
// nullopt.
std::optional<std::string> safe_relative_path(std::string_view raw_name) {
  if (raw_name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!raw_name.empty() && raw_name.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // `<=` lets the last part, after the final slash, be taken. After it, `start` passes the end.
  while (start <= raw_name.size()) {
    size_t slash = raw_name.find('/', start);
    if (slash == std::string_view::npos) slash = raw_name.size();
    std::string_view part = raw_name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

Result<int> Reader::open_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fs::os_error(errno);
  struct stat st {};
  // open() succeeds on a folder for reading, so folders are refused here. When fstat itself fails,
  // the descriptor is returned anyway.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fs::os_error(EISDIR);
  }
  return fd;
}

Result<Reader> Reader::from_fd(int fd) {
  // The scan runs before zip_fdopen, which owns the descriptor once it succeeds. On failure the
  // descriptor is closed here.
  std::vector<bool> nul = scan_names_for_nul(fd);
  int err = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &err);
  if (!za) {
    ::close(fd);
    return make_error(code_text(err));
  }
  // When the scan gave up or found another entry count, every name counts as free of NUL.
  if (nul.size() != static_cast<size_t>(zip_get_num_entries(za, 0)))
    nul.assign(static_cast<size_t>(zip_get_num_entries(za, 0)), false);
  return Reader(za, std::move(nul));
}

// The moved-from reader keeps a null archive, so its destructor does nothing.
Reader::Reader(Reader&& other) noexcept : za_(other.za_), nul_(std::move(other.nul_)) { other.za_ = nullptr; }

Reader::~Reader() {
  if (za_) zip_discard(za_);
}

uint64_t Reader::count() const { return static_cast<uint64_t>(zip_get_num_entries(za_, 0)); }

Result<Entry> Reader::entry(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, index, 0, &st) != 0) return make_error(zip_strerror(za_));
  Entry e;
  e.name = st.name ? st.name : "";
  e.is_dir = !e.name.empty() && e.name.back() == '/';
  // Names with a NUL keep an empty safe_path, because libzip has already turned the NUL into a
  // space.
  if (index >= nul_.size() || !nul_[index]) e.safe_path = safe_relative_path(e.name);
  e.method = st.comp_method;
  e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  e.size = st.size;
  e.crc = st.crc;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  // The Unix mode is the high 16 bits of the external attributes, and is set only for Unix-made
  // entries where it is nonzero.
  if (zip_file_get_external_attributes(za_, index, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX &&
      (attr >> 16) != 0)
    e.unix_mode = attr >> 16;
  return e;
}

Status Reader::check_readable(const Entry& e, uint64_t index) const {
  // An encrypted entry is reported with libzip's error for opening it. If it opens anyway, the
  // error is libzip's no-password text.
  if (e.encrypted) {
    // Take libzip's own words for why it cannot open the entry without a password.
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(za_, index, 0));
    if (!f) return make_error(zip_strerror(za_));
    return make_error(code_text(ZIP_ER_NOPASSWD));
  }
  if (!decoded_by_libzip(e.method) && !decoded_by_us(e.method)) return make_error(code_text(ZIP_ER_COMPNOTSUPP));
  return ok_status();
}

Status Reader::extract(uint64_t index, const Entry& e, const Sink& out) const {
  VELTRIX_TRY(check_readable(e, index));
  bool ours = decoded_by_us(e.method);
  // ZIP_FL_COMPRESSED hands the raw compressed bytes to the decoders declared in codecs.h and
  // deflate64.h. Without it, libzip decodes the entry itself.
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(za_, index, ours ? ZIP_FL_COMPRESSED : 0));
  if (!f) return make_error(zip_strerror(za_));
  CheckingSink check{out, e.size};
  // Captures `check` by reference, so the count and CRC that finish() reads are those of this one
  // object, not of a copy inside the std::function.
  Sink checked = [&check](std::span<const uint8_t> b) { return check(b); };
  Source raw = [&f](std::span<uint8_t> buf) -> Result<size_t> {
    zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) return make_error(zip_file_strerror(f.get()));
    return static_cast<size_t>(n);
  };
  if (!ours) {
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
      auto n = raw(std::span<uint8_t>(buf.data(), buf.size()));
      if (!n.ok()) return std::move(n).take_error();
      if (*n == 0) break;
      VELTRIX_TRY(checked(std::span<const uint8_t>(buf.data(), *n)));
    }
  } else if (e.method == kMethodDeflate64) {
    VELTRIX_TRY(inflate64(raw, checked));
  } else if (e.method == kMethodLzma) {
    VELTRIX_TRY(decode_lzma(raw, checked, e.size));
  } else if (e.method == kMethodXz) {
    VELTRIX_TRY(decode_xz(raw, checked));
  } else {
    // decoded_by_us admits four methods, so the remaining one is Zstandard.
    VELTRIX_TRY(decode_zstd(raw, checked));
  }
  // Runs after every path, so libzip's methods and the decoders declared in codecs.h and
  // deflate64.h face the same size and CRC checks.
  return check.finish(e.crc);
}

}  // namespace veltrix::zip
