// The one port policy of the tests: every port comes from the kernel. A raw socket binds
// port 0 and asks which port it got; a library server, which takes a port number, starts
// on a port the kernel has just handed out and tries another one when someone took it in
// between. No test names a fixed port or a range of its own. Shell tests get their ports
// from the vexo_free_port tool, which prints FreePort().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vexo/net/event_socket.h"
#include "vexo/net/winsocket.h"

namespace vexo::testing {

// A TCP socket bound to 127.0.0.1 on a port the kernel picked, listening or not. Owns its
// descriptor.
class LoopbackSocket {
  public:
    explicit LoopbackSocket(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listening && ::listen(fd_, 16) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    unsigned port() const { return port_; }

  private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// A listener on a kernel-chosen loopback port.
class LoopbackListener : public LoopbackSocket {
  public:
    LoopbackListener() : LoopbackSocket(true) {}
    // True when a connection is waiting to be accepted within `waitMs`.
    bool Pending(int waitMs) const {
        pollfd p{fd(), POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, waitMs);
        } while (r < 0 && errno == EINTR);
        return r > 0;
    }
};

// A loopback port that refuses connections: a socket is bound to it and never listens,
// so no other test or process can start listening there while a test counts on the
// refusal (a port that was merely free a moment ago may be taken by then).
struct RefusingPort {
    LoopbackSocket bound{false};
    const unsigned port = bound.port();
};

// A loopback port that never answers a connect, as a machine that is gone: a listener
// whose accept queue (backlog 0) is filled and never drained, so that Linux drops every
// further SYN. Without root, firewall rules or a route that really goes nowhere. ok() is
// false when the queue could not be seen full (a connect still answered).
class BlackHole {
  public:
    BlackHole() {
        if (!listener_.ok() || ::listen(listener_.fd(), 0) != 0)
            return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(listener_.port()));
        for (int i = 0; i < 8 && !full_; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return;
            fillers_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            full_ = errno == EINPROGRESS && ::poll(&p, 1, 300) == 0;  // this one hangs
        }
    }
    ~BlackHole() {
        for (int fd : fillers_)
            ::close(fd);
    }
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;

    bool ok() const { return full_; }
    unsigned port() const { return listener_.port(); }

  private:
    LoopbackSocket listener_{false};
    std::vector<int> fillers_;
    bool full_ = false;
};

// A port the kernel has just handed out as free (0 when it cannot say).
inline unsigned FreePort() {
    LoopbackSocket s(false);
    return s.port();
}

// Starts `server` (a CEventSocket, CWeiQiServer, ...) on a free port; returns the port,
// or 0.
inline unsigned StartOnFreePort(CEventSocket& server) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const unsigned port = FreePort();
        if (port != 0 && server.StartServer(static_cast<int>(port)) == 1)
            return port;
    }
    return 0;
}

// Lets `s` listen on a free port; returns the port, or 0.
inline unsigned ListenOnFreePort(winSocket& s, int backlog) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const unsigned port = FreePort();
        if (s.Create() == WSOCK_SUCCESS && s.Listen(port, backlog) == WSOCK_SUCCESS)
            return port;
        s.Close();
    }
    return 0;
}

}  // namespace vexo::testing
