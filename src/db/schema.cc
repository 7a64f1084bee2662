/*
 * Creates the search schema and judges whether an existing database can be kept. init_schema runs
 * the three single-statement creations, then the trigger batch, then writes the version row.
 * inspect checks, in order, the version row, the completion mark in user_version and the full
 * sqlite_master listing, which must equal the listing read back from a fresh in-memory database
 * built by init_schema. A failed check counts as unusable when its SQLite code is a passing one,
 * and otherwise calls for a rebuild; mark_complete sets the mark that inspect looks for.
 */
#include "db/schema.h"

#include <string>
#include <vector>

namespace veltrix::db::schema {

const char* const S1 =
    "CREATE TABLE IF NOT EXISTS schema_version (\n            version INTEGER PRIMARY KEY\n        )";
const char* const S2 =
    "CREATE TABLE IF NOT EXISTS documents (\n            id INTEGER PRIMARY KEY,\n            path TEXT UNIQUE NOT "
    "NULL,\n            doc_type TEXT NOT NULL,\n            title TEXT,\n            content TEXT NOT NULL,\n       "
    "     updated_at INTEGER NOT NULL\n        )";
const char* const S3 =
    "CREATE VIRTUAL TABLE IF NOT EXISTS documents_fts USING fts5(\n            title,\n            content,\n      "
    "      content='documents',\n            content_rowid='id'\n        )";
const char* const S4 =
    "\n        CREATE TRIGGER IF NOT EXISTS documents_ai AFTER INSERT ON documents BEGIN\n            INSERT INTO "
    "documents_fts(rowid, title, content)\n            VALUES (new.id, new.title, new.content);\n        END;\n\n    "
    "    CREATE TRIGGER IF NOT EXISTS documents_ad AFTER DELETE ON documents BEGIN\n            INSERT INTO "
    "documents_fts(documents_fts, rowid, title, content)\n            VALUES('delete', old.id, old.title, "
    "old.content);\n        END;\n\n        CREATE TRIGGER IF NOT EXISTS documents_au AFTER UPDATE ON documents "
    "BEGIN\n            INSERT INTO documents_fts(documents_fts, rowid, title, content)\n            "
    "VALUES('delete', old.id, old.title, old.content);\n            INSERT INTO documents_fts(rowid, title, "
    "content)\n            VALUES (new.id, new.title, new.content);\n        END;\n        ";
const char* const S5 = "INSERT OR REPLACE INTO schema_version (version) VALUES (?1)";
const char* const V1 = "SELECT version FROM schema_version LIMIT 1";

namespace {

// Steps the statement once and ignores whether a row came back, which suits the creations and the
// version insert.
Status run_one(Connection& conn, const char* sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt.ok()) return std::move(stmt).take_error();
  auto done = stmt->step();
  if (!done.ok()) return std::move(done).take_error();
  return ok_status();
}

// Masking with 0xff reduces an extended result code to its primary code, so every I/O variant
// counts as SQLITE_IOERR. These codes describe the moment (locks, memory, disk, interruption)
// rather than the file's content, so inspect reports unusable for them instead of rebuilding.
bool passing_failure(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL: return true;
    default: return false;
  }
}

using SchemaRows = std::vector<std::string>;

