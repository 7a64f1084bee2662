// A throw-away project folder for the index, search and watcher tests.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/connection.h"

namespace veltrix::testing {

class TempProject {
 public:
  TempProject() {
    char tmpl[] = "/tmp/veltrix-index-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~TempProject() { std::filesystem::remove_all(root); }
  TempProject(const TempProject&) = delete;

  // Writes a file below the root, creating its folders; answers its full path.
  std::string write(const std::string& rel, const std::string& content) const {
    std::string path = root + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    return path;
  }
  std::string path(const std::string& rel) const { return root + "/" + rel; }
  void set_mtime(const std::string& rel, time_t seconds) const {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
  }

  std::string root;
};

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
