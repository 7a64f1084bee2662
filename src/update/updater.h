// The self-update service's logic, free of the window: ask the endpoint for its manifest and
// decide whether it offers a newer version; download the offered archive, verify its minisign
// signature against the built-in key, and only then install it.
#pragma once

#include <optional>
#include <string>

#include "update/download.h"
#include "update/manifest.h"
#include "update/version.h"

namespace veltrix::update {

inline constexpr uint64_t kManifestLimit = 1 << 20;      // 1 MiB
inline constexpr uint64_t kArchiveLimit = 512ull << 20;  // 512 MiB

// The build's update settings.
struct UpdaterConfig {
  std::string endpoint;    // HTTPS, path "/latest.json"
  std::string public_key;  // base64 of a minisign public-key file
};

struct Settings {
  std::string endpoint;
  std::string public_key;  // base64 of a minisign public-key file
  // How long the manifest and the archive may take to arrive, all told.
  std::chrono::milliseconds manifest_deadline{std::chrono::seconds(60)};
  std::chrono::milliseconds archive_deadline{std::chrono::minutes(30)};
};

// The build settings, with the test seams VELTRIX_TEST_UPDATE_ENDPOINT and
// VELTRIX_TEST_UPDATE_PUBKEY taking their place when set (docs/updates.md).
Settings settings_from(const UpdaterConfig& config);

// A build without an endpoint has no update server: it never checks.
inline bool configured(const Settings& settings) { return !settings.endpoint.empty(); }
inline constexpr const char* kNotConfigured = "updates are not set up for this build";

// The manifest when it offers a version above `current`; none when it does not. Fails with
// kNotConfigured, contacting nothing, when the build has no endpoint.
Result<std::optional<Manifest>> check(const Settings& settings, const SemVer& current);

// Whether the program at `executable` is the system's to update rather than ours: it lies under
// /usr or /opt (the colon-separated VELTRIX_TEST_SYSTEM_PREFIXES in their place, for tests), or
// its folder is not the user's to write. Replacing it would fight the package manager (or fail
// after the download), so updates come through apt instead.
bool managed_by_system(const std::string& executable);
inline constexpr const char* kManagedBySystem =
    "this copy of Veltrix was installed by the system's package manager, which updates it";

// Downloads the offered archive (reporting on `events`), verifies it and installs it at `target`.
// Nothing is written unless the signature verifies.
Status download_and_install(const Settings& settings, const Manifest& offer, const std::string& target,
                            const DownloadEvents& events);

}  // namespace veltrix::update
