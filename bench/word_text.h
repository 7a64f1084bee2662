// Deterministic word text for benchmark inputs: compresses like prose, no long repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrix::bench {

// `state` starts the generator; the same state always gives the same text.
inline std::string word_text(size_t bytes, uint32_t state) {
  static const char* w[] = {"spec",  "change", "delta", "archive", "memo", "task",   "trace",       "scenario",
                            "given", "when",   "then",  "shall",   "must", "module", "requirement", "folder"};
  std::string out;
  uint32_t x = state;
  while (out.size() < bytes) {
    x = x * 1103515245u + 12345u;
    out += w[(x >> 16) % 16];
    out += (x >> 8) % 9 == 0 ? '\n' : ' ';
  }
  out.resize(bytes);
  return out;
}

}  // namespace veltrix::bench
