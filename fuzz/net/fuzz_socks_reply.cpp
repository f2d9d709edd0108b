// Feeds arbitrary proxy answers to the SOCKS client's readers over a socket pair. The
// first byte picks the reader; the rest is what the "proxy" sends before it hangs up.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vexo/net/winsocket.h"

namespace {

constexpr size_t kMaxInput = 4096;

void CheckText(const char* text) {
    if (strnlen(text, 512) >= 512) {
        std::abort();
    }
}

void Run(winSocketEx& s, uint8_t op) {
    switch (op % 6) {
        case 0: {
            tagSOCKS4REPLY r{};
            if (s.RecvSocks4Reply(&r) == 1) {
                CheckText(r.replyText);
            }
            break;
        }
        case 1: {
            tagSOCKS5REPLY r{};
            if (s.RecvSocks5Reply(&r) == 1) {
                CheckText(r.replyText);
            }
            break;
        }
        case 2: {
            tagSOCKS5VMSTRUCT offer{};
            offer.version = 5;
            offer.methodCount = 2;
            offer.methods[1] = 2;
            int r = s.Socks5MethodSelect(&offer);
            if (r < 0 || r > 4) {
                std::abort();
            }
            break;
        }
        case 3: {
            tagSOCKS5AUTHSTRUCT creds{"alice", "secret", 5, 6};
            int r = s.Socks5DoAuthentication(&creds);
            if (r < 0 || r > 3) {
                std::abort();
            }
            break;
        }
        default:
            if (s.PostBind(op % 6 == 4 ? PROXY_TYPE_SOCKS5 : PROXY_TYPE_SOCKS4) > 1) {
                std::abort();
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    if (size > 1 &&
        send(fds[1], data + 1, size - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(size - 1)) {
        std::abort();
    }
    shutdown(fds[1], SHUT_WR);
    winSocketEx s;
    s.socketHandle = static_cast<unsigned>(fds[0]);
    Run(s, data[0]);
    close(fds[0]);
    close(fds[1]);
    return 0;
}
