#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "util/fs.h"
#include "zip/zip_reader.h"

namespace veltrix::update {

namespace {

Status write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::os_error(errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return ok_status();
}

// A file descriptor closed on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error install_error(const std::string& reason) { return make_error("could not install the update: " + reason); }

}  // namespace

Result<std::string> running_executable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return fs::os_error(errno);
  return std::string(buf, static_cast<size_t>(n));
}

Status install_archive(std::string_view archive, const std::string& target) {
  std::string folder = fs::parent(target);
  if (folder.empty()) folder.assign(1, '.');
  std::string base = fs::file_name(target);

  // libzip reads from a descriptor: the archive goes to a file in the target's folder that is
  // unlinked at once, so nothing is left behind whatever happens next.
  Fd zip_fd;
  std::string zip_path = fs::join(folder, "." + base + ".archive-XXXXXX");
  zip_fd.fd = ::mkostemp(zip_path.data(), O_CLOEXEC);
  if (zip_fd.fd < 0) return install_error(fs::os_error_text(errno));
  ::unlink(zip_path.c_str());
  if (auto st = write_all(zip_fd.fd, archive.data(), archive.size()); !st.ok()) return install_error(st.error());
  if (::lseek(zip_fd.fd, 0, SEEK_SET) < 0) return install_error(fs::os_error_text(errno));
  int reader_fd = zip_fd.fd;
  zip_fd.fd = -1;  // the reader owns it now
  auto reader = zip::Reader::from_fd(reader_fd);
  if (!reader.ok()) return install_error("the archive is not a valid ZIP (" + reader.error() + ")");

  std::optional<uint64_t> index;
  zip::Entry entry;
  for (uint64_t i = 0; i < reader->count(); ++i) {
    auto e = reader->entry(i);
    if (!e.ok()) return install_error(e.error());
    if (!e->is_dir && e->name == kExecutableEntry) {
      index = i;
      entry = *e;
      break;
    }
  }
  if (!index) return install_error(std::string("the archive holds no `") + kExecutableEntry + "` executable");
  if (auto st = reader->check_readable(entry, *index); !st.ok()) return install_error(st.error());

  // The new executable under a temporary name in the same folder, complete and synced before
  // the rename; any failure removes it and leaves the old one as it was.
  std::string temp = fs::join(folder, "." + base + ".update-XXXXXX");
  Fd out;
  out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out.fd < 0) return install_error(fs::os_error_text(errno));
  auto fail = [&](const std::string& reason) {
    ::unlink(temp.c_str());
    return install_error(reason);
  };
  Status extracted = reader->extract(
      *index, entry, [&](std::span<const uint8_t> bytes) { return write_all(out.fd, bytes.data(), bytes.size()); });
  if (!extracted.ok()) return fail(extracted.error());
  if (::fchmod(out.fd, 0755) != 0 || ::fsync(out.fd) != 0) return fail(fs::os_error_text(errno));
  ::close(out.fd);
  out.fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(fs::os_error_text(errno));
  // The rename itself is made durable too.
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return ok_status();
}

}  // namespace veltrix::update
