// The open-project socket server over a real socket in a temp folder.
#include "ipc/ipc_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording_app.h"
#include "test_tree.h"
#include "util/fs.h"

namespace veltrix::ipc_server {
namespace {

using testing::RecordingApp;

sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = address_of(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listening socket at `path`, as another running instance would hold it.
int listen_at(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = address_of(path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct ClientResult {
  bool closed_by_server = false;
  std::string received;
};

// Connects, writes `bytes` in one go (optionally ends its side), then waits for the server to
// close the connection without closing its own side first.
ClientResult send_lines(const std::string& path, const std::string& bytes, bool shut_write = false) {
  ClientResult r;
  int fd = connect_to(path);
  if (fd < 0) return r;
  if (!bytes.empty()) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  if (shut_write) ::shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      r.closed_by_server = true;
      break;
    }
    r.received.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return r;
}

class IpcServer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tmp_.path("s.sock");
    ::setenv("VELTRIX_IPC_SOCKET", path_.c_str(), 1);
  }
  void TearDown() override {
    stop();
    ::unsetenv("VELTRIX_IPC_SOCKET");
  }
  // Starts the server and answers what it printed on standard error.
  std::string start_capturing(AppHandle& app) {
    ::testing::internal::CaptureStderr();
    start(app);
    return ::testing::internal::GetCapturedStderr();
  }
  veltrix::testing::TempTree tmp_;
  const std::string dir_ = tmp_.root();
  std::string path_;
};

// The socket lives where only this user can reach: the runtime folder when it is private,
// else a 0700 folder of the user's own under /tmp.
TEST_F(IpcServer, SocketPathIsTheUsersOwnUnlessTestsMoveIt) {
  EXPECT_EQ(socket_path(), path_);
  ::unsetenv("VELTRIX_IPC_SOCKET");
  const std::string fallback = "/tmp/veltrix-" + std::to_string(::geteuid()) + "/veltrix-ipc.sock";
  std::string runtime = tmp_.mkdir("runtime"), open_to_all = tmp_.mkdir("open");
  ::chmod(runtime.c_str(), 0700);
  ::chmod(open_to_all.c_str(), 0777);
  std::string linked = dir_ + "/linked-runtime";
  ::symlink(runtime.c_str(), linked.c_str());
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string saved_value = saved ? saved : "";
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {runtime, runtime + "/veltrix-ipc.sock"},
      {open_to_all, fallback},
      {linked, fallback},
      {"relative/run", fallback},
      {"", fallback},
      {std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    if (c.xdg) ::setenv("XDG_RUNTIME_DIR", c.xdg->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(socket_path(), c.expected) << c.xdg.value_or("(unset)");
  }
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

// A folder someone else owns, or one others may write to, gets no socket of ours.
TEST_F(IpcServer, RefusesAFolderThatIsNotTheUsersOwn) {
  RecordingApp app;
  std::string shared = tmp_.mkdir("shared");
  ::chmod(shared.c_str(), 0777);
  ::setenv("VELTRIX_IPC_SOCKET", (shared + "/s.sock").c_str(), 1);
  EXPECT_EQ(start_capturing(app), "Failed to create IPC socket: the folder " + shared + " is not the user's own\n");
  EXPECT_FALSE(running());
  EXPECT_FALSE(fs::exists(shared + "/s.sock"));
  if (::geteuid() == 0) {
    std::string theirs = tmp_.mkdir("theirs");
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::setenv("VELTRIX_IPC_SOCKET", (theirs + "/s.sock").c_str(), 1);
    EXPECT_EQ(start_capturing(app), "Failed to create IPC socket: the folder " + theirs + " is not the user's own\n");
    EXPECT_FALSE(running());
  }
  ::setenv("VELTRIX_IPC_SOCKET", path_.c_str(), 1);
}

TEST_F(IpcServer, EachTrimmedLineOpensAProjectAndFocusesMain) {
  RecordingApp app;
  EXPECT_EQ(start_capturing(app), "");
  ASSERT_TRUE(running());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    std::string sent;
    bool shut_write;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"/Users/me/proj\n", false, {"open-project \"/Users/me/proj\"", "focus"}},
      {"  /Users/me/proj  \r\n", false, {"open-project \"/Users/me/proj\"", "focus"}},
      // Blank lines and Unicode spaces (em space, ideographic space, no-break space) deliver nothing.
      {"\n   \n\xe2\x80\x83\xe3\x80\x80\xc2\xa0\r\n", false, {}},
      {"/a\n\xe2\x80\x83/b c\xe3\x80\x80\n", false, {"open-project \"/a\"", "focus", "open-project \"/b c\"", "focus"}},
      {"/does/not/exist\n", false, {"open-project \"/does/not/exist\"", "focus"}},
      // A client that sends nothing is closed all the same.
      {"", false, {}},
      // A partial line is dropped when nothing more is waiting, kept when the stream ends.
      {"/whole\n/partial", false, {"open-project \"/whole\"", "focus"}},
      {"/whole\n/at-end", true, {"open-project \"/whole\"", "focus", "open-project \"/at-end\"", "focus"}},
      // A line that is not UTF-8 ends the connection; what came before stays handled.
      {"/before\n/bad\xff\n/after\n", false, {"open-project \"/before\"", "focus"}},
  };
  for (const auto& c : cases) {
    ClientResult r = send_lines(path_, c.sent, c.shut_write);
    EXPECT_TRUE(r.closed_by_server) << c.sent;
    EXPECT_EQ(r.received, "") << c.sent;
    EXPECT_EQ(app.take(), c.seen) << c.sent;
  }

  // A line longer than the read buffer arrives whole.
  std::string long_path = "/" + std::string(20000, 'x');
  ClientResult r = send_lines(path_, long_path + "\n", true);
  EXPECT_TRUE(r.closed_by_server);
  EXPECT_EQ(app.take(), (std::vector<std::string>{"open-project \"" + long_path + "\"", "focus"}));

  // Without window "main" the event still goes out.
  app.has_window = false;
  EXPECT_TRUE(send_lines(path_, "/x\n").closed_by_server);
  EXPECT_EQ(app.take(), std::vector<std::string>{"open-project \"/x\""});
}

TEST_F(IpcServer, AClientSlowToWriteItsFirstLineIsStillHeard) {
  RecordingApp app;
  EXPECT_EQ(start_capturing(app), "");
  int fd = connect_to(path_);
  ASSERT_GE(fd, 0);
  // Give the server's connection thread every chance to read before anything arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::write(fd, "/late\n", 6), 6);
  ::shutdown(fd, SHUT_WR);
  char buf[16];
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(::read(fd, buf, sizeof buf), 0);
  ::close(fd);
  EXPECT_EQ(app.take(), (std::vector<std::string>{"open-project \"/late\"", "focus"}));
}

TEST_F(IpcServer, StopRemovesOnlyTheFileThisProcessBound) {
  RecordingApp app;
  start(app);
  ASSERT_TRUE(running());
  stop();
  EXPECT_FALSE(running());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
  EXPECT_EQ(connect_to(path_), -1);

  // A later instance took the path over while we ran: our exit leaves its socket.
  start(app);
  ASSERT_TRUE(running());
  ::unlink(path_.c_str());
  int other = listen_at(path_);
  ino_t theirs = inode_of(path_);
  stop();
  EXPECT_EQ(inode_of(path_), theirs);
  int c = connect_to(path_);
  EXPECT_GE(c, 0);
  ::close(c);
  ::close(other);

  // A stop without a start touches nothing.
  stop();
  EXPECT_EQ(inode_of(path_), theirs);
  ::unlink(path_.c_str());

  // Our own file whose times changed meanwhile is still ours.
  start(app);
  ASSERT_TRUE(running());
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
}

TEST_F(IpcServer, ALiveInstancesSocketIsLeftAlone) {
  int first = listen_at(path_);
  ino_t before = inode_of(path_);
  RecordingApp app;
  EXPECT_EQ(start_capturing(app), "Failed to create IPC socket: Address already in use (os error 98)\n");
  EXPECT_FALSE(running());
  EXPECT_EQ(inode_of(path_), before);
  // The first instance still gets its clients.
  int c = connect_to(path_);
  ASSERT_GE(c, 0);
  int accepted = ::accept(first, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  ::close(accepted);
  ::close(c);
  ::close(first);
}

TEST_F(IpcServer, AStaleFileOfOursIsReplaced) {
  RecordingApp app;
  for (bool as_socket : {true, false}) {
    if (as_socket) {
      ::close(listen_at(path_));  // the file of a process that died
    } else {
      std::FILE* f = std::fopen(path_.c_str(), "w");
      std::fclose(f);
    }
    // A second name keeps the stale inode from being reused by the new socket.
    std::string keep = dir_ + "/keep";
    ASSERT_EQ(::link(path_.c_str(), keep.c_str()), 0);
    ino_t stale = inode_of(path_);
    EXPECT_EQ(start_capturing(app), "");
    ASSERT_TRUE(running());
    EXPECT_NE(inode_of(path_), stale);
    EXPECT_TRUE(send_lines(path_, "/p\n").closed_by_server);
    EXPECT_EQ(app.take(), (std::vector<std::string>{"open-project \"/p\"", "focus"}));
    stop();
    ::unlink(keep.c_str());
  }
}

TEST_F(IpcServer, AnotherUsersFileIsLeftAlone) {
  ::close(listen_at(path_));
  if (::geteuid() != 0 || ::lchown(path_.c_str(), 12345, 12345) != 0)
    GTEST_SKIP() << "needs root to make a file of another user";
  ino_t before = inode_of(path_);
  RecordingApp app;
  EXPECT_EQ(start_capturing(app), "Failed to create IPC socket: Address already in use (os error 98)\n");
  EXPECT_FALSE(running());
  EXPECT_EQ(inode_of(path_), before);
}

TEST_F(IpcServer, ABindFailureIsPrintedAndTheAppRunsOn) {
  std::string missing = dir_ + "/no/such/folder/s.sock";
  ::setenv("VELTRIX_IPC_SOCKET", missing.c_str(), 1);
  RecordingApp app;
  EXPECT_EQ(start_capturing(app), "Failed to create IPC socket: No such file or directory (os error 2)\n");
  EXPECT_FALSE(running());
}

TEST(IpcPeerCheck, AcceptsOnlyPeersOfTheGivenUser) {
  int sp[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  EXPECT_TRUE(detail::peer_has_uid(sp[0], ::geteuid()));
  EXPECT_FALSE(detail::peer_has_uid(sp[0], ::geteuid() + 1));
  ::close(sp[0]);
  ::close(sp[1]);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(detail::peer_has_uid(p[0], ::geteuid()));  // not a socket: no credentials
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace veltrix::ipc_server
