// The read workers of a server endpoint. Each worker owns an epoll set with its share of
// the connections (given out in turn by the listening thread) and reads them without
// blocking: what arrived is cut into 56-byte chunks and reassembled by the connection's
// CMsgAssembler, and every complete message is queued on the connection. A connection at
// its queue bound is not read on: the rest of what was read, and the message that found
// no room, wait on the connection until the handling thread has taken half its entries
// and puts the connection on the worker's resume list. When a connection breaks, its
// worker stops watching it and queues its clean-up behind its messages; after that the
// worker does not touch it again (the handling thread deletes it).
//
// With a handling interval of 0 the workers also send: at the end of a handling turn
// every connection written to goes on its worker's send list (and so does one whose
// coalesced frames are due), and the worker sends its output with no lock held around
// the system calls. While a worker sends a connection (`sending`, under the
// connection's output lock) nobody else sends on it, and its clean-up waits until the
// worker is done; what the handler adds meanwhile goes out behind it, so each
// connection's bytes keep their order.
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>

#include "net/event_socket_connection.h"

using vexo::net::detail::DeleteMessage;
using vexo::net::detail::NowMs;

namespace {

// Events one worker takes from epoll at once.
constexpr int kWorkerEvents = 256;
// How long a worker pauses before it tries again to queue a clean-up (out of memory) or
// to wait on epoll after a failure.
constexpr auto kRetryPause = std::chrono::milliseconds(10);
// A send buffer larger than this is given back once it is empty.
constexpr size_t kKeptFlightCapacity = 64u << 10;

void CloseDescriptor(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

unsigned CEventSocket::GetReadWorkers() const {
    unsigned n = readWorkers.load();
    if (n == 0) {
        n = std::max(1u, std::thread::hardware_concurrency());
    }
    return std::min(n, EVENT_SOCKET_MAX_READ_WORKERS);
}

bool CEventSocket::StartWorkers() {
    const unsigned count = GetReadWorkers();
    {
        CLockGuard guard(queueLock);
        try {
            resumeOf.assign(count, nullptr);
            workers.reserve(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    {
        CLockGuard guard(sendLock);
        try {
            sendOf.assign(count, {});
            toWake.reserve(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        auto* w = new (std::nothrow) Worker();
        if (w == nullptr) {
            return false;
        }
        workers.push_back(w);  // reserved: does not throw
        w->index = i;
        w->epollFd = epoll_create1(EPOLL_CLOEXEC);
        w->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;  // the wake-up, not a connection
        if (w->epollFd < 0 || w->wakeFd < 0 ||
            epoll_ctl(w->epollFd, EPOLL_CTL_ADD, w->wakeFd, &wake) != 0) {
            return false;
        }
        try {
            w->buffer.resize(EVENT_SOCKET_READ_SIZE);
            w->thread = std::thread([this, w] { WorkerLoop(w); });
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

void CEventSocket::StopWorkers() {
    for (Worker* w : workers) {
        w->quit.store(true);
        if (w->wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(w->wakeFd, &one, sizeof one);
        }
    }
    for (Worker* w : workers) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
        CloseDescriptor(w->epollFd);
        CloseDescriptor(w->wakeFd);
        delete w;
    }
    workers.clear();
}

void CEventSocket::WorkerLoop(Worker* w) {
    pthread_setname_np(pthread_self(), "vexo-net-io");  // for profilers and debuggers
    epoll_event events[kWorkerEvents];
    while (!w->quit.load() && !stopping.load()) {
        // Announced before the last look at `listed`: a poster sets `listed`, then looks
        // at `asleep` (Wake); one of the two sees the other's store, so no work is left
        // waiting, and a busy worker costs its posters no system call.
        w->asleep.store(true);
        const bool listed = w->listed.load();
        const int n = epoll_wait(w->epollFd, events, kWorkerEvents, listed ? 0 : -1);
        w->asleep.store(false);
        if (n < 0) {
            if (errno != EINTR) {
                std::this_thread::sleep_for(kRetryPause);
            }
            continue;
        }
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            auto* c = static_cast<Connection*>(events[i].data.ptr);
            if (c == nullptr) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = read(w->wakeFd, &count, sizeof count);
                woken = true;
            } else if (c->held == nullptr) {
                // A full connection goes on from its resume list. A hang-up is read until
                // the end: no later edge would report it.
                const bool ended = (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
                ReadReady(w, c, ended);
            }
        }
        // Cleared before the lists are taken: work listed later sets it again.
        woken = w->listed.exchange(false) || woken;
        // After the events: a connection ended above is never resumed, and none of the
        // events taken can name one that a resume below ends.
        while (woken && !stopping.load()) {
            Connection* c;
            {
                CLockGuard guard(queueLock);
                c = resumeOf[w->index];
                if (c == nullptr) {
                    break;
                }
                resumeOf[w->index] = c->nextResume;
                c->nextResume = nullptr;
            }
            ReadReady(w, c, true);  // its edge was taken before: read until the kernel is dry
        }
        if (woken) {
            SendListed(w);
        }
    }
}

void CEventSocket::Wake(size_t worker) {
    Worker* w = workers[worker];
    w->listed.store(true);
    if (w->asleep.load()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(w->wakeFd, &one, sizeof one);
    }
}

void CEventSocket::SendListed(Worker* w) {
    {
        CLockGuard guard(sendLock);
        std::vector<Connection*>& listed = sendOf[w->index];
        w->sending.swap(listed);  // the list keeps the other's capacity
        size_t kept = 0;
        for (Connection* c : w->sending) {
            c->sendListed = false;
            CLockGuard out(c->outLock);
            if (!c->dead && !c->sending) {
                c->sending = true;  // from here on the clean-up waits for this worker
                w->sending[kept++] = c;
            }
        }
        w->sending.resize(kept);
    }
    for (Connection* c : w->sending) {
        SendOutside(c);
    }
    w->sending.clear();
}

void CEventSocket::SendOutside(Connection* c) {
    // This worker lets go of c under the hold that finds nothing more waiting (so what
    // is appended afterwards is sent by whoever appends it), or once a rest left for the
    // peer is on the retry list (so the clean-up, which waits for it, finds it there).
    auto letGo = [this, c]() VEXO_REQUIRES(c->outLock) {
        c->sending = false;
        if (c->flight.capacity() > kKeptFlightCapacity || c->dead) {
            std::vector<unsigned char>().swap(c->flight);
        }
        if (c->sendWaited) {
            sendDone.notify_all();
        }
    };
    for (;;) {
        size_t total;
        {
            CLockGuard out(c->outLock);
            if (!c->Waits()) {
                letGo();
                return;
            }
            // What waits becomes the flight; the handler appends to the emptied buffer.
            c->flight.swap(c->out);
            c->flightAt = c->outAt;
            c->inFlight = total = c->flight.size() - c->flightAt;
            c->out.clear();
            c->outAt = 0;
        }
        const size_t sent = c->SendFlight(total);
        CLockGuard out(c->outLock);
        if (c->KeepRest(sent, total)) {
            break;  // a rest waits for the peer
        }
        // All out (or given up): what was added meanwhile goes next.
    }
    {
        CLockGuard guard(sendLock);
        ListStalled(c);
    }
    CLockGuard out(c->outLock);
    letGo();
}

size_t CEventSocket::Connection::SendFlight(size_t total) {
    size_t sent = 0;
    while (sent < total) {
        const int n =
            socket->SendSome(reinterpret_cast<const char*>(flight.data() + flightAt + sent),
                             static_cast<int>(std::min<size_t>(total - sent, INT_MAX)));
        if (n < 0) {
            return SIZE_MAX;  // broken
        }
        if (n == 0) {
            break;  // the peer's window is full
        }
        sent += static_cast<size_t>(n);
    }
    return sent;
}

bool CEventSocket::Connection::KeepRest(size_t sent, size_t total) {
    inFlight = 0;
    bool left = false;
    if (sent == SIZE_MAX) {
        Drop();
    } else {
        if (sent > 0) {
            lastProgressMs = NowMs();
        }
        if (sent < total && !dead) {
            // The rest goes before what was added meanwhile, and waits for the retries.
            const auto from = flight.begin() + static_cast<std::ptrdiff_t>(flightAt + sent);
            try {
                out.insert(out.begin(), from, flight.end());
                left = true;
            } catch (const std::bad_alloc&) {
                Drop();
            }
        }
    }
    flight.clear();
    return left;
}

void CEventSocket::ReadReady(Worker* w, Connection* c, bool untilDry) {
    if (c->held != nullptr) {
        const Offered o = Offer(c, c->held);
        if (o == Offered::kNoRoom) {
            return;
        }
        if (o == Offered::kFailed) {
            ReadDown(w, c);
            return;
        }
        c->held = nullptr;
    }
    if (!c->unfed.empty()) {
        std::vector<unsigned char> rest;
        rest.swap(c->unfed);
        const int r = Feed(c, rest.data(), rest.size());
        if (r <= 0) {
            if (r < 0) {
                ReadDown(w, c);
            }
            return;
        }
    }
    const int fd = static_cast<int>(c->socket->socketHandle);
    for (;;) {
        const ssize_t n = recv(fd, w->buffer.data(), w->buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            const int r = Feed(c, w->buffer.data(), static_cast<size_t>(n));
            if (r < 0) {
                break;
            }
            if (r == 0) {
                return;  // full: the resume list brings it back
            }
            if (!untilDry && static_cast<size_t>(n) < w->buffer.size()) {
                // A short read of a stream socket has emptied it (epoll(7)): what comes
                // later raises a new edge, so the recv that would only say EAGAIN is saved.
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // all read; the next edge brings it back
        }
        break;  // closed by the peer, reset, or shut down here
    }
    ReadDown(w, c);
}

int CEventSocket::Feed(Connection* c, const unsigned char* data, size_t size) {
    // One chunk into the reassembly: 1 go on, 0 full (the message is held), -1 give up.
    auto put = [this, c](const unsigned char* chunk) {
        const int r = c->assembler.PutChunk(chunk);
        if (r == CMsgAssembler::kNeedMore) {
            return 1;
        }
        if (r != CMsgAssembler::kComplete) {
            return -1;  // too large or out of memory
        }
        CMsg* msg = c->assembler.TakeMessage();
        msg->SetMessageSender(c->socket);
        switch (Offer(c, msg)) {
            case Offered::kQueued:
                return 1;
            case Offered::kNoRoom:
                c->held = msg;
                return 0;
            case Offered::kFailed:
                break;
        }
        DeleteMessage(msg);
        return -1;
    };
    // Full: what was read and not yet fed waits on the connection.
    auto keep = [c, data, size](size_t from) {
        try {
            c->unfed.assign(data + from, data + size);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        return 0;
    };
    size_t at = 0;
    if (c->partialLen > 0) {
        const size_t take = std::min(size, MSG_CHUNK_SIZE - c->partialLen);
        std::memcpy(c->partial + c->partialLen, data, take);
        c->partialLen += take;
        at = take;
        if (c->partialLen < MSG_CHUNK_SIZE) {
            return 1;
        }
        c->partialLen = 0;
        const int r = put(c->partial);
        if (r <= 0) {
            return r < 0 ? -1 : keep(at);
        }
    }
    while (size - at >= MSG_CHUNK_SIZE) {
        const int r = put(data + at);
        at += MSG_CHUNK_SIZE;
        if (r <= 0) {
            return r < 0 ? -1 : keep(at);
        }
    }
    std::memcpy(c->partial, data + at, size - at);
    c->partialLen = size - at;
    return 1;
}

void CEventSocket::ReadDown(Worker* w, Connection* c) {
    epoll_ctl(w->epollFd, EPOLL_CTL_DEL, static_cast<int>(c->socket->socketHandle), nullptr);
    if (c->held != nullptr) {
        DeleteMessage(c->held);
        c->held = nullptr;
    }
    c->assembler.Reset();  // the partial message goes
    std::vector<unsigned char>().swap(c->unfed);
    c->partialLen = 0;
    // The clean-up follows every message this connection queued, so HandleClientDown
    // runs after they were handled. Out of memory it waits for room: without it the
    // connection's record and count would stay forever. Stop cleans up what is left.
    // The last touch of c: once it is queued the handling thread may delete c.
    while (!stopping.load() && !Push(c, QueueEntry{nullptr, c->socket})) {
        std::this_thread::sleep_for(kRetryPause);
    }
}
