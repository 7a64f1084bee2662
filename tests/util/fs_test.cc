#include "util/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "test_tree.h"
#include "util/process.h"

namespace veltrix::fs {
namespace {

class FsTest : public ::testing::Test {
 protected:
  veltrix::testing::TempTree tmp_;
  const std::string dir_ = tmp_.root();
};

TEST_F(FsTest, OsErrorTextCarriesMessageAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  auto missing = read_text(dir_ + "/nope.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, ReadTextRejectsInvalidUtf8) {
  ASSERT_TRUE(write_atomic(dir_ + "/bad.md", "ok\xFF").ok());
  auto r = read_text(dir_ + "/bad.md");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_bytes(dir_ + "/bad.md"), "ok\xFF");
}

TEST_F(FsTest, AtomicWriteReplacesWholeFileKeepsModeAndLeavesNoTemp) {
  std::string p = dir_ + "/f.txt";
  ASSERT_TRUE(write_atomic(p, "first version, long").ok());
  ::chmod(p.c_str(), 0600);
  ASSERT_TRUE(write_atomic(p, "second").ok());
  EXPECT_EQ(*read_text(p), "second");
  struct stat st {};
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(FsTest, AtomicWriteIntoMissingFolderFailsWithOsText) {
  auto st = write_atomic(dir_ + "/no/such/f.txt", "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, AtomicWriteRefusesAReadOnlyFileLikeAWriteInPlace) {
  // A rename could replace a file its owner made read-only; the write must be refused instead.
  // Root may write anything, so the check runs in a child that drops to an ordinary user.
  std::string p = dir_ + "/ro.txt";
  ASSERT_TRUE(write_atomic(p, "keep").ok());
  ::chmod(p.c_str(), 0444);
  ::chmod(dir_.c_str(), 0777);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto st = write_atomic(p, "replaced");
    ::_exit(!st.ok() && st.error() == "Permission denied (os error 13)" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(*read_text(p), "keep");
}

TEST_F(FsTest, CreateDirAllMakesParentsAndReportsAFileInTheWay) {
  ASSERT_TRUE(create_dir_all(dir_ + "/a/b/c").ok());
  EXPECT_TRUE(is_dir(dir_ + "/a/b/c"));
  EXPECT_TRUE(create_dir_all(dir_ + "/a/b").ok());
  ASSERT_TRUE(write_atomic(dir_ + "/file", "x").ok());
  auto st = create_dir_all(dir_ + "/file");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File exists (os error 17)");
  EXPECT_FALSE(create_dir_all(dir_ + "/file/sub").ok());
}

// Sets or clears the immutable flag, which even root cannot remove past; false where the file
// system or the process cannot set it.
bool set_immutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST_F(FsTest, RemoveAllStopsAtAFailureOrGoesOnWhenAskedToKeepGoing) {
  for (OnError mode : {OnError::stop, OnError::keep_going}) {
    const std::string t = dir_ + (mode == OnError::stop ? "/stop" : "/keep");
    ASSERT_TRUE(create_dir_all(t + "/sub").ok());
    ASSERT_TRUE(create_dir_all(t + "/z").ok());
    for (const char* f : {"/a", "/sub/held", "/sub/x", "/z/y"}) ASSERT_TRUE(write_atomic(t + f, "x").ok());
    if (!set_immutable(t + "/sub/held", true)) GTEST_SKIP() << "no immutable files here";
    Status st = remove_all(t, mode);
    ASSERT_TRUE(set_immutable(t + "/sub/held", false));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Operation not permitted (os error 1)");
    EXPECT_TRUE(lexists(t + "/sub/held"));
    if (mode == OnError::keep_going) {
      for (const char* f : {"/a", "/sub/x", "/z"}) EXPECT_FALSE(lexists(t + f)) << f;
    }
    EXPECT_TRUE(remove_all(t).ok());
    EXPECT_FALSE(lexists(t));
  }
}

// Stands in for the folder sync: notes each folder synced, with the names it held then, and
// answers `sync_answer`.
struct FolderSyncs {
  static inline std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  static inline int answer = 0;
  static int record(int, const std::string& path) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    seen.emplace_back(path, std::move(names));
    return answer;
  }
  FolderSyncs() {
    seen.clear();
    answer = 0;
    set_folder_sync(record);
  }
  ~FolderSyncs() { set_folder_sync(nullptr); }
};

// Each rename, link or folder made is followed by a sync of the folders it changed, seen holding
// the new name (and no longer the old one); a folder that cannot be synced is no failure, an
// error of the disk is answered although the new name stands.
TEST_F(FsTest, ANewNameSyncsTheFoldersItChanged) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<Status()> op;
    std::vector<std::pair<std::string, Names>> synced;
  };
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  auto setup = [&] {
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    ASSERT_TRUE(create_dir_all(a).ok());
    ASSERT_TRUE(create_dir_all(b).ok());
    ASSERT_TRUE(write_atomic(a + "/f", "old").ok());
  };
  const std::vector<Case> cases = {
      {"write_atomic", [&] { return write_atomic(a + "/f", "new"); }, {{a, Names{"f"}}}},
      {"create_new_file", [&] { return create_new_file(a + "/g", "new", 0644); }, {{a, Names{"f", "g"}}}},
      {"rename in one folder", [&] { return rename(a + "/f", a + "/g"); }, {{a, Names{"g"}}}},
      {"rename between folders", [&] { return rename(a + "/f", b + "/f"); }, {{b, Names{"f"}}, {a, Names{}}}},
      {"a folder's rename", [&] { return rename(a, b + "/a"); }, {{b, Names{"a"}}, {dir_, Names{"b"}}}},
      {"create_dir_all", [&] { return create_dir_all(a + "/x/y"); }, {{a, Names{"f", "x"}}, {a + "/x", Names{"y"}}}},
      {"create_dir", [&] { return create_dir(a + "/x", 0700); }, {{a, Names{"f", "x"}}}},
  };
  for (const Case& c : cases) {
    for (int answer : {0, EINVAL, ENOTSUP, EROFS, EIO}) {
      setup();
      FolderSyncs syncs;
      FolderSyncs::answer = answer;
      Status st = c.op();
      if (answer == EIO) {
        ASSERT_FALSE(st.ok()) << c.what;
        EXPECT_EQ(st.error(), "Input/output error (os error 5)") << c.what;
        // The first folder's failure is answered at once.
        EXPECT_EQ(FolderSyncs::seen.size(), 1u) << c.what;
        EXPECT_EQ(FolderSyncs::seen.front(), c.synced.front()) << c.what;
      } else {
        EXPECT_TRUE(st.ok()) << c.what << " with " << answer << ": " << st.error();
        EXPECT_EQ(FolderSyncs::seen, c.synced) << c.what << " with " << answer;
      }
    }
  }
}

// A copy that stands complete outlives a power cut: each folder of it is synced once it holds
// all its entries, folders and links too, which no file's sync covers.
TEST_F(FsTest, ACopiedFolderIsSyncedOnceComplete) {
  const std::string from = dir_ + "/from", to = dir_ + "/to";
  ASSERT_TRUE(create_dir_all(from + "/sub/deep").ok());
  ASSERT_TRUE(write_atomic(from + "/f", "x").ok());
  ASSERT_TRUE(write_atomic(from + "/sub/g", "y").ok());
  std::filesystem::create_symlink("f", from + "/l");
  FolderSyncs syncs;
  ASSERT_TRUE(copy_tree(from, to).ok());
  std::map<std::string, std::vector<std::string>> last;
  for (const auto& [path, names] : FolderSyncs::seen) last[path] = names;
  const std::map<std::string, std::vector<std::string>> want = {
      {to, {"f", "l", "sub"}}, {to + "/sub", {"deep", "g"}}, {to + "/sub/deep", {}}};
  for (const auto& [path, names] : want) {
    ASSERT_TRUE(last.count(path)) << path << " was never synced";
    EXPECT_EQ(last.at(path), names) << path;
  }
}

TEST(FsPaths, JoinNameParent) {
  EXPECT_EQ(join("/a", "b"), "/a/b");
  EXPECT_EQ(join("/a/", "b"), "/a/b");
  EXPECT_EQ(file_name("/a/b.md"), "b.md");
  EXPECT_EQ(file_name("/a/dir/"), "dir");
  EXPECT_EQ(parent("/a/b.md"), "/a");
  EXPECT_EQ(parent("/a"), "/");
  EXPECT_EQ(parent("rel"), "");
}

TEST(Process, CapturesBothStreamsAndStatusWithoutAShell) {
  auto r = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  // Arguments reach the program as they are: nothing is expanded.
  auto literal = process::run({"echo", "$HOME; `id`"});
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(literal->out, "$HOME; `id`\n");
}

TEST(Process, MissingProgramIsAnOsError) {
  auto r = process::run({"/no/such/program"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Process, RunsInTheGivenFolderAndDrainsLargeOutput) {
  auto r = process::run({"sh", "-c", "pwd; head -c 300000 /dev/zero >&2"}, {.cwd = "/tmp"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "/tmp\n");
  EXPECT_EQ(r->err.size(), 300000u);
}

TEST(HomeDir, HomeFirstThenThePasswordDatabase) {
  testing::ScopedHome home(std::string("/from/env"));
  EXPECT_EQ(home_dir(), "/from/env");
  set_password_home_lookup(+[] { return std::string("/from/passwd"); });
  ::unsetenv("HOME");
  EXPECT_EQ(home_dir(), "/from/passwd");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(home_dir(), "/from/passwd");
  set_password_home_lookup(+[] { return std::string(); });
  EXPECT_EQ(home_dir(), "");  // the system has none
  // The real database: this user's entry (only read, never written to).
  set_password_home_lookup(nullptr);
  ::unsetenv("HOME");
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(home_dir(), pw->pw_dir);
}

}  // namespace
}  // namespace veltrix::fs
