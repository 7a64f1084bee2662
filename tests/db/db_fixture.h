// The index, search and watcher tests: a throw-away project tree and a look into the database.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "test_tree.h"

namespace veltrix::testing {

// Runs one query on a connection and answers column 0 of every row as text ("NULL" for null).
inline std::vector<std::string> column(db::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {"ERROR"};
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(stmt, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace veltrix::testing
