/*
 * Tests the openspec backup commands. Export writes the project's openspec/ tree into a ZIP
 * archive, which is read back through Python's zipfile to check names, order, methods, modes,
 * times and data. Import replaces openspec/ from an archive. Before doing so it saves the current
 * folder as a backup under the home folder's .veltrix/backups and works through a staging folder
 * under the project's .veltrix. Each test gets a fresh temporary tree holding home/ and proj/ and
 * uses home/ as its home folder. The tests fork children to hit a file-size limit or a crash point
 * part-way through.
 */
#include "commands/backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>

#include "app/command_table.h"
#include "app/fake_app.h"
#include "test_tree.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/process.h"
#include "zip/zip_fixture.h"

namespace veltrix::commands::backup {
namespace {

namespace sfs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using zip::testing::build_zip;
using zip::testing::raw_entry;
using zip::testing::RawEntry;

// Every path below `root` (links not followed) with its content, or "<dir>" for a folder.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are paths relative to root in a sorted map, so two snapshots compare equal exactly when
  // the same paths hold the same contents, whatever order the listing gave.
  std::map<std::string, std::string> out;
  for (auto it = sfs::recursive_directory_iterator(root); it != sfs::recursive_directory_iterator(); ++it) {
    std::string rel = sfs::relative(it->path(), root).string();
    out[rel] = it->is_directory() ? "<dir>" : read_file(it->path().string());
  }
  return out;
}

// The archive as Python's zipfile reads it: one record per entry, in archive order.
json::Json read_with_python(const std::string& zip_path) {
  // The Unix mode sits in the upper 16 bits of external_attr. Data is decoded as latin-1 so every
  // byte value survives as one code point in the JSON; data_of below turns it back into bytes.
  static const char* script = R"(
import json, sys, zipfile
out = []
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        out.append({"name": i.filename, "method": i.compress_type, "mode": i.external_attr >> 16,
                    "system": i.create_system, "time": list(i.date_time),
                    "data": z.read(i).decode("latin-1")})
print(json.dumps(out))
)";
  auto r = process::run({"python3", "-c", script, zip_path});
  EXPECT_TRUE(r.ok() && r->success()) << (r.ok() ? r->err : r.error());
  // On a failed run the test is already marked failed, and an empty list lets the remaining checks
  // run and fail on content rather than crash.
  if (!r.ok() || !r->success()) return json::Json::array();
  return json::Json::parse(r->out);
}

std::vector<std::string> names_of(const json::Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["name"]);
  return out;
}

class BackupTest : public ::testing::Test {
 protected:
  // The error_code overload makes a missing backups folder read as no backups instead of throwing,
  // and sorting gives a stable order.
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : sfs::directory_iterator(home_ + "/.veltrix/backups", ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  veltrix::testing::TempTree tmp_;
  // Members are initialized in declaration order, so tmp_ must be declared before these paths that
  // are made from it.
  std::string dir_ = tmp_.root(), home_ = tmp_.mkdir("home"), project_ = tmp_.mkdir("proj"),
              openspec_ = project_ + "/openspec";
  // Declared after home_, so home_ already holds the created folder when this member is
  // constructed; backups() looks under the same home_.
  veltrix::testing::ScopedHome scoped_home_{home_};
  std::error_code ec_;
};

// ---- export ----

TEST_F(BackupTest, ExportHoldsExactlyTheFoldersAndFileBelowOpenspec) {
  // Folders appear as their own entries with a trailing slash, and the openspec/ folder itself is
  // not an entry.
  write_file(openspec_ + "/specs/auth/spec.md", "# Auth\n");
  ASSERT_TRUE(export_openspec(project_, dir_ + "/out.zip").ok());
  auto entries = read_with_python(dir_ + "/out.zip");
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"openspec/specs/", "openspec/specs/auth/", "openspec/specs/auth/spec.md"}));
}

