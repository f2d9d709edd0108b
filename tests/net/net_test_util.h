// Helpers shared by the network tests and benchmarks: free and refusing loopback ports,
// connected socket pairs, frames built by hand from the documented layout, one-handler
// dispatch tables, and an endpoint that records what it handles.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexo/net/event_socket.h"

namespace nettest {

// A port the kernel has just handed out as free.
inline unsigned FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Starts ep as a server on some free port; returns the port, or 0.
inline unsigned StartOnFreePort(CEventSocket& ep) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const unsigned port = FreePort();
        if (ep.StartServer(static_cast<int>(port)) == 1) {
            return port;
        }
    }
    return 0;
}

// A loopback port that refuses connections: a socket is bound to it and never listens,
// so no other test or process can start listening there while a test counts on the
// refusal (a port that was merely free a moment ago may be taken by then).
struct RefusingPort {
    int fd = -1;
    unsigned port = 0;
    RefusingPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
    }
    ~RefusingPort() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
};

// A listening wrapper, a client of type Client connected to it, and the accepted end.
template <class Client>
struct LoopbackPair {
    winSocket server, accepted;
    Client client;
    unsigned port = 0;
    bool Open() {
        for (int i = 0; i < 20 && port == 0; ++i) {
            const unsigned p = FreePort();
            if (server.Create() == WSOCK_SUCCESS && server.Listen(p, 100) == WSOCK_SUCCESS) {
                port = p;
            } else {
                server.Close();
            }
        }
        return port != 0 && client.Create() == WSOCK_SUCCESS &&
               client.Connect("127.0.0.1", port) == WSOCK_SUCCESS &&
               accepted.Accept(server.socketHandle) == WSOCK_SUCCESS;
    }
    ~LoopbackPair() {
        accepted.Close();
        client.Close();
        server.Close();
    }
};

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A frame laid out independently of CMsg: header, payload, zero fill, terminator.
inline std::vector<unsigned char> Frame(unsigned type, const std::vector<unsigned char>& payload,
                                        unsigned sequence = 7, const char* sender = "1.2.3.4:5") {
    std::vector<unsigned char> f(36 + payload.size());
    std::strncpy(reinterpret_cast<char*>(f.data()), sender, 21);
    const uint32_t fields[3] = {type, static_cast<uint32_t>(payload.size()), sequence};
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) {
            f[24 + 4 * i + b] = static_cast<unsigned char>(fields[i] >> (8 * b));
        }
    }
    std::copy(payload.begin(), payload.end(), f.begin() + 36);
    f.resize((f.size() + 55) / 56 * 56, 0);
    f.insert(f.end(), MSG_TOKEN, MSG_TOKEN + 56);
    return f;
}

inline std::vector<unsigned char> Bytes(size_t n, unsigned seed = 1) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<unsigned char>((i * 131 + seed * 17 + 3) & 0xFF);
    }
    return v;
}

// A plain client connection to the loopback port.
struct RawClient {
    winSocket s;
    bool Open(unsigned port) {
        return s.Create() == WSOCK_SUCCESS && s.Connect("127.0.0.1", port) == WSOCK_SUCCESS;
    }
    bool Put(const std::vector<unsigned char>& bytes) {
        return s.Send(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(bytes.size())) == WSOCK_SUCCESS;
    }
    ~RawClient() { s.Close(); }
};

// Threads of this process. A sanitizer may start a helper thread with the first thread
// the process creates: ThreadBaseline creates (and joins) one before counting.
inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                ++n;
            }
        }
        closedir(d);
    }
    return n;
}

inline int ThreadBaseline() {
    std::thread([] {}).join();
    return ThreadCount();
}

// A dispatch table whose default row sends messages of one type to one handler.
template <SOCKET_MSG_HANDLER handler, unsigned type = 1>
const STATE_MACHINE_T* OneHandlerTable() {
    static const STATE_MACHINE_ENTRY_T entries[] = {{type, handler}, {0, nullptr}};
    static const STATE_MACHINE_T table[] = {{STATE_MACHINE_DEFAULT_STATE, entries}, {0, nullptr}};
    return table;
}

// What a Recorder handled.
struct Seen {
    unsigned type;
    std::vector<unsigned char> payload;
    winSocketEx* sender;
    std::string senderText;
    std::chrono::steady_clock::time_point at;
};

// An endpoint whose table takes types 1 to 9 and records every message and every
// broken connection.
class Recorder : public CEventSocket {
  public:
    Recorder() { SetHandleInterval(0); }
    ~Recorder() override { Stop(); }

    const STATE_MACHINE_T* GetStateMachineTable() override {
        static const STATE_MACHINE_ENTRY_T entries[] = {
            {1, &Record}, {2, &Record}, {3, &Record}, {4, &Record}, {5, &Record},
            {6, &Record}, {7, &Record}, {8, &Record}, {9, &Record}, {0, nullptr}};
        static const STATE_MACHINE_T table[] = {{STATE_MACHINE_DEFAULT_STATE, entries},
                                                {0, nullptr}};
        return table;
    }

    void HandleClientDown(winSocketEx* socket) override {
        CLockGuard lock(mutex);
        downs.push_back(socket);
        // Every message of this connection has been handled by now.
        downAfter.push_back(seen.size());
        changed.notify_all();
    }

    static int Record(CSocketStateMachine* machine, winSocketEx* socket, CMsg* msg) {
        auto* self = static_cast<Recorder*>(machine);
        unsigned char* data = nullptr;
        const int n = msg->GetMessageData(data);
        Seen s{msg->GetMessageType(), std::vector<unsigned char>(data, data + n), socket,
               std::string(msg->header.sender, strnlen(msg->header.sender, 21)),
               std::chrono::steady_clock::now()};
        {
            CLockGuard lock(self->mutex);
            self->seen.push_back(std::move(s));
            self->changed.notify_all();
        }
        // Outside the lock: a handler that blocks must not also block the test's waits.
        if (self->onMessage) {
            self->onMessage(socket, msg);
        }
        return 1;
    }

    bool WaitSeen(size_t n, int timeoutMs = 5000) VEXO_EXCLUDES(mutex) {
        CLockGuard lock(mutex);
        return CCondWait(changed, mutex, std::chrono::milliseconds(timeoutMs),
                         [&]() VEXO_REQUIRES(mutex) { return seen.size() >= n; });
    }
    bool WaitDowns(size_t n, int timeoutMs = 5000) VEXO_EXCLUDES(mutex) {
        CLockGuard lock(mutex);
        return CCondWait(changed, mutex, std::chrono::milliseconds(timeoutMs),
                         [&]() VEXO_REQUIRES(mutex) { return downs.size() >= n; });
    }

    CMutex mutex;  // handling thread vs. test thread
    std::condition_variable changed;
    std::vector<Seen> seen VEXO_GUARDED_BY(mutex);
    std::vector<winSocketEx*> downs VEXO_GUARDED_BY(mutex);
    std::vector<size_t> downAfter VEXO_GUARDED_BY(mutex);
    // Runs on the handling thread after each recorded message, without the lock (set
    // before starting).
    std::function<void(winSocketEx*, CMsg*)> onMessage;
};

}  // namespace nettest
