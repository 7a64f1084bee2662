// Properties the update readers keep for any input: they read what a network peer sent, so they
// must answer an error rather than crash, and nothing made of arbitrary bytes may verify.
// Shared by the libFuzzer target (scripts/fuzz update_readers) and the CTest smoke test.
#pragma once

#include <string_view>

namespace veltrix::fuzz {

// The input is "<manifest>\0<signature file>\0<public-key file>" (missing parts are empty).
void check_update_readers(std::string_view input);

}  // namespace veltrix::fuzz
