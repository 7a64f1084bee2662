// libFuzzer entry point; see fuzz/update_checks.h for the properties checked.
#include <cstddef>
#include <cstdint>

#include "update_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  veltrix::fuzz::check_update_readers({reinterpret_cast<const char*>(data), size});
  return 0;
}
