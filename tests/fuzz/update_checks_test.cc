// A short, deterministic run of the update readers' fuzz properties, so CI covers them without
// libFuzzer (scripts/fuzz update_readers runs the coverage-guided target).
#include "update_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "update/minisign.h"

namespace veltrix::fuzz {
namespace {

// Inputs near the accepted forms: manifests as objects of right and wrong members, signature and
// key files line by line with base64 of the right lengths, prefixes and the fixed key's id, and
// now and then a stray piece spliced in.
std::string random_input(std::mt19937& rng) {
  auto pick = [&](const auto& options) { return std::string(options[rng() % std::size(options)]); };
  auto random_bytes = [&](size_t n, std::string prefix) {
    while (prefix.size() < n) prefix += static_cast<char>(rng() & 0xFF);
    return update::base64_encode(prefix);
  };
  const char* stray[] = {",", ":", "\"", "}", "{", "\\u0000", "\xFF", "\n", "=", "\r\n"};
  auto splice = [&](std::string s) {
    if (rng() % 3 == 0) s.insert(s.empty() ? 0 : rng() % s.size(), pick(stray));
    return s;
  };

  // Each required member is usually there, with a right or a wrong value; optional ones come and go.
  const std::vector<std::vector<const char*>> members = {
      {"\"version\":\"1.2.0\"", "\"version\":\"1.2.0-rc.1\"", "\"version\":\"2.0.0\"", "\"version\":\"01.2\"",
       "\"version\":7", "\"version\":\"\""},
      {"\"url\":\"https://x.invalid/a.zip\"", "\"url\":\"\"", "\"url\":null"},
      {"\"signature\":\"s\"", "\"signature\":\"\""},
      {"\"notes\":null", "\"notes\":\"n\"", "\"notes\":1"},
      {"\"pub_date\":\"2026\""},
      {"\"other\":[1,{}]"},
  };
  std::vector<std::string> chosen;
  for (size_t i = 0; i < members.size(); ++i)
    if (rng() % (i < 3 ? 8 : 2) != 0) chosen.push_back(pick(members[i]));
  std::shuffle(chosen.begin(), chosen.end(), rng);
  std::string manifest = "{";
  for (const std::string& m : chosen) manifest += (manifest.size() > 1 ? "," : "") + m;
  manifest = splice(manifest + "}");

  const std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  const std::string sig_lines[] = {random_bytes(74, "ED" + key_id),
                                   random_bytes(74, "Ed" + key_id),
                                   random_bytes(74, "ED"),
                                   random_bytes(73, "ED" + key_id),
                                   "not base64 !!",
                                   ""};
  std::string signature =
      "untrusted comment: x\n" + pick(sig_lines) + "\ntrusted comment: t\n" + random_bytes(64, "") + "\n";
  if (rng() % 4 == 0) signature = signature.substr(0, rng() % (signature.size() + 1));
  signature = splice(signature);

  const std::string key_lines[] = {random_bytes(42, "Ed" + key_id), random_bytes(42, "Ed"), random_bytes(41, "Ed"),
                                   "="};
  std::string key = (rng() % 2 ? "untrusted comment: minisign public key\n" : "") + pick(key_lines) + "\n";
  if (rng() % 4 == 0) key = update::base64_encode(key);  // the build setting's form
  return manifest + '\0' + signature + '\0' + splice(key);
}

TEST(UpdateFuzzSmoke, PropertiesHoldOnGeneratedInputs) {
  std::mt19937 rng(20261216);
  // The checks abort on a violation, which fails this test with the property's name.
  check_update_readers("{\"version\":\"1.2.0\",\"url\":\"https://x.invalid/a.zip\",\"signature\":\"s\"}");
  for (int i = 0; i < 3000; ++i) check_update_readers(random_input(rng));
}

}  // namespace
}  // namespace veltrix::fuzz
