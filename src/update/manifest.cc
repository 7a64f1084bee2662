/*
 * Parses the update manifest's JSON into a Manifest and orders semantic versions. parse_manifest
 * requires version, url and signature as text, defaults notes and pub_date to empty, and rejects a
 * version parse_semver refuses, wrapping each failure as an invalid-manifest error.
 * compare_versions splits pre-release text into dot-separated identifiers and compares them
 * pairwise with compare_identifier.
 */
#include "update/manifest.h"

#include <vector>

#include "util/json.h"

namespace veltrix::update {

namespace {

Error invalid(const std::string& reason) { return make_error("invalid update manifest: " + reason); }

// Always yields at least one piece and keeps empty ones: "rc..1" gives "rc", "", "1".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int compare_identifier(std::string_view a, std::string_view b) {
  // all_digits is false for an empty identifier, so "" compares as text and ranks above any
  // number.
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Numeric identifiers have no leading zeros in valid versions; compare by length, then text,
    // so long numbers never overflow.
    auto strip = [](std::string_view s) {
      while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
      return s;
    };
    // Leading zeros are stripped so "007" and "7" compare equal; a lone "0" stays.
    a = strip(a), b = strip(b);
    // A longer digit string is larger: "10" against "9" gives 1 by length alone.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort below alphanumeric ones
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

json::Json Manifest::to_json() const {
  json::Json j;
  j["version"] = version;
  j["notes"] = notes;
  j["pub_date"] = pub_date;
  return j;
}

Result<Manifest> parse_manifest(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc.ok()) return invalid(doc.error());
  auto rec = json::Record::open(*doc, "Manifest", {"version", "notes", "pub_date", "url", "signature"});
  if (!rec.ok()) return invalid(rec.error());
  Manifest m;
  auto version = rec->text("version");
  if (!version.ok()) return invalid(version.error());
  m.version = *version;
  auto url = rec->text("url");
  if (!url.ok()) return invalid(url.error());
  m.url = *url;
  auto signature = rec->text("signature");
  if (!signature.ok()) return invalid(signature.error());
  m.signature = *signature;
  auto notes = rec->optional_text("notes");
  if (!notes.ok()) return invalid(notes.error());
  // Absent notes or pub_date become empty strings.
  m.notes = notes->value_or("");
  auto date = rec->optional_text("pub_date");
  if (!date.ok()) return invalid(date.error());
  m.pub_date = date->value_or("");
  // The version text is kept as given in m.version; parsed holds its numbers for comparison.
  auto parsed = parse_semver(m.version);
  if (!parsed.ok()) return invalid(parsed.error());
  m.parsed = *parsed;
  return m;
}

int compare_versions(const SemVer& a, const SemVer& b) {
  const unsigned pa[3] = {a.major, a.minor, a.patch};
  const unsigned pb[3] = {b.major, b.minor, b.patch};
  for (int i = 0; i < 3; ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  // Exactly one side without a pre-release ranks higher: 1.0.0 is above 1.0.0-rc.1.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  auto ia = split_dots(a.pre), ib = split_dots(b.pre);
  for (size_t i = 0; i < ia.size() && i < ib.size(); ++i)
    if (int c = compare_identifier(ia[i], ib[i])) return c;
  // All shared identifiers are equal here: more identifiers rank higher, so 1.0.0-rc is below
  // 1.0.0-rc.1.
  if (ia.size() != ib.size()) return ia.size() < ib.size() ? -1 : 1;
  return 0;
}

}  // namespace veltrix::update
