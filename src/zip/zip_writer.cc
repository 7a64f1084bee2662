#include "zip/zip_writer.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "util/fs.h"

namespace veltrix::zip {

// The first OS error met while reading a file for the archive; libzip only keeps its own code.
struct Writer::Shared {
  int read_errno = 0;
};

namespace {

// Deflate level 6 (zlib's default) instead of libzip's 9: much faster for little gain on text.
constexpr zip_uint32_t kDeflateLevel = 6;

// A libzip source that opens its file when libzip asks for the data and reads it in pieces.
struct FileSource {
  std::string path;
  Writer::Shared* shared;
  int fd = -1;
  zip_error_t error;
};

zip_int64_t fail(FileSource* s, int err) {
  if (s->shared->read_errno == 0) s->shared->read_errno = err;
  zip_error_set(&s->error, ZIP_ER_READ, err);
  return -1;
}

zip_int64_t file_source(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->fd = ::open(s->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (s->fd < 0) return fail(s, errno);
      return 0;
    case ZIP_SOURCE_READ: {
      for (;;) {
        ssize_t n = ::read(s->fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(s, errno);
        return n;
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (s->fd >= 0) ::close(s->fd);
      s->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      // The size lets libzip leave out Zip64 fields for ordinary files.
      struct stat fst {};
      if (::stat(s->path.c_str(), &fst) == 0 && S_ISREG(fst.st_mode)) {
        st->size = static_cast<zip_uint64_t>(fst.st_size);
        st->valid |= ZIP_STAT_SIZE;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      if (s->fd >= 0) ::close(s->fd);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

std::string archive_error(zip_t* za) { return zip_strerror(za); }

Status set_attributes(zip_t* za, zip_uint64_t index, const EntryOptions& options) {
  uint16_t t = 0, d = 0;
  dos_time_utc(options.mtime, t, d);
  if (zip_file_set_dostime(za, index, t, d, 0) != 0 ||
      zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, options.unix_mode << 16) != 0)
    return make_error(archive_error(za));
  return ok_status();
}

}  // namespace

void dos_time_utc(std::time_t t, uint16_t& dos_time, uint16_t& dos_date) {
  std::tm tm{};
  if (!gmtime_r(&t, &tm) || tm.tm_year < 80) {
    dos_time = 0;
    dos_date = (1 << 5) | 1;
    return;
  }
  if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
  dos_time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  dos_date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

Result<Writer> Writer::create(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return make_error(text);
  }
  return Writer(za, path, new Shared);
}

Writer::Writer(Writer&& other) noexcept
    : za_(other.za_), path_(std::move(other.path_)), shared_(other.shared_), entries_(other.entries_) {
  other.za_ = nullptr;
  other.shared_ = nullptr;
}

Writer::~Writer() {
  if (za_) zip_discard(za_);
  delete shared_;
}

Status Writer::add_folder(const std::string& name, const EntryOptions& options) {
  zip_int64_t index = zip_dir_add(za_, name.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return make_error(archive_error(za_));
  ++entries_;
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za_, i, ZIP_CM_STORE, 0) != 0) return make_error(archive_error(za_));
  return set_attributes(za_, i, options);
}

Status Writer::add_file(const std::string& name, const std::string& source_path, const EntryOptions& options) {
  auto* ctx = new FileSource{source_path, shared_};
  zip_error_init(&ctx->error);
  zip_source_t* src = zip_source_function(za_, file_source, ctx);
  if (!src) {
    zip_error_fini(&ctx->error);
    delete ctx;
    return make_error(archive_error(za_));
  }
  zip_int64_t index = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return make_error(archive_error(za_));
  }
  ++entries_;
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0) return make_error(archive_error(za_));
  return set_attributes(za_, i, options);
}

bool Writer::finish(FinishError& error) {
  if (entries_ == 0) {
    zip_discard(za_);
    za_ = nullptr;
    // End-of-central-directory record alone: the smallest valid archive.
    static const char kEmpty[22] = {'P', 'K', 5, 6};
    auto st = fs::write_atomic(path_, std::string_view(kEmpty, sizeof kEmpty));
    if (!st.ok()) {
      error.text = st.error();
      return false;
    }
    return true;
  }
  // libzip sets up a fresh zlib state (about 270 KB) for every entry; without this the C
  // library hands that memory back to the system after each file and faults it in again,
  // which made an archive of many small files several times slower.
  static const bool keep_heap = mallopt(M_MMAP_THRESHOLD, 4 << 20) != 0 && mallopt(M_TRIM_THRESHOLD, 16 << 20) != 0;
  (void)keep_heap;
  int rc = zip_close(za_);
  if (rc == 0) {
    za_ = nullptr;
    return true;
  }
  if (shared_->read_errno != 0) {
    error.reading_source = true;
    error.text = fs::os_error_text(shared_->read_errno);
  } else {
    error.text = archive_error(za_);
  }
  zip_discard(za_);
  za_ = nullptr;
  return false;
}

}  // namespace veltrix::zip
