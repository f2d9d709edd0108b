// The readers of an event socket. A server's read workers each own an epoll set with
// their share of the connections (given out in turn by the listening thread) and read
// them without blocking; the client's one connection has a blocking reader thread. What
// arrives passes through the connection's filter (when it has one), is cut into 56-byte
// chunks and reassembled, and every complete message goes to the handler queue. A
// connection at its queue bound is not read on: the rest of what was read, and the
// message that found no room, wait on the connection until the handler queue puts it on
// its worker's resume list. When a connection breaks, its worker stops watching it and
// queues its clean-up behind its messages; after that the worker does not touch it again
// (the handling thread deletes it). With a handling interval of 0 the workers also send
// the connections on their send lists (OutputScheduler::SendListed).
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
#include <string>
#include <system_error>

#include "net/cpu_budget.h"
#include "net/event_socket_state.h"

namespace vexo::net::detail {

namespace {

// Events one worker takes from epoll at once.
constexpr int kWorkerEvents = 256;
// How long a reader pauses before it tries again to queue a clean-up (out of memory) or
// to wait on epoll after a failure.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

void CloseDescriptor(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Queues c's clean-up behind its messages, so that HandleClientDown runs after they were
// handled. Out of memory it waits for room: without it the connection's record and count
// would stay forever. Stop cleans up what is left. The last touch of c: once it is queued
// the handling thread may delete c.
void QueueDown(HandlerQueue& queue, const std::atomic<bool>& stopping, Connection* c) {
    while (!stopping.load() && !queue.AddDown(c)) {
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace

int FeedPlain(HandlerQueue& queue, Connection* c, const unsigned char* data, size_t size,
              bool waitForRoom) {
    // One chunk into the reassembly: 1 go on, 0 full (the message is held), -1 give up.
    auto put = [&queue, c, waitForRoom](const unsigned char* chunk) {
        const int r = c->assembler.PutChunk(chunk);
        if (r == CMsgAssembler::kNeedMore) {
            return 1;
        }
        if (r != CMsgAssembler::kComplete) {
            return -1;  // too large or out of memory
        }
        CMsg* msg = c->assembler.TakeMessage();
        msg->SetMessageSender(c->socket);
        if (waitForRoom) {
            if (queue.AddWhenRoom(c, msg)) {
                return 1;
            }
            DeleteMessage(msg);
            return -1;
        }
        switch (queue.TryAdd(c, msg)) {
            case HandlerQueue::Added::kQueued:
                return 1;
            case HandlerQueue::Added::kNoRoom:
                c->held = msg;
                return 0;
            case HandlerQueue::Added::kFailed:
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

int FeedWire(HandlerQueue& queue, OutputScheduler& output, Connection* c, const unsigned char* data,
             size_t size, bool waitForRoom) {
    if (!c->filtered) {
        return FeedPlain(queue, c, data, size, waitForRoom);
    }
    std::string plain, toPeer;
    FilterResult r = FilterResult::kError;
    {
        CLockGuard out(c->outLock);
        try {
            r = c->filter->FromPeer(data, size, plain, toPeer);
            if (c->filter->Ready()) {
                c->handshakeDone.store(true);
            }
        } catch (...) {
            r = FilterResult::kError;  // out of memory, or a filter that threw
        }
        if (r == FilterResult::kError || c->dead) {
            return -1;  // dropped like a broken connection
        }
        if (!c->AppendWire(reinterpret_cast<const unsigned char*>(toPeer.data()), toPeer.size())) {
            return -1;
        }
        if (r == FilterResult::kClose) {
            c->closeAfterOutput = true;
        }
    }
    if (!toPeer.empty() || r == FilterResult::kClose) {
        output.SendNow(c);  // handshake bytes and answers go out at once
    }
    if (plain.empty()) {
        return 1;
    }
    return FeedPlain(queue, c, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                     waitForRoom);
}

bool StartFilter(Connection* c) {
    CLockGuard out(c->outLock);
    if (c->filter == nullptr) {
        return true;
    }
    std::string plain, toPeer;
    FilterResult r = FilterResult::kError;
    try {
        r = c->filter->FromPeer(nullptr, 0, plain, toPeer);
        if (c->filter->Ready()) {
            c->handshakeDone.store(true);
        }
    } catch (...) {
        r = FilterResult::kError;
    }
    return r == FilterResult::kOk && plain.empty() &&
           c->AppendWire(reinterpret_cast<const unsigned char*>(toPeer.data()), toPeer.size());
}

bool ReadWorkers::Start(unsigned count) {
    try {
        workers_.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!state_.queue.SetWorkers(this, count) || !state_.output.SetWorkers(this, count)) {
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        auto* w = new (std::nothrow) Worker();
        if (w == nullptr) {
            return false;
        }
        workers_.push_back(w);  // reserved: does not throw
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
            w->thread = std::thread([this, w] { Loop(w); });
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

void ReadWorkers::Stop() {
    for (Worker* w : workers_) {
        w->quit.store(true);
        if (w->wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(w->wakeFd, &one, sizeof one);
        }
    }
    for (Worker* w : workers_) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
        CloseDescriptor(w->epollFd);
        CloseDescriptor(w->wakeFd);
        delete w;
    }
    workers_.clear();
}

bool ReadWorkers::Watch(Connection* c) {
    // Edge-triggered: the worker reads until the kernel has nothing more (or the
    // connection is full, and then it goes on by itself once there is room).
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    watch.data.ptr = c;
    Worker* w = workers_[static_cast<size_t>(c->worker)];
    return epoll_ctl(w->epollFd, EPOLL_CTL_ADD, static_cast<int>(c->socket->socketHandle),
                     &watch) == 0;
}

void ReadWorkers::Wake(size_t worker) {
    Worker* w = workers_[worker];
    w->listed.store(true);
    if (w->asleep.load()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(w->wakeFd, &one, sizeof one);
    }
}

void ReadWorkers::Loop(Worker* w) {
    pthread_setname_np(pthread_self(), "vexo-net-io");  // for profilers and debuggers
    epoll_event events[kWorkerEvents];
    while (!w->quit.load() && !state_.stopping.load()) {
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
        while (woken && !state_.stopping.load()) {
            Connection* c = state_.queue.TakeResumed(w->index);
            if (c == nullptr) {
                break;
            }
            ReadReady(w, c, true);  // its edge was taken before: read until the kernel is dry
        }
        if (woken) {
            state_.output.SendListed(w->index);
        }
    }
}

void ReadWorkers::ReadReady(Worker* w, Connection* c, bool untilDry) {
    HandlerQueue& queue = state_.queue;
    if (c->held != nullptr) {
        const HandlerQueue::Added o = queue.TryAdd(c, c->held);
        if (o == HandlerQueue::Added::kNoRoom) {
            return;
        }
        if (o == HandlerQueue::Added::kFailed) {
            ReadDown(w, c);
            return;
        }
        c->held = nullptr;
    }
    if (!c->unfed.empty()) {
        std::vector<unsigned char> rest;
        rest.swap(c->unfed);
        const int r = FeedPlain(queue, c, rest.data(), rest.size(), /*waitForRoom=*/false);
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
            const int r = FeedWire(queue, state_.output, c, w->buffer.data(),
                                   static_cast<size_t>(n), /*waitForRoom=*/false);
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

void ReadWorkers::ReadDown(Worker* w, Connection* c) {
    epoll_ctl(w->epollFd, EPOLL_CTL_DEL, static_cast<int>(c->socket->socketHandle), nullptr);
    if (c->held != nullptr) {
        DeleteMessage(c->held);
        c->held = nullptr;
    }
    c->assembler.Reset();  // the partial message goes
    std::vector<unsigned char>().swap(c->unfed);
    c->partialLen = 0;
    QueueDown(state_.queue, state_.stopping, c);
}

}  // namespace vexo::net::detail

using vexo::net::detail::Connection;

unsigned CEventSocket::GetReadWorkers() const {
    unsigned n = state_ ? state_->settings.readWorkers.load() : 0;
    if (n == 0) {
        n = vexo::net::detail::UsableCpus();
    }
    return std::min(n, EVENT_SOCKET_MAX_READ_WORKERS);
}

// ---- the client's reader ----------------------------------------------------------

unsigned long CEventSocket::ScoketReadProc(void* socket) {
    auto* s = static_cast<winSocketEx*>(socket);
    if (s->listener != nullptr) {
        while (s->OnReceive() == 0) {
        }
    }
    // The socket is closed by the clean-up on the handling thread (or by Stop), once
    // nothing can send on it any more.
    return 0xFFFFFFFFul;
}

int CEventSocket::OnReceive(winSocketEx* socket) {
    auto* c = static_cast<Connection*>(socket->endpointData);
    if (c == nullptr || !state_) {
        return 0;  // not a connection this endpoint reads
    }
    vexo::net::detail::HandlerQueue& queue = state_->queue;
    if (c->filtered) {
        // Wire bytes as they come, through the filter, into the connection's reassembly.
        unsigned char buffer[MSG_CHUNK_SIZE * 64];
        const int n = socket->Receive(socket->socketHandle, reinterpret_cast<char*>(buffer),
                                      static_cast<int>(sizeof buffer));
        if (n > 0 &&
            vexo::net::detail::FeedWire(queue, state_->output, c, buffer, static_cast<size_t>(n),
                                        /*waitForRoom=*/true) > 0) {
            return 1;
        }
        vexo::net::detail::QueueDown(queue, state_->stopping, c);
        return 0;
    }
    CMsgAssembler assembler(state_->settings.maxPayload.load());
    unsigned char chunk[MSG_CHUNK_SIZE];
    while (socket->Receive(reinterpret_cast<char*>(chunk), MSG_CHUNK_SIZE) != WSOCK_FAILED) {
        const int r = assembler.PutChunk(chunk);
        if (r == CMsgAssembler::kComplete) {
            CMsg* msg = assembler.TakeMessage();
            msg->SetMessageSender(socket);
            if (queue.AddWhenRoom(c, msg)) {
                return 1;
            }
            vexo::net::detail::DeleteMessage(msg);  // out of memory or stopping: given up
            break;
        }
        if (r != CMsgAssembler::kNeedMore) {
            break;  // too large or out of memory: the connection is given up
        }
    }
    // The partial message goes with the assembler. (The clean-up waits with a pause, not
    // on a condition: that would take a wake-up meant for the handling thread.)
    vexo::net::detail::QueueDown(queue, state_->stopping, c);
    return 0;
}
