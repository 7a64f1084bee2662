/*
 * Checks the embedded web assets. The table is sorted by key, holds the app's pages, and
 * decompresses each entry to its recorded size. Stats count identical bodies once. Requests
 * resolve through fallbacks, keys map to MIME types by extension, and the window icon is raw RGBA
 * pixels.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <set>

namespace veltrix::assets {
namespace {

TEST(Assets, TableHoldsTheUiBuildSortedAndDecodable) {
  auto t = table();
  ASSERT_GT(t.size(), 6u);
  // Strictly increasing keys mean the table is both sorted and free of duplicate keys.
  for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].key, t[i].key);
  for (const char* page :
       {"/index.html", "/changes.html", "/specs.html", "/archive.html", "/todos.html", "/settings.html"})
    ASSERT_NE(find(page), nullptr) << page;
  for (const Asset& a : t) {
    auto body = decompress(a);
    ASSERT_TRUE(body.ok()) << a.key;
    // plain_size is the recorded uncompressed length, so each decompressed body must match the
    // size stored beside it.
    EXPECT_EQ(body->size(), a.plain_size);
  }
  auto index = decompress(*find("/index.html"));
  EXPECT_NE(index->find("<!doctype html>"), std::string::npos);
}

TEST(Assets, IdenticalBodiesAreStoredOnce) {
  std::set<std::string> plain;
  for (const Asset& a : table()) plain.insert(*decompress(a));
  // distinct_bodies must equal the number of different decompressed texts, so two keys with the
  // same content count once, while entries still counts every key.
  EXPECT_EQ(stats().distinct_bodies, plain.size());
  EXPECT_EQ(stats().entries, table().size());
}

TEST(Assets, LookupFallsBackToHtmlThenIndexThenTheEntryPage) {
  struct Case {
    const char* request;
    const char* served;
  };
  // Query strings and fragments are cut before lookup, percent-escapes are decoded, an
  // extensionless path gains ".html", and "/", the empty request and unknown paths all land on
  // /index.html.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"/specs", "/specs.html"},
      {"/settings?x=1", "/settings.html"},
      {"/todos#top", "/todos.html"},
      {"/no/such/page", "/index.html"},
      {"/robots.txt", "/robots.txt"},
      {"/%72obots.txt", "/robots.txt"},
      {"", "/index.html"},
  };
  for (const auto& c : cases) {
    const Asset* a = lookup(c.request);
    ASSERT_NE(a, nullptr) << c.request;
    EXPECT_EQ(a->key, c.served) << c.request;
  }
}

TEST(Assets, MimeTypesByExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/app.Cm9.js", "text/javascript"},
      {"/_app/x.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/fonts/GeistVF.woff2", "font/woff2"},
      {"/robots.txt", "text/plain"},
      {"/a.svg", "image/svg+xml"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  // Only the extension of the last path segment counts, so "/dir.v2/file", with its dot in a
  // folder name, falls back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.key), c.type) << c.key;
}

TEST(Assets, WindowIconIs32By32Rgba) {
  auto icon = window_icon();
  // 4096 bytes is 32 × 32 pixels × 4 channels.
  ASSERT_EQ(icon.size(), 4096u);
  std::set<uint8_t> alphas;
  // Starting at index 3 and stepping by 4 visits only each pixel's alpha byte; the set holding
  // exactly 0 and 255 means every pixel is either fully clear or fully opaque.
  for (size_t i = 3; i < icon.size(); i += 4) alphas.insert(icon[i]);
  EXPECT_EQ(alphas, (std::set<uint8_t>{0, 255}));
}

}  // namespace
}  // namespace veltrix::assets
