// The proxy tests' loopback peers: an echo server and a scripted SOCKS peer.
#include "socks_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace sockstest {

namespace {

constexpr int kIoWaitMs = 5000;  // no step of a test waits longer for its peer

bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

bool ReadFull(int fd, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        if (!WaitReadable(fd, kIoWaitMs)) {
            return false;
        }
        ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

bool WriteFull(int fd, const uint8_t* data, size_t n) {
    size_t put = 0;
    while (put < n) {
        ssize_t r = send(fd, data + put, n - put, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        put += static_cast<size_t>(r);
    }
    return true;
}

EchoServer::EchoServer() {
    if (!listener_.ok() || pipe2(stop_, O_CLOEXEC) != 0) {
        stop_[0] = stop_[1] = -1;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

EchoServer::~EchoServer() {
    if (stop_[1] >= 0) {
        uint8_t b = 1;
        (void)!write(stop_[1], &b, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : stop_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void EchoServer::Run() {
    for (;;) {
        pollfd p[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (p[1].revents != 0) {
            return;
        }
        if ((p[0].revents & POLLIN) == 0) {
            continue;
        }
        int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        accepted_.fetch_add(1);
        bool stopped = Serve(fd);
        close(fd);
        if (stopped) {
            return;
        }
    }
}

// Echoes until the peer closes; returns true when asked to stop meanwhile.
bool EchoServer::Serve(int fd) {
    uint8_t buf[4096];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        if (p[1].revents != 0) {
            return true;
        }
        if (p[0].revents == 0) {
            continue;
        }
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0 || !WriteFull(fd, buf, static_cast<size_t>(r))) {
            return false;
        }
    }
}

Step Expect(size_t n) {
    return Step{Step::kExpect, n, {}};
}
Step Send(Bytes data) {
    return Step{Step::kSend, 0, std::move(data)};
}
Step SendSplit(Bytes data) {
    return Step{Step::kSendSplit, 0, std::move(data)};
}
Step Close() {
    return Step{Step::kClose, 0, {}};
}

ScriptedPeer::ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)) {}

ScriptedPeer::~ScriptedPeer() {
    Finish();
}

void ScriptedPeer::Start() {
    thread_ = std::thread([this] { Run(); });
}

void ScriptedPeer::Finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ScriptedPeer::Run() {
    if (!listener_.Pending(kIoWaitMs)) {
        return;
    }
    int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = true;
    for (const Step& s : steps_) {
        if (s.kind == Step::kClose) {
            break;
        }
        if (s.kind == Step::kExpect) {
            Bytes got(s.count);
            ok = ReadFull(fd, got.data(), got.size());
            if (ok) {
                received_.insert(received_.end(), got.begin(), got.end());
            }
        } else if (s.kind == Step::kSend) {
            ok = WriteFull(fd, s.data.data(), s.data.size());
        } else {
            for (size_t i = 0; ok && i < s.data.size(); ++i) {
                ok = WriteFull(fd, &s.data[i], 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (!ok) {
            break;
        }
    }
    completed_ = ok;
    close(fd);
}

}  // namespace sockstest
