/*
 * Checks that build_context succeeds with the fixed product name, version 1.1.2 split into its
 * parts, the main window's sizes and an identifier holding the product name, and that parse_semver
 * rejects malformed text.
 */
#include "app/context.h"

#include <gtest/gtest.h>

namespace veltrix::app {
namespace {

TEST(Context, HoldsTheFixedIdentityAndWindow) {
  auto ctx = build_context();
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(ctx->product_name, "Veltrix");
  EXPECT_EQ(ctx->version_text, "1.1.2");
  EXPECT_EQ(ctx->version.major, 1u);
  EXPECT_EQ(ctx->version.minor, 1u);
  EXPECT_EQ(ctx->version.patch, 2u);
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.title, "Veltrix");
  EXPECT_EQ(ctx->window.width, 1200);
  EXPECT_EQ(ctx->window.height, 800);
  EXPECT_EQ(ctx->window.min_width, 800);
  EXPECT_EQ(ctx->window.min_height, 600);
  EXPECT_NE(ctx->identifier.find("veltrix"), std::string::npos);
}

TEST(Context, SemverParsing) {
  EXPECT_TRUE(update::parse_semver("10.20.30").ok());
  auto pre = update::parse_semver("1.0.0-beta.1");
  ASSERT_TRUE(pre.ok());
  EXPECT_EQ(pre->pre, "beta.1");
  // Each string lacks a part, has an empty or non-numeric part, has a fourth part or a leading
  // letter; the streamed string names whichever one passed.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "1.2.3.4", "v1.2.3", "1..3"})
    EXPECT_FALSE(update::parse_semver(bad).ok()) << bad;
}

}  // namespace
}  // namespace veltrix::app