TEST_F(BackupTest, ExportLayoutAsAStandardReaderSeesIt) {
  std::string binary;
  // All 256 byte values, to show the file's data comes back unchanged through compression.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  write_file(openspec_ + "/specs/auth/spec.md", "# Auth\n");
  write_file(openspec_ + "/changes/add-x/proposal.md", "why\n");
  write_file(openspec_ + "/changes/add-x/tasks.md", "- [ ] one\n");
  write_file(openspec_ + "/.hidden", "h");
  write_file(openspec_ + "/bin.dat", binary);
  // A name that is not valid UTF-8; the archive stores it with U+FFFD in place of the bad byte, as
  // the expected list shows.
  write_file(openspec_ + "/bad\xff.md", "latin");
  sfs::create_directories(openspec_ + "/empty");
  sfs::create_symlink("specs/auth/spec.md", openspec_ + "/link-file");
  sfs::create_symlink("specs", openspec_ + "/link-dir");
  // The expected list below has no entry for this link or anything beneath it, while link-file is
  // stored as a file with its target's content and link-dir is followed as a folder.
  sfs::create_symlink("..", openspec_ + "/changes/up");  // back to openspec/: a cycle
  // The pipe and the archive being written inside openspec/ are both absent from the expected
  // names.
  ASSERT_EQ(::mkfifo((openspec_ + "/pipe").c_str(), 0644), 0);
  const std::string target = openspec_ + "/self.zip";  // the archive itself lies inside

  // A zone far from UTC shows whether the DOS fields hold UTC.
  const char* old_tz = std::getenv("TZ");
  std::string saved_tz = old_tz ? old_tz : "";
  // A POSIX TZ string gives the offset with inverted sign, so this zone is 5:45 ahead of UTC;
  // tzset makes the time functions use it, and the old value is restored afterwards so other tests
  // keep their zone.
  setenv("TZ", "XYZ-5:45", 1);
  tzset();
  std::time_t before = std::time(nullptr);
  auto st = export_openspec(project_, target);
  std::time_t after = std::time(nullptr);
  if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  ASSERT_TRUE(st.ok()) << st.error();

  auto entries = read_with_python(target);
  std::vector<std::string> names = names_of(entries);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted,
            (std::vector<std::string>{
                "openspec/.hidden", "openspec/bad\xEF\xBF\xBD.md", "openspec/bin.dat", "openspec/changes/",
                "openspec/changes/add-x/", "openspec/changes/add-x/proposal.md", "openspec/changes/add-x/tasks.md",
                "openspec/empty/", "openspec/link-dir/", "openspec/link-dir/auth/", "openspec/link-dir/auth/spec.md",
                "openspec/link-file", "openspec/specs/", "openspec/specs/auth/", "openspec/specs/auth/spec.md"}));

  // Depth first: each folder comes right before what it holds, siblings in listing order.
  for (size_t i = 0; i < names.size(); ++i) {
    // Searching from size - 2 skips a folder name's own trailing slash: "openspec/changes/add-x/"
    // gives the parent "openspec/changes/", and "openspec/specs/" gives "openspec/", which has no
    // entry and is skipped.
    std::string parent = names[i].substr(0, names[i].rfind('/', names[i].size() - 2) + 1);
    if (parent == "openspec/") continue;
    auto at = std::find(names.begin(), names.end(), parent);
    ASSERT_NE(at, names.end()) << names[i];
    // The parent must come earlier, and every name between the parent and this entry must start
    // with the parent, so each folder's contents form one unbroken run.
    ASSERT_LT(at - names.begin(), static_cast<long>(i));
    for (auto between = at + 1; between != names.begin() + static_cast<long>(i); ++between)
      EXPECT_TRUE(between->rfind(parent, 0) == 0) << *between << " sits inside " << parent << "'s run";
  }
  std::vector<std::string> top_listed, top_in_zip;
  for (const auto& e : sfs::directory_iterator(openspec_)) {
    std::string n = e.path().filename();
    if (n != "pipe" && n != "self.zip") top_listed.push_back(n);
  }
  for (const auto& n : names) {
    // Removes the nine characters of "openspec/"; only names with no further slash, or only a
    // trailing one, are top-level.
    std::string rest = n.substr(9);
    if (rest.find('/') == std::string::npos || rest.find('/') == rest.size() - 1)
      top_in_zip.push_back(rest.substr(0, rest.find('/')));
  }
  // The listed name carries the raw 0xff byte, so it is mapped to the archive's replacement form
  // before the two orders are compared.
  for (auto& n : top_listed)
    if (n == "bad\xff.md") n = "bad\xEF\xBF\xBD.md";
  EXPECT_EQ(top_in_zip, top_listed);

  // gmtime_r and timegm both treat the fields as UTC, so a DOS time written in the 5:45-ahead
  // local zone would land far outside [before - 2, after].
  std::tm lo{}, hi{};
  gmtime_r(&before, &lo);
  gmtime_r(&after, &hi);
  for (const auto& e : entries) {
    std::string name = e["name"];
    bool folder = name.back() == '/';
    // Folders are stored with method 0 and files deflated with method 8; every entry claims Unix
    // as its creating system (3), with modes 040755 for folders and 0644 for files, link-file
    // included.
    EXPECT_EQ(e["method"], folder ? 0 : 8) << name;
    EXPECT_EQ(e["mode"], folder ? 040755 : 0644) << name;
    EXPECT_EQ(e["system"], 3) << name;
    std::tm t{};
    t.tm_year = e["time"][0].get<int>() - 1900;
    t.tm_mon = e["time"][1].get<int>() - 1;
    t.tm_mday = e["time"][2];
    t.tm_hour = e["time"][3];
    t.tm_min = e["time"][4];
    t.tm_sec = e["time"][5];
    std::time_t written = timegm(&t);
    EXPECT_GE(written, before - 2) << name;  // DOS times have 2-second steps
    EXPECT_LE(written, after) << name;
  }
  auto data_of = [&](const std::string& name) -> std::string {
    for (const auto& e : entries)
      if (e["name"] == name) {
        std::string latin = e["data"];
        std::string bytes;
        // Code points up to 0x7F are single bytes. Code points 0x80 to 0xFF take two UTF-8 bytes,
        // and byte 0xE9 arrives as C3 A9: ((0xC3 & 0x1f) << 6) | (0xA9 & 0x3f) gives 0xC0 | 0x29,
        // which is 0xE9 again.
        for (size_t i = 0; i < latin.size();) {  // back from the UTF-8 of latin-1 code points
          auto c = static_cast<unsigned char>(latin[i]);
          if (c < 0x80) {
            bytes += static_cast<char>(c);
            ++i;
          } else {
            bytes += static_cast<char>(((c & 0x1f) << 6) | (latin[i + 1] & 0x3f));
            i += 2;
          }
        }
        return bytes;
      }
    // A name not in the archive yields a marker no real content equals, so the comparison fails
    // visibly.
    return "<missing>";
  };
  EXPECT_EQ(data_of("openspec/bin.dat"), binary);
  EXPECT_EQ(data_of("openspec/link-file"), "# Auth\n");
  EXPECT_EQ(data_of("openspec/link-dir/auth/spec.md"), "# Auth\n");
  EXPECT_EQ(data_of("openspec/changes/add-x/tasks.md"), "- [ ] one\n");
}

