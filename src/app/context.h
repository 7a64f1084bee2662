// Builds the application's description (core/app_context.h) from the build's settings.
#pragma once

#include "core/app_context.h"
#include "util/result.h"

namespace veltrix::app {

Result<core::AppContext> build_context();

}  // namespace veltrix::app
