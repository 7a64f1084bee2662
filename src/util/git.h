// Read-only git queries in a project folder. The folder's repository is outside input: its
// config (and the files it includes), hooks and attributes could otherwise make git start
// programs of the project's choosing (a hook, core.fsmonitor, a filter driver) or write the
// user's index. Every query runs with those turned off and without optional locks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/process.h"
#include "util/result.h"

namespace veltrix::git {

class Repo {
 public:
  explicit Repo(std::string dir) : dir_(std::move(dir)) {}

  // `git <args>` run in the folder with the safe settings; refused when the repository names a
  // filter driver those settings cannot empty.
  Result<process::Output> query(const std::vector<std::string>& args);

  // The paths whose work-tree content differs from `rev`, NUL-separated and relative to the
  // folder, as `git diff --name-only --relative -z <rev>` answers, but without refreshing (or
  // writing) the index: files whose times alone changed are told apart by their content.
  Result<process::Output> work_tree_changes(const std::string& rev);

 private:
  std::vector<std::string> argv(const std::vector<std::string>& args);

  std::string dir_;
  std::optional<std::vector<std::string>> filters_;  // configured filter drivers, read once
  bool unsafe_filter_ = false;                       // one whose name no setting can reach: no query runs
};

// The settings every query runs with, for `filters` (the names of the configured filter drivers).
std::vector<std::string> safe_settings(const std::vector<std::string>& filters);

}  // namespace veltrix::git
