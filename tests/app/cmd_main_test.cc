// The headless driver: exit codes, stdout/stderr split and batch lines.
#include <gtest/gtest.h>

#include "util/process.h"

namespace veltrix {
namespace {

// Puts the built binary's path in front so each case gives only the command and its JSON; a failed
// launch records a failure and yields an empty Output instead of reading an empty result.
process::Output run_cmd(std::vector<std::string> args) {
  args.insert(args.begin(), VELTRIX_CMD_PATH);
  auto r = process::run(args);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : process::Output{};
}

TEST(VeltrixCmd, AnswersOnStdoutErrorsOnStderrAndDeclinesUnknownNames) {
  auto pong = run_cmd({"ping"});
  EXPECT_EQ(pong.exit_code, 0);
  EXPECT_EQ(pong.out, "\"pong\"\n");

  auto bad = run_cmd({"open_url", R"({"url":5})"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string\n");

  // Exit code 2 sets an unknown name apart from 1, the code for a known command that answered with
  // an error.
  auto unknown = run_cmd({"no_such_command", "{}"});
  EXPECT_EQ(unknown.exit_code, 2);

  // Duplicate keys are refused with exit code 1 even for ping, which otherwise takes any
  // arguments.
  auto duplicate = run_cmd({"ping", R"({"a":1,"a":2})"});
  EXPECT_EQ(duplicate.exit_code, 1);
  EXPECT_NE(duplicate.err.find("duplicate field `a`"), std::string::npos);
}

// In batch mode every failure is printed on stdout with its prefix and the lines that follow still
// run, so the exit code stays 0.
TEST(VeltrixCmd, BatchRunsLinesInOneProcess) {
  auto r = process::run({"sh", "-c",
                         std::string("printf 'ping\\nnope {}\\nopen_url {\"url\":1}\\n@wait never 0.1\\n"
                                     "get_initial_project_path_cmd\\nping {\"x\":[1]}\\n' | ") +
                             VELTRIX_CMD_PATH + " --batch"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out,
            "\"pong\"\n"
            "unknown: nope\n"
            "error: invalid args `url` for command `open_url`: invalid type: integer `1`, expected a string\n"
            "timeout: never\n"
            "null\n"
            "\"pong\"\n");
}

}  // namespace
}  // namespace veltrix
