// Helpers of the network tests and benchmarks: connected socket pairs, thread counts,
// one-handler dispatch tables, and an endpoint that records what it handles. Ports, raw
// peers, frames and waits are the shared ones of tests/support (ports.h, frames.h, wait.h).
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

#include "support/frames.h"
#include "support/ports.h"
#include "vexo/net/event_socket.h"

namespace nettest {

// A listening wrapper, a client of type Client connected to it, and the accepted end.
template <class Client>
struct LoopbackPair {
    winSocket server, accepted;
    Client client;
    unsigned port = 0;
    bool Open() {
        port = vexo::testing::ListenOnFreePort(server, 100);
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

    // Waits until everything queued on the handling thread before this call has been
    // handled, so that a test can tell that nothing more comes: a fence message (type 9)
    // from a connection of its own, then that connection's end, both taken out of the
    // record again. Precondition: started as a server on `port`.
    bool Fence(unsigned port, int timeoutMs = 5000) VEXO_EXCLUDES(mutex) {
        size_t seenBefore, downsBefore;
        {
            CLockGuard lock(mutex);
            seenBefore = seen.size();
            downsBefore = downs.size();
        }
        {
            vexo::testing::RawClient fence;
            if (!fence.Open(port) || !fence.Put(vexo::testing::Frame(9, {0})) ||
                !WaitSeen(seenBefore + 1, timeoutMs)) {
                return false;
            }
        }
        if (!WaitDowns(downsBefore + 1, timeoutMs))
            return false;
        CLockGuard lock(mutex);
        winSocketEx* fenceSocket = nullptr;
        for (size_t i = seen.size(); i-- > seenBefore;) {
            if (seen[i].type == 9) {
                fenceSocket = seen[i].sender;
                seen.erase(seen.begin() + long(i));
                break;
            }
        }
        for (size_t i = downs.size(); i-- > downsBefore;) {
            if (downs[i] == fenceSocket) {
                downs.erase(downs.begin() + long(i));
                downAfter.erase(downAfter.begin() + long(i));
                break;
            }
        }
        return fenceSocket != nullptr;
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