TEST_F(BackupTest, ExportFailures) {
  auto none = export_openspec(project_, dir_ + "/none.zip");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No openspec directory found in project");
  // A refused export leaves no file at the target.
  EXPECT_FALSE(fs::exists(dir_ + "/none.zip"));

  write_file(openspec_ + "/a.md", "a");
  auto no_folder = export_openspec(project_, dir_ + "/missing/out.zip");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Failed to create ZIP file: No such file or directory (os error 2)");

  sfs::create_symlink("gone.md", openspec_ + "/dangling");
  auto dangling = export_openspec(project_, dir_ + "/d.zip");
  ASSERT_FALSE(dangling.ok());
  // A dangling link fails the whole export with the OS error rather than being skipped.
  EXPECT_EQ(dangling.error(), "No such file or directory (os error 2)");
}

// A disk that fills up while the archive is written: the earlier archive at the target is
// still whole afterwards, and a target that did not exist is not left behind empty.
TEST_F(BackupTest, AFailedExportKeepsThePreviousFile) {
  std::string noise;
  uint32_t x = 12345;
  // Pseudo-random bytes from a linear congruential step, 200000 of them, which deflate cannot
  // shrink below the 16384-byte limit set in the child.
  for (int i = 0; i < 200000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  write_file(openspec_ + "/big.md", noise);
  const std::string previous = "PK an earlier archive";
  write_file(dir_ + "/old.zip", previous);
  // Checked once over an existing archive and once for a target that does not exist yet.
  for (const std::string& target : {dir_ + "/old.zip", dir_ + "/new.zip"}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{16384, 16384};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::_exit(export_openspec(project_, target).ok() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << target;
    EXPECT_EQ(WEXITSTATUS(status), 1) << target << ": the export was meant to fail";
  }
  EXPECT_EQ(read_file(dir_ + "/old.zip"), previous);
  EXPECT_FALSE(fs::exists(dir_ + "/new.zip"));
  // Any file whose name contains ".zip." counts as a leftover of the writer.
  EXPECT_EQ(std::vector<std::string>{}, [&] {
    std::vector<std::string> left;  // no temporary file of the writer either
    for (const auto& e : sfs::directory_iterator(dir_))
      if (e.path().filename().string().find(".zip.") != std::string::npos) left.push_back(e.path().string());
    return left;
  }());
  // Without the limit the same export goes through and replaces the file.
  ASSERT_TRUE(export_openspec(project_, dir_ + "/old.zip").ok());
  // The same export succeeds once the limit is gone, so the failures above came from the limit.
  EXPECT_EQ(names_of(read_with_python(dir_ + "/old.zip")), std::vector<std::string>{"openspec/big.md"});
}

TEST_F(BackupTest, EmptyOpenspecAndLinkedTargets) {
  sfs::create_directories(openspec_);
  ASSERT_TRUE(export_openspec(project_, dir_ + "/empty.zip").ok());
  EXPECT_TRUE(fs::exists(dir_ + "/empty.zip"));
  // An empty openspec/ still yields an archive file, but one with no entries.
  EXPECT_TRUE(read_with_python(dir_ + "/empty.zip").empty());

  // A target that is a link: the file it names gets the archive, the link stays.
  write_file(openspec_ + "/a.md", "a");
  write_file(dir_ + "/real.zip", "old");
  sfs::create_symlink(dir_ + "/real.zip", dir_ + "/link.zip");
  ASSERT_TRUE(export_openspec(project_, dir_ + "/link.zip").ok());
  // Writing through the link keeps the link itself a link, and the archive lands in real.zip.
  EXPECT_TRUE(sfs::is_symlink(dir_ + "/link.zip"));
  EXPECT_EQ(names_of(read_with_python(dir_ + "/real.zip")), std::vector<std::string>{"openspec/a.md"});
}

TEST_F(BackupTest, DefaultExportName) {
  const std::string today = clock::today();
  // The trailing slash is ignored, the root path falls back to "project", and an invalid byte
  // becomes U+FFFD.
  EXPECT_EQ(get_default_export_filename("/x/app"), "app-openspec-" + today + ".zip");
  EXPECT_EQ(get_default_export_filename("/x/app/"), "app-openspec-" + today + ".zip");
  EXPECT_EQ(get_default_export_filename("/"), "project-openspec-" + today + ".zip");
  EXPECT_EQ(get_default_export_filename("/x/caf\xff"), "caf\xEF\xBF\xBD-openspec-" + today + ".zip");
  app::testing::FakeApp fake;
  auto out = app::dispatch_command("get_default_export_filename", json::Json{{"projectPath", "/x/app"}}, fake);
  ASSERT_EQ(out.kind, app::Outcome::Kind::ok);
  EXPECT_EQ(out.value, "app-openspec-" + today + ".zip");
  // If the date rolled over while the test ran, the expected names could mismatch for that reason
  // alone, so that is reported separately.
  ASSERT_EQ(clock::today(), today) << "the day changed during the test, so the names above were not all of one day";
}

// ---- import ----

TEST_F(BackupTest, RoundTripRestoresContentKeepsTheFolderAndBacksUpFirst) {
  write_file(openspec_ + "/specs/auth/spec.md", "# Auth\n");
  write_file(openspec_ + "/project.md", "ctx\n");
  // An empty folder must also come back, as the "<dir>" entry in the snapshot shows.
  sfs::create_directories(openspec_ + "/changes/archive");
  ASSERT_TRUE(export_openspec(project_, dir_ + "/saved.zip").ok());
  auto saved = snapshot(openspec_);

  write_file(openspec_ + "/project.md", "edited\n");
  write_file(openspec_ + "/new.md", "new\n");
  sfs::remove_all(openspec_ + "/specs");
  auto edited = snapshot(openspec_);
  // The inode is taken before the import and compared after it: the import replaces the folder's
  // contents, not the folder itself.
  struct stat before {};
  ::stat(openspec_.c_str(), &before);

  app::testing::FakeApp fake;
  auto out = app::dispatch_command("import_openspec",
                                   json::Json{{"projectPath", project_}, {"zipPath", dir_ + "/saved.zip"}}, fake);
  ASSERT_EQ(out.kind, app::Outcome::Kind::ok) << out.error;
  // A successful import answers with a null value.
  EXPECT_EQ(out.value, nullptr);
  EXPECT_EQ(snapshot(openspec_), saved);
  struct stat after {};
  ::stat(openspec_.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the openspec folder itself stays";
  EXPECT_FALSE(fs::exists(project_ + "/.veltrix")) << "the staging folder is gone";

  auto names = backups();
  ASSERT_EQ(names.size(), 1u);
  // The backup name is the project folder's base name followed by the local date and a six-digit
  // time.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(proj-openspec-backup-\d{4}-\d{2}-\d{2}-\d{6}\.zip)")))
      << names[0];
  // The backup holds the folder as it was just before the import.
  std::string restore = dir_ + "/restore";
  sfs::create_directories(restore);
  // Importing the backup into a fresh folder shows it holds the edited state, that is, openspec/
  // as it stood right before the import.
  ASSERT_TRUE(import_openspec(restore, home_ + "/.veltrix/backups/" + names[0]).ok());
  EXPECT_EQ(snapshot(restore + "/openspec"), edited);
}

TEST_F(BackupTest, ImportsEveryCompressionMethod) {
  const std::string text = zip::testing::word_text(100000, 5);
  std::string lib = dir_ + "/lib.zip";
  {
    int err = 0;
    zip_t* za = zip_open(lib.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (auto [name, method] : {std::pair{"openspec/stored.md", ZIP_CM_STORE},
                                {"openspec/deflate.md", ZIP_CM_DEFLATE},
                                {"openspec/sub/bzip2.md", ZIP_CM_BZIP2}}) {
      // The last argument of zip_source_buffer is 0, so libzip does not free text's buffer; text
      // outlives zip_close, where the data is read.
      zip_int64_t i = zip_file_add(za, name, zip_source_buffer(za, text.data(), text.size(), 0), 0);
      ASSERT_GE(i, 0);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(i), method, 0);
    }
    ASSERT_EQ(zip_close(za), 0);
  }
  std::string ours = dir_ + "/ours.zip";
  // The fixture writes these entries with their method numbers set directly, each named after the
  // method it uses.
  write_file(ours, build_zip({
                       raw_entry("openspec/deflate64.md", 9, zip::testing::raw_deflate(text, 9), text),
                       raw_entry("openspec/lzma.md", 14, zip::testing::lzma_method_data(text, false), text),
                       raw_entry("openspec/xz.md", 95, zip::testing::xz_data(text), text),
                       raw_entry("openspec/zstd.md", 93, zip::testing::zstd_data(text), text),
                   }));
  auto a = import_openspec(project_, lib);
  ASSERT_TRUE(a.ok()) << a.error();
  // With no openspec/ before the import there is nothing to back up.
  EXPECT_TRUE(backups().empty()) << "no openspec/ before: no backup";
  EXPECT_EQ(snapshot(openspec_),
            (std::map<std::string, std::string>{
                {"stored.md", text}, {"deflate.md", text}, {"sub", "<dir>"}, {"sub/bzip2.md", text}}));
  auto b = import_openspec(project_, ours);
  ASSERT_TRUE(b.ok()) << b.error();
  // The second import replaces everything, so no file from the first archive remains, and only now
  // is a backup made.
  EXPECT_EQ(snapshot(openspec_), (std::map<std::string, std::string>{
                                     {"deflate64.md", text}, {"lzma.md", text}, {"xz.md", text}, {"zstd.md", text}}));
  EXPECT_EQ(backups().size(), 1u);
}

TEST_F(BackupTest, FailedImportsLeaveOpenspecAsItWas) {
  write_file(openspec_ + "/specs/auth/spec.md", "# Auth\n");
  write_file(openspec_ + "/keep.md", "keep\n");
  const auto original = snapshot(openspec_);
  const std::string good = "good\n";
  RawEntry encrypted = raw_entry("openspec/secret.md", 8, std::string(30, 'x'), "secret");
  // Setting bit 0 of the general purpose flags marks the entry as encrypted.
  encrypted.flags = 1;
  RawEntry bad_crc = raw_entry("openspec/b.md", 0, good, good);
  // Damages the stored CRC so the checksum no longer matches the data.
  bad_crc.crc ^= 0xffff;
  struct Case {
    std::string name, bytes, error;
  };
  const Case cases[] = {
      {"not a zip", "plain text, not an archive", "Failed to read ZIP file: Not a zip archive"},
      {"encrypted", build_zip({raw_entry("openspec/a.md", 0, good, good), encrypted}), "No password provided"},
      {"crc", build_zip({raw_entry("openspec/a.md", 0, good, good), bad_crc}), "CRC error"},
      {"method", build_zip({raw_entry("openspec/a.md", 0, good, good), raw_entry("openspec/p", 98, "zz", "zz")}),
       "Compression method not supported"},
      {"nothing below openspec", build_zip({raw_entry("other/a.md", 0, good, good)}),
       "No openspec directory found in ZIP file"},
      {"file where a folder goes",
       build_zip({raw_entry("openspec/a", 0, good, good), raw_entry("openspec/a/b.md", 0, good, good)}),
       "File exists (os error 17)"},
  };
  size_t expected_backups = 0;
  for (const auto& c : cases) {
    std::string path = dir_ + "/case.zip";
    write_file(path, c.bytes);
    auto st = import_openspec(project_, path);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error(), c.error) << c.name;
    EXPECT_EQ(snapshot(openspec_), original) << c.name;
    EXPECT_FALSE(fs::exists(project_ + "/.veltrix")) << c.name;
    // The count grows on every case, "not a zip" included, because the backup is taken before the
    // archive is read.
    EXPECT_EQ(backups().size(), ++expected_backups) << c.name << ": the backup comes first";
  }
  auto missing = import_openspec(project_, dir_ + "/nope.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "ZIP file does not exist");
  // With HOME unset, the import fails before anything in openspec/ changes.
  unsetenv("HOME");
  auto homeless = import_openspec(project_, dir_ + "/case.zip");
  ASSERT_FALSE(homeless.ok());
  EXPECT_EQ(homeless.error(), "Could not determine home directory");
  EXPECT_EQ(snapshot(openspec_), original);
}

TEST_F(BackupTest, UnsafeNamesAreSkippedAndNothingLandsOutsideOpenspec) {
  const std::string abs_target = dir_ + "/absolute.md";
  const std::string x = "x\n";
  // Entries that climb out with "..", an absolute path, a name outside openspec/, a name with an
  // embedded NUL and a bare "openspec" file are all skipped. "openspec/./specs//ok.md" is
  // normalized to specs/ok.md.
  write_file(dir_ + "/evil.zip", build_zip({
                                     raw_entry("openspec/../.git/hooks/pre-commit", 0, x, x),
                                     raw_entry("../escape.md", 0, x, x),
                                     raw_entry("openspec/../../escape2.md", 0, x, x),
                                     raw_entry(abs_target, 0, x, x),
                                     raw_entry("other/file.md", 0, x, x),
                                     raw_entry(std::string("openspec/nul\0.md", 16), 0, x, x),
                                     raw_entry("openspec", 0, x, x),
                                     raw_entry("openspec/./specs//ok.md", 0, "ok\n", "ok\n"),
                                 }));
  auto st = import_openspec(project_, dir_ + "/evil.zip");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(snapshot(openspec_), (std::map<std::string, std::string>{{"specs", "<dir>"}, {"specs/ok.md", "ok\n"}}));
  // The snapshot of the whole project shows nothing landed beside openspec/, .git included.
  EXPECT_EQ(snapshot(project_),
            (std::map<std::string, std::string>{
                {"openspec", "<dir>"}, {"openspec/specs", "<dir>"}, {"openspec/specs/ok.md", "ok\n"}}));
  EXPECT_FALSE(fs::exists(dir_ + "/escape.md"));
  EXPECT_FALSE(fs::exists(dir_ + "/escape2.md"));
  EXPECT_FALSE(fs::exists(abs_target));
}

TEST_F(BackupTest, ModesKeepOnlyPermissionsAndTheOwnersAccess) {
  const std::string x = "x\n";
  write_file(dir_ + "/modes.zip", build_zip({
                                      raw_entry("openspec/", 0, "", "", 040750),
                                      raw_entry("openspec/locked/", 0, "", "", 040500),
                                      raw_entry("openspec/locked/inner.md", 0, x, x, 0100400),
                                      raw_entry("openspec/setuid", 0, x, x, 0104755),
                                      raw_entry("openspec/plain.md", 0, x, x, 0),
                                  }));
  auto st = import_openspec(project_, dir_ + "/modes.zip");
  ASSERT_TRUE(st.ok()) << st.error();
  auto mode = [](const std::string& p) {
    struct stat s {};
    ::stat(p.c_str(), &s);
    // Masking with 07777 keeps the permission and special bits and drops the file type.
    return s.st_mode & 07777;
  };
  // Folders keep their permissions but always gain owner rwx (0500 becomes 0700), files gain owner
  // rw (0400 becomes 0600), and setuid is dropped (04755 becomes 0755).
  EXPECT_EQ(mode(openspec_), 0750u);
  EXPECT_EQ(mode(openspec_ + "/locked"), 0700u);
  EXPECT_EQ(mode(openspec_ + "/locked/inner.md"), 0600u);
  EXPECT_EQ(mode(openspec_ + "/setuid"), 0755u);
  EXPECT_EQ(read_file(openspec_ + "/locked/inner.md"), x);
}

TEST_F(BackupTest, BackupsInTheSameSecondGetDistinctNames) {
  write_file(openspec_ + "/a.md", "a\n");
  ASSERT_TRUE(export_openspec(project_, dir_ + "/a.zip").ok());
  // Take the names of the next few seconds, as if earlier backups had just been made.
  std::string dir = home_ + "/.veltrix/backups";
  sfs::create_directories(dir);
  std::time_t now = std::time(nullptr);
  // Occupies the plain names for now through now + 4, so the import's backup cannot take its own
  // second's plain name.
  for (int i = 0; i < 5; ++i)
    write_file(dir + "/proj-openspec-backup-" + clock::format_local(now + i, "%Y-%m-%d-%H%M%S") + ".zip", "earlier");
  ASSERT_TRUE(import_openspec(project_, dir_ + "/a.zip").ok());
  // If the import ran past the occupied seconds, its plain name could be free and the suffix would
  // not be exercised.
  ASSERT_LT(clock::now(), now + 5) << "the import ran past the seconds whose names were taken";
  auto names = backups();
  ASSERT_EQ(names.size(), 6u);
  int seconds = 0;
  for (const auto& n : names) {
    // Exactly one name carries the "-2" suffix and holds the real backup; the five occupied names
    // still hold "earlier".
    if (std::regex_match(n, std::regex(R"(proj-openspec-backup-\d{4}-\d{2}-\d{2}-\d{6}-2\.zip)"))) {
      ++seconds;
      EXPECT_EQ(names_of(read_with_python(dir + "/" + n)), std::vector<std::string>{"openspec/a.md"});
    } else {
      EXPECT_EQ(read_file(dir + "/" + n), "earlier") << n;
    }
  }
  EXPECT_EQ(seconds, 1);
}

TEST_F(BackupTest, ALinkedOpenspecIsReplacedNotItsTarget) {
  write_file(dir_ + "/elsewhere/old.md", "old\n");
  sfs::create_symlink(dir_ + "/elsewhere", openspec_);
  write_file(dir_ + "/n.zip", build_zip({raw_entry("openspec/new.md", 0, "new\n", "new\n")}));
  auto st = import_openspec(project_, dir_ + "/n.zip");
  ASSERT_TRUE(st.ok()) << st.error();
  // The link itself is replaced by a real folder, and the folder it pointed to keeps its old
  // content.
  EXPECT_FALSE(sfs::is_symlink(openspec_));
  EXPECT_EQ(snapshot(openspec_), (std::map<std::string, std::string>{{"new.md", "new\n"}}));
  EXPECT_EQ(snapshot(dir_ + "/elsewhere"), (std::map<std::string, std::string>{{"old.md", "old\n"}}));
  EXPECT_EQ(backups().size(), 1u);
}

// An import whose process ended in the middle of its swap is finished (the old contents were all
// out) or undone (they were not) by the next import before anything else; what the user put in
// openspec/ since, where that would land, is never replaced: the import refuses and says where.
TEST_F(BackupTest, AnImportStoppedMidSwapNeverReplacesWhatWasPutInItsWay) {
  write_file(dir_ + "/n.zip", build_zip({raw_entry("openspec/specs/auth/spec.md", 0, "new\n", "new\n"),
                                         raw_entry("openspec/changes/x/proposal.md", 0, "x\n", "x\n")}));
  struct Phase {
    const char* what;
    const char* folder;  // in the staging folder: what the next import moves into openspec/
  };
  // Before the commit, the stage's "previous" folder holds old contents still being moved out;
  // after it, a "replaced" marker exists and "new/openspec" holds new contents still being moved
  // in.
  for (const Phase& phase : {Phase{"before the commit", "previous"}, Phase{"after the commit", "new/openspec"}}) {
    std::string stage, left;
    // Raises the crash point n until a run stops with at least one entry left in the phase's
    // folder; each attempt starts from the same old openspec/ and no staging or backups.
    for (uint64_t n = 1; left.empty(); ++n) {
      // The backups made before each stop would shift the points (a name is tried per backup
      // made in the same second).
      sfs::remove_all(home_ + "/.veltrix");
      sfs::remove_all(openspec_);
      sfs::remove_all(project_ + "/.veltrix");
      write_file(openspec_ + "/specs/auth/spec.md", "old\n");
      write_file(openspec_ + "/project.md", "ctx\n");
      pid_t pid = ::fork();
      if (pid == 0) {
        fs::fault::crash_at(n);
        (void)import_openspec(project_, dir_ + "/n.zip");
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      // The child must end at its crash point with fs::fault::kCrashExitCode, not finish the
      // import.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == fs::fault::kCrashExitCode) << phase.what;
      for (const auto& e : sfs::directory_iterator(project_ + "/.veltrix", ec_)) {
        bool committed = sfs::exists(e.path() / "replaced");
        // Only stage folders whose commit state matches the phase are looked at; the last entry
        // listed there becomes the file the user will block.
        if (committed != (std::string(phase.folder) != "previous")) continue;
        for (const auto& entry : sfs::directory_iterator(e.path() / phase.folder, ec_)) {
          stage = e.path().string();
          left = entry.path().filename().string();
        }
      }
    }
    // The user puts a file where the import would move the one it left.
    write_file(openspec_ + "/" + left, "mine\n");
    // Both the project tree and the backup count are taken so a refused import can be shown to
    // have changed neither.
    auto before = snapshot(project_);
    size_t backups_before = backups().size();
    auto st = import_openspec(project_, dir_ + "/n.zip");
    ASSERT_FALSE(st.ok()) << phase.what;
    EXPECT_EQ(st.error(), "An import that was stopped part-way left " + stage +
                              ", which could not be finished or undone: " + openspec_ + "/" + left +
                              " stands in the way; nothing was imported. Move it out of the way and import again.")
        << phase.what;
    EXPECT_EQ(snapshot(project_), before) << phase.what;
    EXPECT_EQ(backups().size(), backups_before) << phase.what;
    // Moved away, the next import goes on from there and imports.
    sfs::remove(openspec_ + "/" + left);
    ASSERT_TRUE(import_openspec(project_, dir_ + "/n.zip").ok()) << phase.what;
    EXPECT_EQ(snapshot(openspec_), (std::map<std::string, std::string>{{"specs", "<dir>"},
                                                                       {"specs/auth", "<dir>"},
                                                                       {"specs/auth/spec.md", "new\n"},
                                                                       {"changes", "<dir>"},
                                                                       {"changes/x", "<dir>"},
                                                                       {"changes/x/proposal.md", "x\n"}}))
        << phase.what;
    EXPECT_FALSE(fs::exists(project_ + "/.veltrix")) << phase.what;
  }
}

}  // namespace
}  // namespace veltrix::commands::backup
