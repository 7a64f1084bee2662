/*
 * Fills core::AppContext from the product constants and the build's update settings, and fails
 * when the version text does not parse as semver.
 */
#include "app/context.h"

namespace veltrix::app {

#ifndef VELTRIX_UPDATE_ENDPOINT
// Used when the build defines no endpoint.
#define VELTRIX_UPDATE_ENDPOINT ""
#endif
#ifndef VELTRIX_UPDATE_PUBKEY
#define VELTRIX_UPDATE_PUBKEY ""
#endif

Result<core::AppContext> build_context() {
  core::AppContext ctx;
  ctx.product_name = core::kProductName;
  ctx.version_text = core::kVersion;
  auto version = update::parse_semver(ctx.version_text);
  if (!version.ok()) return std::move(version).take_error();
  ctx.version = *version;
  ctx.identifier = core::kApplicationId;
  ctx.updater = {VELTRIX_UPDATE_ENDPOINT, VELTRIX_UPDATE_PUBKEY};
  return ctx;
}

}  // namespace veltrix::app
