// The fixed FTS5 search statement alone, every row read: the floor under the search command that
// the search benchmarks compare it with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "db/connection.h"
#include "db/search.h"

namespace veltrix::bench {

inline void search_statement_alone(const std::string& q) {
  auto rows = db::DB_MANAGER().with_connection([&](db::Connection& c) -> Result<size_t> {
    auto stmt = db::Statement::prepare(c, db::search::SQ2);
    if (!stmt.ok()) return std::move(stmt).take_error();
    VELTRIX_TRY(stmt->bind(1, db::search::match_expression(q)));
    VELTRIX_TRY(stmt->bind(2, int64_t{100}));
    size_t n = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row.ok()) return std::move(row).take_error();
      if (!*row) return n;
      for (int col = 0; col < 5; ++col) benchmark::DoNotOptimize(stmt->text(col));
      ++n;
    }
  });
  if (!rows.ok()) std::abort();
}

}  // namespace veltrix::bench
