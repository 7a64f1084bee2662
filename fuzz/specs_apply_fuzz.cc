// libFuzzer entry point; see fuzz/spec_checks.h for the properties checked.
#include <cstddef>
#include <cstdint>

#include "spec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  veltrix::fuzz::check_specs_apply({reinterpret_cast<const char*>(data), size});
  return 0;
}
