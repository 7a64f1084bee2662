// The search database's schema, version 1: the documents table, its external-content FTS5 table
// and the three triggers that keep the two in step, plus the version row. A database is trusted
// only at version 1 and once marked complete (PRAGMA user_version), which happens after its first
// full synchronisation succeeded; anything else is rebuilt, except when the file could not be
// read for a passing reason (busy, I/O), which says nothing about its content.
#pragma once

#include <string>

#include "db/connection.h"

namespace veltrix::db::schema {

inline constexpr int SCHEMA_VERSION = 1;
inline constexpr int COMPLETE_MARK = 1;

extern const char* const S1;  // schema_version table
extern const char* const S2;  // documents table
extern const char* const S3;  // documents_fts
extern const char* const S4;  // the three triggers, one batch
extern const char* const S5;  // version row, ?1 = SCHEMA_VERSION
extern const char* const V1;  // version query

// Creates the missing objects and writes the version row; stops at the first failure.
Status init_schema(Connection& conn);

// True when the version row says SCHEMA_VERSION. Never fails.
bool check_schema_version(Connection& conn);

enum class State { current, rebuild, unusable };
struct Inspection {
  State state;
  std::string error;  // for unusable: the database library's text
};
// current: version 1, marked complete and holding exactly the objects init_schema creates (no
// other table, index, view or trigger); rebuild: another version, no version, unmarked, not a
// database or corrupt; unusable: the check itself could not run (busy, locked, I/O, memory).
Inspection inspect(Connection& conn);

// Whether an SQLite result code says the file itself is bad (not a database, corrupt).
bool calls_for_rebuild(int code);

// Records that the database holds a whole project.
Status mark_complete(Connection& conn);

}  // namespace veltrix::db::schema
