// The socket classes on POSIX sockets: connect, listen, accept, send every byte, receive,
// with errors kept per socket and a descriptor never reused after it is given up.
#include "vexo/net/winsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "resolve.h"

namespace {

// Runs IPv4 TCP over one descriptor per object: Create or Accept supplies it, Connect or Listen
// puts it to use, and Close gives it up. The descriptor is kept as an unsigned in socketHandle,
// and handleOpen_ alone says whether the object still holds it. The Send and Receive overloads
// that take a handle use that number without asking handleOpen_. Bad arguments return WSOCK_BADARG
// and leave the stored error alone, while most failed system calls record a text and code through
// set_LastError.
int Fd(unsigned handle) {
    return static_cast<int>(handle);
}

// Frames are small and a game waits on each one: Nagle's algorithm with delayed
// acknowledgements would stall back-to-back frames.
void DisableNagle(int fd) {
    int on = 1;
    // The result is not checked: a socket that refuses the option still works, only with more
    // delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The kernel may take only part of the data, so it loops until all is handed over. After a
// failure, part of it may already have gone out, so the same data cannot simply be sent again on
// that connection.
int SendAll(int fd, const char* data, int length) {
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the process by default.
        const ssize_t n = send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        sent += static_cast<int>(n);
    }
    return 0;
}

}  // namespace

// Takes the first IPv4 address the resolver returns. On failure out is left as it was.
bool vexo::ResolveIPv4(const char* host, in_addr* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
        return false;
    }
    *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    // The address was copied above, since the list and all it points to is released here.
    freeaddrinfo(list);
    return true;
}

// Zero is a valid descriptor number, so socketHandle cannot show by itself that nothing is open;
// handleOpen_ does.
winSocket::winSocket() : handleOpen_(false) {
    std::memset(localEndpoint, 0, sizeof localEndpoint);
    std::memset(&address, 0, sizeof address);
    std::memset(&peerAddress, 0, sizeof peerAddress);
    version = 0x0202;
    std::memset(lastErrorText, 0, sizeof lastErrorText);
    lastErrorCode = 0;
    socketHandle = 0;
}

// Does not call Close, so whoever owns the object must do that while the handle is still known.
winSocket::~winSocket() = default;

// A text longer than the buffer is cut and stays terminated.
void winSocket::set_LastError(const char* text, int code) {
    std::memset(lastErrorText, 0, sizeof lastErrorText);
    std::snprintf(lastErrorText, sizeof lastErrorText, "%s", text);
    lastErrorCode = code;
}

// Writes nothing when no error is stored, so the caller should preset both outputs. The text
// buffer must be as large as lastErrorText to hold any message.
void winSocket::get_LastError(char* text, int* code) {
    if (lastErrorText[0] == '\0' || text == nullptr || code == nullptr) {
        return;
    }
    std::memcpy(text, lastErrorText, std::strlen(lastErrorText) + 1);
    *code = lastErrorCode;
}

// If the kernel gives no address, the earlier text stays.
void winSocket::UpdateLocalEndpoint() {
    sockaddr_in own{};
    socklen_t len = sizeof own;
    if (getsockname(Fd(socketHandle), reinterpret_cast<sockaddr*>(&own), &len) != 0) {
        return;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &own.sin_addr, ip, sizeof ip);
    std::memset(localEndpoint, 0, sizeof localEndpoint);
    std::snprintf(localEndpoint, sizeof localEndpoint, "%s:%d", ip, ntohs(own.sin_port));
}

int winSocket::Create() {
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs that this process starts.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        set_LastError("socket() failed", errno);
        return WSOCK_FAILED;
    }
    socketHandle = static_cast<unsigned>(fd);
    handleOpen_ = true;
    return WSOCK_SUCCESS;
}

int winSocket::Close() {
    // A descriptor number is reused at once by the next socket the process opens: closing
    // one this object does not hold would close somebody else's connection.
    if (!handleOpen_) {
        set_LastError("closesocket() failed", EBADF);
        return WSOCK_FAILED;
    }
    // Cleared before the close and whatever its result: Linux releases the number even when close
    // reports an error, so a second try could hit another connection.
    handleOpen_ = false;
    if (close(Fd(socketHandle)) != 0) {
        set_LastError("closesocket() failed", errno);
        return WSOCK_FAILED;
    }
    std::memset(&address, 0, sizeof address);
    std::memset(&peerAddress, 0, sizeof peerAddress);
    return WSOCK_SUCCESS;
}

// Ends both directions but keeps the descriptor, so a thread blocked in a receive wakes up while
// the number stays reserved. Close is still needed.
int winSocket::Shutdown() {
    if (!handleOpen_ || shutdown(Fd(socketHandle), SHUT_RDWR) != 0) {
        return WSOCK_FAILED;
    }
    return WSOCK_SUCCESS;
}

