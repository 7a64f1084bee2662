// Installing a verified update archive: a ZIP holding the new executable under the name
// `veltrix` at its root. The new file is written beside the running one and renamed over it, so
// the old executable stays whole until the new one is complete on disk.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace veltrix::update {

inline constexpr const char* kExecutableEntry = "veltrix";

// Replaces the file at `target` with the archive's executable. Call only with an archive whose
// signature has been verified.
Status install_archive(std::string_view archive, const std::string& target);

// The running program's own file (/proc/self/exe resolved).
Result<std::string> running_executable();

}  // namespace veltrix::update
