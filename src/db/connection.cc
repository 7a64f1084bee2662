#include "db/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "db/schema.h"
#include "util/fs.h"
#include "util/log.h"

namespace veltrix::db {

namespace {
// Virtual machine steps between clock reads: often enough to bound a step to its budget, and to
// stop a search within a few milliseconds of its deadline.
constexpr int kCheckEvery = 4000;
constexpr int kCheckEveryBeforeCutoff = 256;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

// A name below this is a folder the connection holds open, taken by its descriptor.
constexpr std::string_view kPinnedPrefix = "/proc/self/fd/";
sqlite3_vfs* system_vfs = nullptr;

// The system's VFS would resolve /proc/self/fd/<n> to the folder's path as it stands at the open
// and then reach the journal files by that path; this one keeps the name as it stands, so every
// file of the connection is opened through the descriptor. The system's own calls do the rest
// (its opens never follow a link at the file).
int pinned_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (std::string_view(name).substr(0, kPinnedPrefix.size()) != kPinnedPrefix)
    return system_vfs->xFullPathname(system_vfs, name, size, out);
  size_t n = std::strlen(name);
  if (n >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, n + 1);
  return SQLITE_OK;
}

const char* pinned_vfs() {
  static const char* name = []() -> const char* {
    system_vfs = sqlite3_vfs_find(nullptr);
    if (!system_vfs) return nullptr;
    // Never freed: SQLite keeps the registration for the process's life.
    auto* vfs = new sqlite3_vfs(*system_vfs);
    vfs->zName = "veltrix-pinned";
    vfs->pNext = nullptr;
    vfs->xFullPathname = pinned_full_pathname;
    return sqlite3_vfs_register(vfs, 0) == SQLITE_OK ? vfs->zName : nullptr;
  }();
  return name;
}

constexpr const char* kDbName = "veltrix.db";

// One owned descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Error refused(const std::string& path, mode_t found, bool folder) {
  return fs::refusing_to_use(path, found, folder, kRefusalWhy);
}

