/*
 * Ties the update steps together: settings_from applies test overrides, and check fetches and
 * parses the manifest, keeping it only when newer. download_and_install parses the key, fetches
 * the archive, verifies it and installs it, stopping at the first error. managed_by_system decides
 * from the path and folder permissions whether self-update applies.
 */
#include "update/updater.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "update/install.h"
#include "update/minisign.h"
#include "util/fs.h"

namespace veltrix::update {

Settings settings_from(const UpdaterConfig& config) {
  Settings s{config.endpoint, config.public_key};
  // An empty variable counts as unset, so the build's value stays.
  if (const char* e = std::getenv("VELTRIX_TEST_UPDATE_ENDPOINT"); e && *e) s.endpoint = e;
  if (const char* k = std::getenv("VELTRIX_TEST_UPDATE_PUBKEY"); k && *k) s.public_key = k;
  return s;
}

bool managed_by_system(const std::string& executable) {
  // An unknown path is treated as system-managed, so nothing is replaced.
  if (executable.empty()) return true;
  std::string_view prefixes = "/usr:/opt";
  if (const char* p = std::getenv("VELTRIX_TEST_SYSTEM_PREFIXES"); p && *p) prefixes = p;
  while (!prefixes.empty()) {
    size_t colon = prefixes.find(':');
    std::string_view prefix = prefixes.substr(0, colon);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    // A whole folder of the path, so that /usr does not take in /usrlocal.
    if (!prefix.empty() && executable.starts_with(prefix) &&
        (prefix == "/" || executable.size() == prefix.size() || executable[prefix.size()] == '/'))
      return true;
    // An empty piece from "::" or a trailing colon matches nothing and is skipped.
    prefixes = colon == std::string_view::npos ? std::string_view() : prefixes.substr(colon + 1);
  }
  std::string folder = fs::parent(executable);
  // Not under a listed prefix: the folder's writability by this process decides; a bare file name
  // checks the current directory.
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0;
}

Result<std::optional<Manifest>> check(const Settings& settings, const SemVer& current) {
  if (!configured(settings)) return make_error(kNotConfigured);
  auto body = fetch(settings.endpoint, "the update manifest", kManifestLimit, settings.manifest_deadline);
  if (!body.ok()) return std::move(body).take_error();
  auto manifest = parse_manifest(*body);
  if (!manifest.ok()) return std::move(manifest).take_error();
  // An equal or older offer is no update and needs no address check.
  if (compare_versions(manifest->parsed, current) <= 0) return std::optional<Manifest>();
  // An offer we could never download is a failure now rather than after "Update now".
  VELTRIX_TRY(check_address(manifest->url));
  return std::optional<Manifest>(std::move(*manifest));
}

Status download_and_install(const Settings& settings, const Manifest& offer, const std::string& target,
                            const DownloadEvents& events) {
  // The key is checked first: without one no download could ever be trusted.
  auto key = parse_public_key_setting(settings.public_key);
  if (!key.ok()) return std::move(key).take_error();
  auto archive = fetch(offer.url, "the update", kArchiveLimit, settings.archive_deadline, &events);
  if (!archive.ok()) return std::move(archive).take_error();
  // The archive is held in memory, so install_archive gets exactly the bytes verified here.
  VELTRIX_TRY(verify(*archive, offer.signature, *key));
  return install_archive(*archive, target);
}

}  // namespace veltrix::update