// Starts the connect without blocking, lets FinishConnect wait for its outcome, then restores the
// flags. The target is stored in address even when the connect fails.
int winSocket::Connect(const char* host, unsigned port) {
    if (host == nullptr || host[0] == '\0' || port == 0) {
        return WSOCK_BADARG;
    }
    in_addr target{};
    if (!vexo::ResolveIPv4(host, &target)) {
        target.s_addr = inet_addr(host);  // INADDR_NONE makes connect fail below
    }
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr = target;
    if (!handleOpen_) {
        set_LastError("connect() failed", EBADF);
        return WSOCK_FAILED;
    }
    const int fd = Fd(socketHandle);
    // Non-blocking for the connect alone, so that poll bounds the wait; the caller's mode
    // comes back whatever happens.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        set_LastError("connect() failed", errno);
        return WSOCK_FAILED;
    }
    int failure = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS is the normal start of a non-blocking connect, and after EINTR the attempt
        // also goes on in the background; both are waited for. Other errors are final.
        failure = errno == EINPROGRESS || errno == EINTR ? FinishConnect(fd) : errno;
    }
    // The outcome is already held in failure, so this call cannot overwrite it through errno.
    fcntl(fd, F_SETFL, flags);
    if (failure != 0) {
        set_LastError("connect() failed", failure);
        return WSOCK_FAILED;
    }
    DisableNagle(fd);
    UpdateLocalEndpoint();
    return WSOCK_SUCCESS;
}

// Returns 0 or an errno value and records nothing; Connect does the recording.
int winSocket::FinishConnect(int fd) const {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so a wait interrupted by signals does not start its time over.
    const auto deadline = Clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
    for (;;) {
        // A timeout of 0 leaves this at -1, which makes poll wait without limit.
        int wait = -1;
        if (connectTimeoutMs_ > 0) {
            // Rounds up: 0.4 ms left becomes a wait of 1 ms, where cutting it to 0 would report a
            // timeout before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(left.count() > 0 ? left.count() : 0);
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return errno;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        // The socket becomes writable when a connect fails as well as when it succeeds; SO_ERROR
        // tells the two apart, with 0 for success.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
            return errno;
        }
        return error;
    }
}

// Takes effect at the next Connect; 0 means no limit.
int winSocket::set_ConnectTimeout(int milliseconds) {
    if (milliseconds < 0) {
        return WSOCK_BADARG;
    }
    connectTimeoutMs_ = milliseconds;
    return WSOCK_SUCCESS;
}

