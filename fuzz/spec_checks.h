// Properties the spec engine keeps for any input, shared by the libFuzzer targets (scripts/fuzz)
// and the short smoke test that runs in CTest. Each check aborts with a message on a violation.
#pragma once

#include <string_view>

namespace veltrix::fuzz {

// parse_delta_spec, validate_delta_spec and their JSON and structural forms on one text.
void check_delta_parser(std::string_view input);
// The input is "<main spec>\0<delta spec>": the merge of a parsed delta, then merges of the
// result with an empty plan.
void check_specs_apply(std::string_view input);
// The input is "<main spec>\0<requirement names, one a line>": inject (one and many), parse
// and the task counter.
void check_trace_parser(std::string_view input);

}  // namespace veltrix::fuzz
