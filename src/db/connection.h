// The search index's SQLite connection and its one holder. `DatabaseManager` keeps at most one
// open connection, to the database of one project (<project>/.veltrix/veltrix.db), behind its own
// mutex, and lends it out only under that mutex; `DB_MANAGER()` is the process-wide instance.
// The manager also records which project root the connection serves, so that a caller working for
// another project is told there is no index instead of reading or writing the wrong one.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace veltrix::db {

// One open SQLite connection, closed when dropped.
class Connection {
 public:
  // Read-write, create, URI names, no per-connection mutex (0x8046); extended result codes on;
  // a lock held elsewhere is waited for up to `busy_timeout`. On failure `code` (if given)
  // receives the SQLite result code.
  // The file lies in a project, so it is outside input: the connection is defensive (no writes
  // to the schema or to shadow tables by SQL) and trusts nothing of its schema (triggers and
  // views may not call functions or virtual tables) until trust_schema() says it is ours; and no
  // statement step runs longer than the step budget.
  static constexpr std::chrono::milliseconds kBusyTimeout{5000};
  static Result<std::unique_ptr<Connection>> open(const std::string& path, int* code = nullptr,
                                                  std::chrono::milliseconds busy_timeout = kBusyTimeout);
  // As open, for the file `name` of the folder open at `dir_fd` (a descriptor the connection
  // takes, also on failure, and keeps for its life). SQLite reaches the file and its -journal,
  // -wal and -shm through that descriptor, never by the folder's path: a link put in place of the
  // folder meanwhile cannot send them elsewhere, and a link at any of the files is not followed.
  static Result<std::unique_ptr<Connection>> open_in(int dir_fd, const std::string& name, int* code = nullptr,
                                                     std::chrono::milliseconds busy_timeout = kBusyTimeout);
  // For a schema found to be exactly the one this program creates: its triggers, which write
  // the FTS table, may run.
  void trust_schema();

  // How long one statement step (or one exec) may run before it is interrupted.
  static constexpr std::chrono::milliseconds kStepBudget{2000};
  void set_step_budget(std::chrono::milliseconds budget) { budget_ = budget; }
  // Starts the budget of the next step; Statement::step and exec call it.
  void arm() { deadline_ = std::chrono::steady_clock::now() + budget_; }
  void disarm() { deadline_ = std::chrono::steady_clock::time_point::max(); }
  // A further moment past which every statement is interrupted (a search's deadline), checked
  // more often while it is set; the step budget keeps applying beside it.
  void set_cutoff(std::chrono::steady_clock::time_point at);
  void clear_cutoff();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* raw() const { return db_; }
  std::string error_text() const;
  int error_code() const;
  // Runs one or more statements with sqlite3_exec.
  Status exec(const char* sql);

  // The search's list of the indexed documents longer than `more_than_tokens`, as it stood at the
  // database's `data_version` and this connection's `total_changes`: both move with any change.
  struct LargeDocuments {
    int64_t data_version = -1;
    int64_t total_changes = -1;
    int64_t more_than_tokens = -1;
    std::vector<int64_t> ids;
  };
  LargeDocuments large_documents;

 private:
  Connection(sqlite3* db, int dir_fd) : db_(db), dir_fd_(dir_fd) {}
  static Result<std::unique_ptr<Connection>> open_with(const std::string& path, int flags, const char* vfs, int dir_fd,
                                                       int* code, std::chrono::milliseconds busy_timeout);
  static int on_progress(void* self);
  sqlite3* db_;
  int dir_fd_;  // the folder open_in reaches the files through; -1 for open
  std::chrono::milliseconds budget_ = kStepBudget;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point cutoff_ = std::chrono::steady_clock::time_point::max();
};

// A prepared statement with positional parameters (1-based) and 0-based columns.
class Statement {
 public:
  static Result<Statement> prepare(Connection& conn, std::string_view sql);
  Statement(Statement&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Status bind(int index, std::string_view text);
  Status bind(int index, int64_t value);
  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Makes the statement ready to run again; bound values stay until bound anew.
  void reset();
  // The column as text; anything but a text value fails the way a typed read does.
  Result<std::string> text(int column) const;
  // The column as a 64-bit integer; anything but an integer value fails.
  Result<int64_t> integer(int column) const;

 private:
  Statement(Connection* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  Error failure() const;
  Connection* conn_;
  sqlite3_stmt* stmt_;
};

// Compares project roots by their path components, so "p" and "p/" are one project.
bool same_project(std::string_view a, std::string_view b);

// What init's refusal of a link says after "Refusing to use <path>: it is a symbolic link, ".
extern const char* const kRefusalWhy;

class DatabaseManager {
 public:
  // `busy_timeout` is how long its connections wait for a lock another process holds.
  explicit DatabaseManager(std::chrono::milliseconds busy_timeout = Connection::kBusyTimeout)
      : busy_timeout_(busy_timeout) {}

  // Opens the project's database, or builds it anew. True: a new, empty database was installed
  // and must be fully synchronised; false: the existing one is kept as it is.
  // The project is outside input: `.veltrix/` is opened beneath the root without following a
  // link (made there when missing), and a link or other entry in place of it or of veltrix.db
  // and its -journal, -wal and -shm is refused (kRefusalWhy), neither followed nor removed.
  Result<bool> init(const std::string& project_path);

  // Runs `f` with the installed connection under the lock; "Database not initialized" without one.
  template <typename F>
  auto with_connection(F&& f) -> decltype(f(std::declval<Connection&>())) {
    std::lock_guard lock(mu_);
    if (!conn_) return make_error("Database not initialized");
    return f(*conn_);
  }

  // As with_connection, but only when the connection serves `project_root`; for any other project
  // there is no index ("Database not initialized").
  template <typename F>
  auto with_connection_for(std::string_view project_root, F&& f) -> decltype(f(std::declval<Connection&>())) {
    std::lock_guard lock(mu_);
    if (!conn_ || !same_project(root_, project_root)) return make_error("Database not initialized");
    return f(*conn_);
  }

  // Drops the connection; a manager without one stays without one.
  void close();

  // The project root the installed connection serves, if any.
  std::optional<std::string> project_root() const;

 private:
  void install(std::unique_ptr<Connection> conn, const std::string& project_path);

  const std::chrono::milliseconds busy_timeout_;
  mutable std::mutex mu_;
  std::unique_ptr<Connection> conn_;
  std::string root_;
};

// The process-wide manager, created on first use and never destroyed, so background threads may
// still use it while the process exits.
DatabaseManager& DB_MANAGER();

}  // namespace veltrix::db
