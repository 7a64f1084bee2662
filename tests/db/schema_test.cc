// The search database's schema: made once, versioned, and filled in where something is missing.
#include "db/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/db_fixture.h"

namespace veltrix::db {
namespace {

using testing::column;
using testing::TempTree;

TEST(Schema, CheckVersionNeverFails) {
  TempTree p;
  auto conn = Connection::open(p.path("x.db"));
  ASSERT_TRUE(conn.ok());
  EXPECT_FALSE(schema::check_schema_version(**conn));
  ASSERT_TRUE(schema::init_schema(**conn).ok());
  EXPECT_TRUE(schema::check_schema_version(**conn));
  // Running it again only fills in what is missing and leaves one version row.
  ASSERT_TRUE(schema::init_schema(**conn).ok());
  EXPECT_EQ(column(**conn, "SELECT count(*) FROM schema_version"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace veltrix::db
