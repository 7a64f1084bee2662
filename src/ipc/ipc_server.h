// The open-project socket server: while the app runs it listens on a Unix stream socket, and
// every trimmed, non-empty line a client writes becomes an "open-project" event plus a focus of
// window "main". It never answers; a connection ends at the first read that finds nothing
// waiting. Only the user who runs the app may connect, and a socket that another instance or
// another user still holds is left alone. Plain header: the socket types stay in the .cc.
#pragma once

#include <string>

#include "util/app_handle.h"

namespace veltrix::ipc_server {

inline constexpr const char* kSocketName = "veltrix-ipc.sock";

// The path the server binds: VELTRIX_IPC_SOCKET when set (tests point it at a folder of their
// own so they never meet a running app); otherwise kSocketName in the user's runtime folder
// ($XDG_RUNTIME_DIR, when it is a folder of the user's own that nobody else may write), or else
// in /tmp/veltrix-UID, a 0700 folder the server makes. A fixed name in /tmp would let another
// local user bind it first and receive every folder the `veltrix` command sends.
std::string socket_path();

// Starts the accept thread. The socket's folder must be the user's own and closed to others
// (made when it is the private /tmp folder). Failures are printed on standard error, never returned; the app
// then runs without the server. `app` must outlive the server's threads (the shell's handle
// lives as long as the process).
void start(AppHandle& app);

// Clears the running flag, waits 200 ms for the accept thread to notice, and removes the
// socket file if it is still the one this process bound.
void stop();

bool running();

namespace detail {
// Whether the peer of a connected Unix socket runs as `uid`; false when that cannot be read.
bool peer_has_uid(int fd, unsigned uid);
}  // namespace detail

}  // namespace veltrix::ipc_server