// Stores the port in address, where get_LocalPort reads it later. Port 0, which would let the
// kernel choose, is refused.
int winSocket::Bind(const char* addressText, unsigned port) {
    if (addressText == nullptr || addressText[0] == '\0' || port == 0) {
        return WSOCK_BADARG;
    }
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!handleOpen_) {
        set_LastError("bind() failed", EBADF);
        return WSOCK_FAILED;
    }
    // A restarted server may take its port while old connections linger in TIME_WAIT;
    // a port another socket listens on stays refused.
    int on = 1;
    setsockopt(Fd(socketHandle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(Fd(socketHandle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        set_LastError("bind() failed", errno);
        return WSOCK_FAILED;
    }
    return WSOCK_SUCCESS;
}

// Needs a descriptor from Create, since Bind fails without one. A failure of Bind is passed on
// unchanged, with the error it recorded.
int winSocket::Listen(unsigned port, int backlog) {
    if (backlog == 0) {
        return WSOCK_BADARG;
    }
    const int bound = Bind("127.0.0.1", port);
    if (bound != WSOCK_SUCCESS) {
        return bound;
    }
    if (listen(Fd(socketHandle), backlog) != 0) {
        set_LastError("listen() failed", errno);
        return WSOCK_FAILED;
    }
    // Needed here because Bind does not refresh the endpoint text.
    UpdateLocalEndpoint();
    return WSOCK_SUCCESS;
}

// The handle belongs to the listening socket; this object takes over the new connection and leaves
// the listener alone.
int winSocket::Accept(unsigned listenSocket) {
    // Filled in a local first, so a failed accept leaves peerAddress unchanged.
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd;
    // A signal that arrives during the wait is no failure, so the call is repeated.
    do {
        fd = accept4(Fd(listenSocket), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        set_LastError("accept() failed", errno);
        return WSOCK_FAILED;
    }
    socketHandle = static_cast<unsigned>(fd);
    handleOpen_ = true;
    peerAddress = peer;
    DisableNagle(fd);
    UpdateLocalEndpoint();
    return WSOCK_SUCCESS;
}

// Not supported here: it refuses all arguments and does nothing.
int winSocket::asyncSelect(intptr_t, unsigned, long) {
    return WSOCK_BADARG;
}

int winSocket::Send(const char* data, int length) {
    // Tests the handle only for usable arguments, so a null pointer or an empty length is still
    // answered with WSOCK_BADARG by the overload below, even on a closed socket.
    if (data != nullptr && length > 0 && !handleOpen_) {
        // The number may already belong to another connection of this process.
        set_LastError("send() failed", EBADF);
        return WSOCK_FAILED;
    }
    return Send(socketHandle, data, length);
}

// Sends everything or fails. With a send timeout set, a full buffer that does not drain in time
// also counts as a failure.
int winSocket::Send(unsigned handle, const char* data, int length) {
    if (data == nullptr || length <= 0) {
        return WSOCK_BADARG;
    }
    if (SendAll(Fd(handle), data, length) != 0) {
        set_LastError("send() failed", errno);
        return WSOCK_FAILED;
    }
    return WSOCK_SUCCESS;
}

// Hands over what the kernel takes right now and returns that count: of 1000 bytes it may take
// 600, and the caller keeps the other 400 for later. A result of 0 means the buffer is full, not
// that the connection ended.
int winSocket::SendSome(const char* data, int length) {
    if (data == nullptr || length <= 0) {
        return WSOCK_BADARG;
    }
    if (!handleOpen_) {
        set_LastError("send() failed", EBADF);
        return -1;
    }
    for (;;) {
        const ssize_t n =
            send(Fd(socketHandle), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        set_LastError("send() failed", errno);
        return -1;
    }
}

// Blocks until the buffer is completely filled. The result is the size of the last piece, not the
// total: 100 bytes arriving as 60 and then 40 return 40. A size of 0 returns 0 at once.
int winSocket::Receive(char* buffer, int size) {
    if (buffer == nullptr || size < 0) {
        return WSOCK_BADARG;
    }
    if (size > 0 && !handleOpen_) {
        return WSOCK_FAILED;
    }
    int filled = 0;
    int last = 0;
    while (filled < size) {
        const ssize_t n =
            recv(Fd(socketHandle), buffer + filled, static_cast<size_t>(size - filled), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The peer closing early, an error and an expired timeout all end here. Part of the buffer
        // may be filled, and no error text is recorded.
        if (n <= 0) {
            return WSOCK_FAILED;
        }
        filled += static_cast<int>(n);
        last = static_cast<int>(n);
    }
    return last;
}

// Makes one read and returns what came, which may be less than size. For a size above 0, a result
// of 0 means the peer has closed its side.
int winSocket::Receive(unsigned handle, char* buffer, int size) {
    if (buffer == nullptr || size < 0) {
        return WSOCK_BADARG;
    }
    ssize_t n;
    do {
        n = recv(Fd(handle), buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        set_LastError("recv() failed", errno);
        return WSOCK_FAILED;
    }
    return static_cast<int>(n);
}

namespace {
// Splits the time into whole seconds and microseconds: 1500 becomes 1 s and 500000 µs. Zero turns
// the timeout off.
int SetTimeout(int fd, int option, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}
}  // namespace

// Shared by the send and receive timeouts, which differ only in the option they pass.
int winSocket::SetTimeoutOption(int option, int milliseconds) {
    if (milliseconds < 0) {
        return WSOCK_BADARG;
    }
    if (!handleOpen_) {
        set_LastError("setsockopt() failed.", EBADF);
        return WSOCK_FAILED;
    }
    if (SetTimeout(Fd(socketHandle), option, milliseconds) != 0) {
        set_LastError("setsockopt() failed.", errno);
        return WSOCK_FAILED;
    }
    return WSOCK_SUCCESS;
}

int winSocket::set_SendTimeout(int milliseconds) {
    return SetTimeoutOption(SO_SNDTIMEO, milliseconds);
}

int winSocket::set_RecvTimeout(int milliseconds) {
    return SetTimeoutOption(SO_RCVTIMEO, milliseconds);
}

// Refreshes peerAddress from the kernel for the three getters below. When recordFailure is false,
// the stored error stays as it was.
bool winSocket::QueryPeer(bool recordFailure) {
    socklen_t len = sizeof peerAddress;
    const bool found =
        handleOpen_ &&
        getpeername(Fd(socketHandle), reinterpret_cast<sockaddr*>(&peerAddress), &len) == 0;
    if (!found && recordFailure) {
        // errno says nothing about this call when the handle was not open, as getpeername was then
        // skipped; EBADF stands in for it.
        set_LastError("getpeername() failed", handleOpen_ ? errno : EBADF);
    }
    return found;
}

int winSocket::get_RemoteIP(char* out) {
    if (out == nullptr) {
        return WSOCK_BADARG;
    }
    if (!QueryPeer(true)) {
        return WSOCK_FAILED;
    }
    longToDottedQuad(peerAddress.sin_addr.s_addr, out);
    return WSOCK_SUCCESS;
}

int winSocket::get_RemotePort(int* out) {
    if (out == nullptr) {
        return WSOCK_BADARG;
    }
    if (!QueryPeer(true)) {
        return WSOCK_FAILED;
    }
    *out = ntohs(peerAddress.sin_port);
    return WSOCK_SUCCESS;
}

namespace {
// Copies the name whole or not at all: "host" needs 5 bytes, so a size of 4 is refused and out
// stays untouched.
int CopyName(const char* name, char* out, int size) {
    const size_t need = std::strlen(name) + 1;
    // A negative size must be caught before the cast, which would turn it into a huge number and
    // let the copy run.
    if (size < 0 || need > static_cast<size_t>(size)) {
        return WSOCK_BADARG;
    }
    std::memcpy(out, name, need);
    return WSOCK_SUCCESS;
}
}  // namespace

// Asks the resolver and may block on it. Failures here record no error text.
int winSocket::get_RemoteHost(char* out, int size) {
    if (out == nullptr) {
        return WSOCK_BADARG;
    }
    if (!QueryPeer(false)) {
        return WSOCK_FAILED;
    }
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the lookup fail when the address has no name, instead of returning the
    // number as text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peerAddress), sizeof peerAddress, name,
                    sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        return WSOCK_FAILED;
    }
    return CopyName(name, out, size);
}

// Prefers the resolver's canonical name and falls back to the plain host name if none is given. A
// name that does not fit leaves a zeroed buffer and WSOCK_BADARG.
int winSocket::get_LocalHost(char* out, int size) {
    if (out == nullptr) {
        return WSOCK_BADARG;
    }
    char host[512] = {};
    // One byte is held back, so the zeroed array stays terminated even when the name is cut.
    if (gethostname(host, sizeof host - 1) != 0) {
        return WSOCK_FAILED;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
        return WSOCK_FAILED;
    }
    if (size > 0) {
        std::memset(out, 0, static_cast<size_t>(size));
    }
    const int rc = CopyName(list->ai_canonname != nullptr ? list->ai_canonname : host, out, size);
    // Released only after the copy, because the canonical name lives inside the list.
    freeaddrinfo(list);
    return rc;
}

// Gives the first address that the machine's own name resolves to. When the name does not resolve,
// the call still succeeds with an empty text, so callers must look at the text too. The buffer
// needs 16 bytes.
int winSocket::get_LocalIP(char* out) {
    if (out == nullptr) {
        return WSOCK_BADARG;
    }
    char host[128] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return WSOCK_SUCCESS;
    }
    out[0] = '\0';
    in_addr first{};
    if (!vexo::ResolveIPv4(host, &first)) {
        return WSOCK_SUCCESS;
    }
    // The address is in network order, so its bytes in memory are already the four parts from left
    // to right on any machine.
    const auto* b = reinterpret_cast<const unsigned char*>(&first.s_addr);
    std::snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return WSOCK_SUCCESS;
}

// Reads the port last stored in address without asking the kernel. It is 0 before any Bind or
// Connect and after a successful Close.
int winSocket::get_LocalPort(int* out) {
    if (out == nullptr) {
        return WSOCK_BADARG;
    }
    *out = ntohs(address.sin_port);
    return WSOCK_SUCCESS;
}

// The value must be in network order, as s_addr holds it: on a little-endian machine 0x0100007F
// gives 127.0.0.1. The buffer needs 16 bytes.
void winSocket::longToDottedQuad(unsigned long value, char* out) {
    // unsigned long can be 8 bytes wide; narrowing first makes the byte view cover just the
    // address on any platform.
    const auto a = static_cast<uint32_t>(value);
    const auto* b = reinterpret_cast<const unsigned char*>(&a);
    std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Turns the listener's answer around: its 0 becomes 1 and anything else becomes 0. Without a
// listener the result is 0.
int winSocketEx::OnReceive() {
    if (listener == nullptr) {
        return 0;
    }
    return listener->OnReceive(this) == 0 ? 1 : 0;
}

// Returns 1 with or without a listener; whatever the listener answers has no effect on it.
int winSocketEx::OnAccept() {
    if (listener != nullptr) {
        listener->OnAccept(this);
    }
    return 1;
}
