/*
 * Tests the ZIP reader against two kinds of archive: libzip writes the stored, Deflate and bzip2
 * entries, and the fixture's hand-made writer stores raw bytes for the methods libzip cannot write
 * (Deflate64, LZMA with and without an end marker, XZ, Zstandard). Each test writes bytes to a
 * temporary file, opens it with Reader::open_file, builds a Reader from the descriptor, then reads
 * entry details or streams an entry through extract into a string. The checks cover path
 * normalisation, decoded content, CRC and size mismatches, unreadable entries and open failures,
 * each against an exact error text.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_tree.h"
#include "zip/zip_fixture.h"

namespace veltrix::zip {
namespace {

using namespace testing;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

class ZipReaderTest : public ::testing::Test {
 protected:
  veltrix::testing::TempTree tmp_;
  // Members are initialised in declaration order, so tmp_ must stay above dir_, which reads
  // tmp_.root().
  const std::string dir_ = tmp_.root();

  // Every call overwrites the same a.zip. An open_file error is passed on as is; otherwise the
  // result of from_fd is returned.
  Result<Reader> open(const std::string& bytes) {
    std::string path = dir_ + "/a.zip";
    write_file(path, bytes);
    auto fd = Reader::open_file(path);
    if (!fd.ok()) return std::move(fd).take_error();
    return Reader::from_fd(*fd);
  }

  // extract needs the entry's details as well as its index, so they are fetched first. The sink
  // appends each chunk, and any error from either step is passed through.
  static Result<std::string> read_entry(const Reader& r, uint64_t i) {
    auto e = r.entry(i);
    if (!e.ok()) return std::move(e).take_error();
    std::string out;
    auto st = r.extract(i, *e, [&](std::span<const uint8_t> b) {
      out.append(reinterpret_cast<const char*>(b.data()), b.size());
      return ok_status();
    });
    if (!st.ok()) return std::move(st).take_error();
    return out;
  }
};

// A path is refused when it climbs above the root, is absolute, holds a NUL or is empty after
// normalising. A ".." that stays inside is resolved: "openspec/../.git/hooks/pre-commit" gives
// ".git/hooks/pre-commit".
TEST(SafeRelativePath, NormalisesOrRefuses) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"openspec/specs/a.md", "openspec/specs/a.md"},
      {"openspec/specs/", "openspec/specs"},
      {"openspec//./specs/../a.md", "openspec/a.md"},
      {"openspec/../.git/hooks/pre-commit", ".git/hooks/pre-commit"},
      {"openspec/../../x", std::nullopt},
      {"../openspec/x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"/openspec/x", std::nullopt},
      {std::string("openspec/a\0b", 12), std::nullopt},
      {"./", std::nullopt},
      {"", std::nullopt},
      {"openspec/a\\..\\..\\b", "openspec/a\\..\\..\\b"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) EXPECT_EQ(safe_relative_path(c.name), c.path) << c.name;
}

// Every method the reader accepts, each entry large enough to span many buffers.
TEST_F(ZipReaderTest, DecodesEveryAcceptedMethod) {
  const std::string text = word_text(200000, 11);
  std::string path = dir_ + "/libzip.zip";
  {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (auto [name, method] :
         {std::pair{"stored", ZIP_CM_STORE}, {"deflate", ZIP_CM_DEFLATE}, {"bzip2", ZIP_CM_BZIP2}}) {
      // The final 0 tells libzip not to free the buffer, so text must outlive zip_close below, and
      // it does.
      zip_source_t* src = zip_source_buffer(za, text.data(), text.size(), 0);
      zip_int64_t i = zip_file_add(za, name, src, 0);
      ASSERT_GE(i, 0);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(i), method, 0);
    }
    ASSERT_EQ(zip_close(za), 0);
  }
  std::string lib_bytes = read_file(path);
  auto lib = open(lib_bytes);
  ASSERT_TRUE(lib.ok()) << lib.error();
  ASSERT_EQ(lib->count(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    auto got = read_entry(*lib, i);
    ASSERT_TRUE(got.ok()) << i << ": " << got.error();
    EXPECT_TRUE(*got == text) << i;
  }

  RawEntry lzma_eos = raw_entry("lzma-eos", 14, lzma_method_data(text, true), text);
  // Flag bit 1 declares an LZMA end marker, matching lzma_method_data(text, true), which uses the
  // LZMA1 encoder that writes one.
  lzma_eos.flags = 2;
  // The Deflate64 entry is zlib output, which word text keeps valid. The two-frame Zstandard entry
  // checks that decoding continues past the first frame.
  auto ours = open(build_zip({
      raw_entry("deflate64", 9, raw_deflate(text, 9), text),
      raw_entry("lzma", 14, lzma_method_data(text, false), text),
      lzma_eos,
      raw_entry("xz", 95, xz_data(text), text),
      raw_entry("zstd", 93, zstd_data(text), text),
      raw_entry("zstd-two-frames", 93, zstd_data(text.substr(0, 1000)) + zstd_data(text.substr(1000)), text),
  }));
  ASSERT_TRUE(ours.ok()) << ours.error();
  for (uint64_t i = 0; i < ours->count(); ++i) {
    auto got = read_entry(*ours, i);
    ASSERT_TRUE(got.ok()) << ours->entry(i)->name << ": " << got.error();
    EXPECT_TRUE(*got == text) << ours->entry(i)->name;
  }
}

TEST_F(ZipReaderTest, ChecksCrcAndSizeOfEveryMethod) {
  const std::string text = word_text(5000);
  std::vector<RawEntry> bad_crc = {raw_entry("stored", 0, text, text),
                                   raw_entry("deflate", 8, raw_deflate(text, 6), text),
                                   raw_entry("deflate64", 9, raw_deflate(text, 6), text),
                                   raw_entry("lzma", 14, lzma_method_data(text, false), text),
                                   raw_entry("xz", 95, xz_data(text), text),
                                   raw_entry("zstd", 93, zstd_data(text), text)};
  // Flipping the lowest bit makes each recorded CRC wrong while the data still decodes, so each
  // method must report the mismatch after decoding.
  for (auto& e : bad_crc) e.crc ^= 1;
  auto r = open(build_zip(bad_crc));
  ASSERT_TRUE(r.ok());
  for (uint64_t i = 0; i < r->count(); ++i) {
    auto got = read_entry(*r, i);
    ASSERT_FALSE(got.ok()) << i;
    EXPECT_EQ(got.error(), "CRC error") << r->entry(i)->name;
  }

  // Recorded sizes that the data does not match, one byte short and one byte long.
  std::vector<RawEntry> bad_size = {raw_entry("short-xz", 95, xz_data(text), text + "x"),
                                    raw_entry("long-zstd", 93, zstd_data(text), text.substr(1)),
                                    raw_entry("long-d64", 9, raw_deflate(text, 6), text.substr(1))};
  // The CRC is also taken from the altered plain text, yet the expected error is the size one.
  auto s = open(build_zip(bad_size));
  ASSERT_TRUE(s.ok());
  for (uint64_t i = 0; i < s->count(); ++i) {
    auto got = read_entry(*s, i);
    ASSERT_FALSE(got.ok()) << i;
    EXPECT_EQ(got.error(), "Zip archive inconsistent") << s->entry(i)->name;
  }
}

TEST_F(ZipReaderTest, EntryDetailsAndUnreadableEntries) {
  // The data is 40 'x' bytes and the CRC comes from "whatever"; check_readable must refuse the
  // entry by its flag alone.
  RawEntry encrypted = raw_entry("openspec/secret.md", 8, std::string(40, 'x'), "whatever");
  encrypted.flags = 1;
  RawEntry no_mode = raw_entry("openspec/plain", 0, "p", "p", 0);
  // In order: a name with an embedded NUL (the length-12 constructor keeps it), a directory with
  // mode 040700, the encrypted entry, method 98, and an entry with no recorded mode.
  auto r = open(build_zip({
      raw_entry(std::string("openspec/a\0b", 12), 0, "n", "n"),
      raw_entry("openspec/dir/", 0, "", "", 040700),
      encrypted,
      raw_entry("openspec/ppmd", 98, "zz", "zz"),
      no_mode,
  }));
  ASSERT_TRUE(r.ok()) << r.error();
  auto nul = r->entry(0);
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(nul->safe_path, std::nullopt) << "a NUL in the stored name makes it unsafe";
  auto dir = r->entry(1);
  EXPECT_TRUE(dir->is_dir);
  EXPECT_EQ(dir->unix_mode, 040700u);
  EXPECT_EQ(dir->safe_path, "openspec/dir");
  auto enc = r->entry(2);
  EXPECT_TRUE(enc->encrypted);
  auto enc_st = r->check_readable(*enc, 2);
  ASSERT_FALSE(enc_st.ok());
  EXPECT_EQ(enc_st.error(), "No password provided");
  auto ppmd_st = r->check_readable(*r->entry(3), 3);
  ASSERT_FALSE(ppmd_st.ok());
  EXPECT_EQ(ppmd_st.error(), "Compression method not supported");
  // unix_mode 0 makes build_zip write no Unix mode, so the reader reports none.
  EXPECT_EQ(r->entry(4)->unix_mode, std::nullopt);
}

TEST_F(ZipReaderTest, OpenFailuresCarryTheirOwnTexts) {
  auto missing = Reader::open_file(dir_ + "/nope.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // The file opens, so this text comes from from_fd.
  auto not_zip = open("this is not an archive at all");
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.error(), "Not a zip archive");
}

}  // namespace
}  // namespace veltrix::zip
