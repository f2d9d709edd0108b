// Feeds arbitrary proxy answers to the SOCKS client's readers over a loopback
// connection. The first byte picks the reader; the rest is what the "proxy" sends before
// it hangs up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vexo/net/winsocket.h"

namespace {

// Plays both ends of a loopback connection in one thread: a plain socket acts as the proxy and the
// accepted winSocketEx as the client. The whole answer is sent and the sending side shut before
// Run starts a reader, so nothing has to be scheduled between the two ends. Run aborts on a result
// outside the range it expects of a reader, or on reply text without a terminator.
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
            // methods[0] stays zero from the initialiser, so the offer is no authentication (0)
            // and user name with password (2).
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

// A loopback listener kept for the whole run; its address in *where.
int Listener(sockaddr_in* where) {
    static sockaddr_in address{};
    static int fd = [] {
        int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        // sin_port is still zero here, so bind picks a free port and getsockname reads it back for
        // connect.
        if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(l, 4) != 0 || getsockname(l, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
            std::abort();
        }
        return l;
    }();
    *where = address;
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    sockaddr_in where;
    const int listener = Listener(&where);
    const int proxy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // connect returns once the connection is in the listener's backlog, so it may come before
    // Accept on the same thread.
    if (proxy < 0 || connect(proxy, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        std::abort();
    }
    winSocketEx s;
    if (s.Accept(static_cast<unsigned>(listener)) != WSOCK_SUCCESS) {
        std::abort();
    }
    if (size > 1 &&
        send(proxy, data + 1, size - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(size - 1)) {
        std::abort();
    }
    // The reader meets end of stream after the last byte instead of waiting for more, while the
    // client can still send its requests the other way.
    shutdown(proxy, SHUT_WR);
    Run(s, data[0]);
    // A reset instead of an orderly close: a long run leaves no TIME_WAIT behind.
    linger reset{1, 0};
    setsockopt(proxy, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(proxy);
    s.Close();
    return 0;
}