// The schema table as one text per object: type, name, table and statement, in name order.
Result<SchemaRows> schema_rows(Connection& conn) {
  // Ordering by type, then name, makes two schemas compare equal whatever order their objects were
  // created in.
  auto stmt = Statement::prepare(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  if (!stmt.ok()) return std::move(stmt).take_error();
  SchemaRows rows;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return std::move(row).take_error();
    if (!*row) break;
    std::string r;
    for (int c = 0; c < 4; ++c) {
      auto t = stmt->text(c);
      // Column values other than text (an index's null statement) are marked, not read.
      r += t.ok() ? *t : std::string("\x01");
      // The NUL after each column keeps column boundaries, so "ab","c" and "a","bc" give different
      // rows.
      r += '\0';
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// What init_schema creates, as read back from a database of our own in memory.
const SchemaRows& own_schema() {
  // Built once, on first use. If the in-memory database cannot be opened or initialised, the
  // result is empty, and inspect then rebuilds every database (see the check on own.empty()).
  static const SchemaRows rows = [] {
    auto conn = Connection::open(":memory:");
    if (!conn.ok() || !init_schema(**conn).ok()) return SchemaRows{};
    auto r = schema_rows(**conn);
    return r.ok() ? std::move(*r) : SchemaRows{};
  }();
  return rows;
}

}  // namespace

Status init_schema(Connection& conn) {
  VELTRIX_TRY(run_one(conn, S1));
  VELTRIX_TRY(run_one(conn, S2));
  VELTRIX_TRY(run_one(conn, S3));
  // S4 holds several CREATE TRIGGER statements, so it goes through exec rather than a single
  // prepared statement.
  VELTRIX_TRY(conn.exec(S4));
  auto stmt = Statement::prepare(conn, S5);
  if (!stmt.ok()) return std::move(stmt).take_error();
  VELTRIX_TRY(stmt->bind(1, static_cast<int64_t>(SCHEMA_VERSION)));
  auto done = stmt->step();
  if (!done.ok()) return std::move(done).take_error();
  return ok_status();
}

bool check_schema_version(Connection& conn) {
  auto stmt = Statement::prepare(conn, V1);
  if (!stmt.ok()) return false;
  auto row = stmt->step();
  if (!row.ok() || !*row) return false;
  auto v = stmt->integer(0);
  // A version outside the int range is rejected before it is compared with SCHEMA_VERSION.
  return v.ok() && *v >= INT32_MIN && *v <= INT32_MAX && *v == SCHEMA_VERSION;
}

bool calls_for_rebuild(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Inspection inspect(Connection& conn) {
  // Any failure of the version query is a mismatch unless it was a passing one.
  auto stmt = Statement::prepare(conn, V1);
  if (!stmt.ok()) {
    // The class of failure comes from the connection's last error code, not from the text of the
    // Result.
    if (passing_failure(conn.error_code())) return {State::unusable, stmt.error()};
    return {State::rebuild, ""};
  }
  auto row = stmt->step();
  if (!row.ok()) {
    if (passing_failure(conn.error_code())) return {State::unusable, row.error()};
    return {State::rebuild, ""};
  }
  // An empty schema_version table means no version, so the database is rebuilt.
  if (!*row) return {State::rebuild, ""};
  auto v = stmt->integer(0);
  if (!v.ok() || *v != SCHEMA_VERSION) return {State::rebuild, ""};

  auto mark = Statement::prepare(conn, "PRAGMA user_version");
  if (!mark.ok()) return {passing_failure(conn.error_code()) ? State::unusable : State::rebuild, mark.error()};
  auto mrow = mark->step();
  if (!mrow.ok()) return {passing_failure(conn.error_code()) ? State::unusable : State::rebuild, mrow.error()};
  auto m = *mrow ? mark->integer(0) : Result<int64_t>(make_error("no row"));
  if (!m.ok() || *m != COMPLETE_MARK) return {State::rebuild, ""};

  // Only the objects this program creates, exactly as it creates them: an added trigger or view
  // would otherwise run inside our statements.
  auto rows = schema_rows(conn);
  if (!rows.ok()) return {passing_failure(conn.error_code()) ? State::unusable : State::rebuild, rows.error()};
  const SchemaRows& own = own_schema();
  // For example, one extra trigger, or an index of the user's own, makes the rows differ and
  // forces a rebuild.
  if (own.empty() || *rows != own) return {State::rebuild, ""};
  return {State::current, ""};
}

Status mark_complete(Connection& conn) {
  static const std::string sql = "PRAGMA user_version = " + std::to_string(COMPLETE_MARK);
  return conn.exec(sql.c_str());
}

}  // namespace veltrix::db::schema