// `<project>/.veltrix`, opened beneath the project's root without following a link, made when
// missing. The root itself may be a link the user chose, and a missing one is made, as before.
Result<Fd> open_data_folder(const std::string& project_path, const std::string& data_dir) {
  Fd root(::open(project_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    VELTRIX_TRY(fs::create_dir_all(project_path));
    root = Fd(::open(project_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (root.get() < 0) return fs::os_error(errno);
  const char* name = ".veltrix";
  for (int attempt = 0;; ++attempt) {
    Fd dir(::openat(root.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int e = errno;
    struct stat st {};
    // O_PATH with O_NOFOLLOW would open a link itself; what was opened must be a folder.
    if (dir.get() >= 0 && ::fstat(dir.get(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    if (dir.get() < 0 && e == ENOENT && attempt == 0) {
      if (::mkdirat(root.get(), name, 0777) != 0 && errno != EEXIST) return fs::os_error(errno);
      continue;
    }
    if (::fstatat(root.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      return refused(data_dir, st.st_mode, true);
    return fs::os_error(dir.get() < 0 ? e : ENOTDIR);
  }
}

// The database and the journals SQLite keeps beside it are absent or plain files.
Status check_files(int dir, const std::string& data_dir) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::string name = kDbName + std::string(suffix);
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return fs::os_error(errno);
    }
    if (!S_ISREG(st.st_mode)) return refused(fs::join(data_dir, name), st.st_mode, false);
  }
  return ok_status();
}

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t slash = p.find('/', i);
    std::string_view c = p.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (!c.empty() && c != ".") out.push_back(c);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

}  // namespace

// ---- Connection ----

const char* const kRefusalWhy =
    "and the app keeps its search index only in real folders and files of the project; nothing was written or "
    "removed. Move it away and try again.";

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int* code,
                                                     std::chrono::milliseconds busy_timeout) {
  return open_with(path, kOpenFlags, nullptr, -1, code, busy_timeout);
}

Result<std::unique_ptr<Connection>> Connection::open_in(int dir_fd, const std::string& name, int* code,
                                                        std::chrono::milliseconds busy_timeout) {
  Fd dir(dir_fd);
  const char* vfs = pinned_vfs();
  if (!vfs) {
    if (code) *code = SQLITE_CANTOPEN;
    return make_error(sqlite3_errstr(SQLITE_CANTOPEN));
  }
  std::string path = std::string(kPinnedPrefix) + std::to_string(dir.get()) + "/" + name;
  auto conn = open_with(path, kOpenFlags | SQLITE_OPEN_NOFOLLOW, vfs, dir.get(), code, busy_timeout);
  // The connection holds the descriptor now; on failure it is closed here.
  if (conn.ok()) (void)dir.release();
  return conn;
}

Result<std::unique_ptr<Connection>> Connection::open_with(const std::string& path, int flags, const char* vfs,
                                                          int dir_fd, int* code,
                                                          std::chrono::milliseconds busy_timeout) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (code) *code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close(db);
    return make_error(msg);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  auto conn = std::unique_ptr<Connection>(new Connection(db, dir_fd));
  // Checked every few thousand virtual machine steps: a cheap clock read bounds any statement.
  sqlite3_progress_handler(db, kCheckEvery, &Connection::on_progress, conn.get());
  return conn;
}

void Connection::trust_schema() { sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr); }

int Connection::on_progress(void* self) {
  auto* c = static_cast<Connection*>(self);
  auto now = std::chrono::steady_clock::now();
  return now > c->deadline_ || now >= c->cutoff_ ? 1 : 0;
}

void Connection::set_cutoff(std::chrono::steady_clock::time_point at) {
  cutoff_ = at;
  sqlite3_progress_handler(db_, kCheckEveryBeforeCutoff, &Connection::on_progress, this);
}

void Connection::clear_cutoff() {
  cutoff_ = std::chrono::steady_clock::time_point::max();
  sqlite3_progress_handler(db_, kCheckEvery, &Connection::on_progress, this);
}

Connection::~Connection() {
  sqlite3_close_v2(db_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::string Connection::error_text() const { return sqlite3_errmsg(db_); }
int Connection::error_code() const { return sqlite3_extended_errcode(db_); }

Status Connection::exec(const char* sql) {
  char* err = nullptr;
  arm();
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  disarm();
  if (rc == SQLITE_OK) return ok_status();
  std::string msg = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return make_error(msg);
}

// ---- Statement ----

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return make_error(conn.error_text());
  }
  return Statement(&conn, stmt);
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Error Statement::failure() const { return make_error(conn_->error_text()); }

Status Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return failure();
  return ok_status();
}

Status Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return failure();
  return ok_status();
}

Result<bool> Statement::step() {
  conn_->arm();
  int rc = sqlite3_step(stmt_);
  conn_->disarm();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return failure();
}

void Statement::reset() { sqlite3_reset(stmt_); }

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
Error column_type_error(sqlite3_stmt* stmt, int column) {
  const char* name = sqlite3_column_name(stmt, column);
  return make_error("Invalid column type " + std::string(type_name(sqlite3_column_type(stmt, column))) +
                    " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}
}  // namespace

Result<std::string> Statement::text(int column) const {
  if (column >= sqlite3_column_count(stmt_)) return make_error("Invalid column index: " + std::to_string(column));
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return column_type_error(stmt_, column);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string(p ? p : "", static_cast<size_t>(n));
}

Result<int64_t> Statement::integer(int column) const {
  if (column >= sqlite3_column_count(stmt_)) return make_error("Invalid column index: " + std::to_string(column));
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return column_type_error(stmt_, column);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

// ---- DatabaseManager ----

bool same_project(std::string_view a, std::string_view b) {
  bool abs_a = !a.empty() && a.front() == '/';
  bool abs_b = !b.empty() && b.front() == '/';
  return abs_a == abs_b && components(a) == components(b);
}

Result<bool> DatabaseManager::init(const std::string& project_path) {
  std::string data_dir = fs::join(project_path, ".veltrix");
  auto pinned = open_data_folder(project_path, data_dir);
  if (!pinned.ok()) return std::move(pinned).take_error();
  const Fd dir = std::move(*pinned);
  VELTRIX_TRY(check_files(dir.get(), data_dir));
  // Each connection holds a descriptor of its own, so its files stay reached through it.
  auto open_db = [&](int* code) -> Result<std::unique_ptr<Connection>> {
    int own = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) return fs::os_error(errno);
    return Connection::open_in(own, kDbName, code, busy_timeout_);
  };

  struct stat st {};
  if (::fstatat(dir.get(), kDbName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    int code = 0;
    auto existing = open_db(&code);
    if (!existing.ok()) {
      // A file that cannot be opened is no proof of a stale index: only a damaged one is rebuilt.
      if (!schema::calls_for_rebuild(code)) return std::move(existing).take_error();
      log::warn("Failed to open database: {}, rebuilding", existing.error());
    } else {
      schema::Inspection seen = schema::inspect(**existing);
      switch (seen.state) {
        case schema::State::current:
          (*existing)->trust_schema();
          install(std::move(*existing), project_path);
          return false;
        case schema::State::unusable:
          // Busy or failing storage says nothing about the file's content; try again next time.
          return make_error(seen.error);
        case schema::State::rebuild:
          existing->reset();
          log::info("Schema version mismatch, rebuilding database");
          break;
      }
    }
    // Removed by name in the folder held open: whatever stands there now (a link put there
    // meanwhile included) goes, never what it points to.
    if (::unlinkat(dir.get(), kDbName, 0) != 0)
      log::warn("Failed to remove old database: {}", fs::os_error_text(errno));
    // A journal left beside the old file would be replayed into the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
      ::unlinkat(dir.get(), (kDbName + std::string(suffix)).c_str(), 0);
  }

  auto conn = open_db(nullptr);
  if (!conn.ok()) return std::move(conn).take_error();
  auto made = schema::init_schema(**conn);
  if (!made.ok()) return std::move(made).take_error();
  (*conn)->trust_schema();
  install(std::move(*conn), project_path);
  return true;
}

void DatabaseManager::install(std::unique_ptr<Connection> conn, const std::string& project_path) {
  std::unique_ptr<Connection> old;
  std::lock_guard lock(mu_);
  old = std::move(conn_);
  conn_ = std::move(conn);
  root_ = project_path;
}

void DatabaseManager::close() {
  std::unique_ptr<Connection> old;
  std::lock_guard lock(mu_);
  old = std::move(conn_);
  root_.clear();
}

std::optional<std::string> DatabaseManager::project_root() const {
  std::lock_guard lock(mu_);
  if (!conn_) return std::nullopt;
  return root_;
}

DatabaseManager& DB_MANAGER() {
  static DatabaseManager* manager = new DatabaseManager();
  return *manager;
}

}  // namespace veltrix::db
