// The name of the JSON value type alone, for headers that only declare functions and records
// over it: the JSON library's full header costs every file that includes it seconds to compile.
// Files that build, read or write values include util/json.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace veltrix::json {

using Json = nlohmann::ordered_json;

}  // namespace veltrix::json
