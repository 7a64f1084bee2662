// A change's delta specs with their parsed plans, a main spec's trace blocks, and the checks
// of a change's (or one editor text's) delta specs before anything is archived.
#pragma once

#include <string>
#include <vector>

#include "commands/project/ids.h"
#include "spec/delta_parser.h"
#include "spec/trace_parser.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

struct DeltaSpecInfo {
  std::string capability;
  std::string path;
  std::string content;
  spec::DeltaPlan plan;  // empty when the text does not parse
  json::Json to_json() const;
};

struct ChangeValidateResult {
  bool is_valid = true;
  std::vector<std::string> errors;
  // What archiving would refuse or drop (from a dry run of each merge), misplaced delta specs,
  // then "{n} incomplete task(s)"; none of them makes the change invalid.
  std::vector<std::string> warnings;
  json::Json to_json() const;
};

struct DeltaSpecValidationResult {
  bool is_valid = false;
  std::vector<std::string> errors;
  bool has_content = false;
  json::Json to_json() const;
};

Result<std::vector<DeltaSpecInfo>> get_change_deltas(const FsPath& change_path);
Result<std::vector<spec::TraceInfo>> get_spec_traces(const FsPath& spec_path);
Result<ChangeValidateResult> validate_change(const FsPath& project_path, const ChangeId& change_id);
DeltaSpecValidationResult validate_delta_spec_content(const std::string& content);

}  // namespace veltrix::commands::project
