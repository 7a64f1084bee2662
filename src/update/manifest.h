// The update manifest the endpoint serves (docs/updates.md) and the version order that decides
// whether its offer is newer than the running version.
#pragma once

#include <string>
#include <string_view>

#include "update/version.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::update {

struct Manifest {
  std::string version;    // semantic version of the offered build
  std::string notes;      // release notes, may be empty
  std::string pub_date;   // free text, may be empty
  std::string url;        // the archive's address
  std::string signature;  // the text of the archive's .minisig file
  SemVer parsed;

  // What the page sees of an offer: no address, no signature.
  json::Json to_json() const;
};

// Errors: "invalid update manifest: <reason>".
Result<Manifest> parse_manifest(std::string_view text);

// Semantic-version order: major, minor, patch, then a release above any of its pre-releases;
// pre-release identifiers compare numerically when both are numbers, else as ASCII text, and a
// shorter list of equal identifiers is lower. Below 0, 0 or above 0.
int compare_versions(const SemVer& a, const SemVer& b);

}  // namespace veltrix::update
