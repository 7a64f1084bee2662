// The headless driver as the tests run it: batch lines in one process, HOME inherited.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_tree.h"
#include "util/process.h"

namespace veltrix::testing {

// Writes the lines to a batch file in `dir` and answers the driver's standard output.
inline std::string run_batch(const TempTree& dir, const std::string& lines) {
  write_file(dir.path("batch.txt"), lines);
  auto r = process::run({"sh", "-c", "exec \"$0\" --batch < \"$1\"", VELTRIX_CMD_PATH, dir.path("batch.txt")});
  EXPECT_TRUE(r.ok());
  return r.ok() ? r->out : "";
}

}  // namespace veltrix::testing
