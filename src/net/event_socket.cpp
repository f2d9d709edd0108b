#include "vexo/net/event_socket.h"

#include "net/event_socket_connection.h"

#include <algorithm>

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"
#include "vexo/core/trace.h"

using vexo::net::detail::DeleteMessage;
using vexo::net::detail::EntryBytes;
using vexo::net::detail::kKeptOutputCapacity;
using vexo::net::detail::NowMs;

namespace {

constexpr auto kQueueWaitSlice = std::chrono::milliseconds(5000);
// How long a reader pauses before it tries again to queue its connection's clean-up.
constexpr auto kOutOfMemoryRetry = std::chrono::milliseconds(10);
constexpr unsigned long kThreadEndCode = 0xFFFFFFFFul;

// Accept failures that say nothing about the listening socket itself.
bool TransientAcceptError(int err) {
    switch (err) {
        case ECONNABORTED:
        case EPROTO:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return true;
        default:
            return false;
    }
}

// Starts fn on a new thread; false when the platform refuses.
template <class Fn>
bool StartThread(std::thread& out, Fn fn) {
    try {
        out = std::thread(fn);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The endpoint whose handling turn runs on this thread: its sends to server connections
// wait in their buffers until the turn ends.
thread_local const CEventSocket* tl_turnOf = nullptr;
// How often the handling thread retries output that waits for a slow peer, and how often
// it looks for connections past their registration deadline.
constexpr long long kStalledRetryMs = 10;
constexpr long long kWalkMs = 250;

}  // namespace

void CEventSocket::DeleteConnection(Connection* c) {
    if (c == nullptr) {
        return;
    }
    if (c->held != nullptr) {
        DeleteMessage(c->held);
    }
    for (const QueueEntry& e : c->in) {
        if (e.msg != nullptr) {
            DeleteMessage(e.msg);
        }
    }
    c->socket->endpointData = nullptr;
    delete c;
}

int CEventSocket::ListenBacklog() {
    int backlog = SOMAXCONN;
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int system = 0;
    if (in >> system && system > 0) {
        backlog = system;
    }
    return std::max(backlog, EVENT_SOCKET_BACKLOG);
}

void CEventSocket::MarkRegistered(winSocketEx* socket) {
    if (socket != nullptr && socket->endpointData != nullptr) {
        static_cast<Connection*>(socket->endpointData)->registered.store(true);
    }
}

// ---- dispatch ---------------------------------------------------------------------

int CSocketStateMachine::HandleMsg(winSocketEx* socket, CMsg* msg) {
    const STATE_MACHINE_T* table = GetStateMachineTable();
    if (table == nullptr || table[0].handlers == nullptr) {
        return 0;
    }
    const unsigned type = msg->GetMessageType();
    int called = 0;
    for (int row = 1; table[row].handlers != nullptr; ++row) {
        if (table[row].state != currentState) {
            continue;
        }
        for (const STATE_MACHINE_ENTRY_T* e = table[row].handlers; e->handler != nullptr; ++e) {
            if (e->type == type) {
                e->handler(this, socket, msg);
                ++called;
            }
        }
    }
    if (called == 0) {
        for (const STATE_MACHINE_ENTRY_T* e = table[0].handlers; e->handler != nullptr; ++e) {
            if (e->type == type) {
                e->handler(this, socket, msg);
                ++called;
            }
        }
    }
    return called;
}

CSocketThread::~CSocketThread() {
    if (ownsSocket) {
        delete socket;
    }
}

// ---- life -------------------------------------------------------------------------

CEventSocket::CEventSocket() = default;

CEventSocket::~CEventSocket() {
    Stop();
    if (mainSocket != nullptr) {
        DeleteConnection(static_cast<Connection*>(mainSocket->endpointData));
    }
    delete mainSocket;
}

void CEventSocket::SetMaxPayload(unsigned bytes) {
    maxPayload.store(bytes > INT_MAX ? static_cast<unsigned>(INT_MAX) : bytes);
}

namespace {

// Raises the descriptor limit to its hard maximum; the limit in force afterwards.
long long RaiseDescriptorLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return -1;
    }
    if (lim.rlim_cur != lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            lim = raised;
        }
    }
    return lim.rlim_cur == RLIM_INFINITY ? LLONG_MAX : static_cast<long long>(lim.rlim_cur);
}

}  // namespace

int CEventSocket::StartServer(int port) {
    if (port <= 0 || port > 65535 || stopping.load() || started.exchange(true)) {
        return 0;
    }
    if (mainSocket == nullptr) {
        mainSocket = new (std::nothrow) winSocketEx(this);
    }
    if (mainSocket == nullptr || mainSocket->Create() != WSOCK_SUCCESS) {
        started.store(false);
        return 0;
    }
    if (mainSocket->Listen(static_cast<unsigned>(port), ListenBacklog()) != WSOCK_SUCCESS) {
        mainSocket->Close();
        started.store(false);
        return 0;
    }
    // Past the descriptor limit accepts fail and newcomers wait in the backlog instead of
    // being refused: the connection limit stays below it.
    if (const long long files = RaiseDescriptorLimit(); files > 0) {
        const long long room = std::max(1LL, files - EVENT_SOCKET_SPARE_DESCRIPTORS);
        if (maxConnections.load() > room) {
            maxConnections.store(static_cast<int>(std::min<long long>(room, INT_MAX)));
        }
    }
    char ip[16] = {};
    winSocket::get_LocalIP(ip);
    std::printf("Orvia! v0.1\n");
    std::printf("by the vexo authors\n");
    std::printf("==服务器工作在(%s)端口(%d)\n", ip, port);
    std::fflush(stdout);

    auto* listen = new (std::nothrow) CSocketThread();
    if (listen == nullptr || !StartWorkers()) {
        delete listen;
        StopWorkers();
        mainSocket->Close();
        started.store(false);
        return 0;
    }
    {
        CLockGuard guard(threadLock);
        if (!StartThread(listen->thread, [this] { ScoketListenProc(this); })) {
            delete listen;
            StopWorkers();
            mainSocket->Close();
            started.store(false);
            return 0;
        }
        listenRecord = listen;
        LinkLocked(listen);
    }
    return StartCommon(nullptr) ? 1 : 0;
}

int CEventSocket::Connect(const char* host, unsigned port) {
    if (stopping.load() || started.exchange(true)) {
        return 0;
    }
    if (mainSocket == nullptr) {
        mainSocket = new (std::nothrow) winSocketEx(this);
        if (mainSocket == nullptr) {
            started.store(false);
            return 0;
        }
    }
    if (mainSocket->endpointData == nullptr) {
        mainSocket->endpointData = new (std::nothrow) Connection(mainSocket);
        if (mainSocket->endpointData == nullptr) {
            started.store(false);
            return 0;
        }
    }
    mainSocket->Create();
    bool connected;
    if (proxyAddress != nullptr) {
        mainSocket->proxyTimeoutMs = proxyTimeout;
        proxyResult = ProxyConnectTo(mainSocket, proxyAddress, host, port, nullptr);
        connected = proxyResult == PROXY_CONNECTED;
    } else {
        connected = mainSocket->Connect(host, port) == WSOCK_SUCCESS;
    }
    if (!connected) {
        mainSocket->Close();
        started.store(false);
        return 0;
    }
    auto* reader = new (std::nothrow) CSocketThread(mainSocket, false);
    if (reader == nullptr || !StartCommon(reader)) {
        delete reader;
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    OnConnectSuccess(0);
    return 1;
}

// Starts the handling thread and, for a client, its reader (`reader`, not yet listed).
bool CEventSocket::StartCommon(CSocketThread* reader) {
    auto* handler = new (std::nothrow) CSocketThread();
    if (handler == nullptr) {
        return false;
    }
    CLockGuard guard(threadLock);
    if (!StartThread(handler->thread, [this] { MsgHandleProc(this); })) {
        delete handler;
        return false;
    }
    handleRecord = handler;
    LinkLocked(handler);
    if (reader != nullptr) {
        winSocketEx* s = reader->socket;
        if (!StartThread(reader->thread, [s] { ScoketReadProc(s); })) {
            return false;
        }
        LinkLocked(reader);
    }
    return true;
}

bool CEventSocket::OnOwnThread() {
    const std::thread::id self = std::this_thread::get_id();
    CLockGuard guard(threadLock);
    for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
        if (r->thread.get_id() == self) {
            return true;
        }
    }
    return false;
}

void CEventSocket::Stop() {
    if (OnOwnThread()) {
        return;
    }
    {
        CLockGuard guard(queueLock);
        stopping.store(true);
    }
    queueSignal.notify_all();
    roomSignal.notify_all();
    if (mainSocket != nullptr) {
        mainSocket->Shutdown();  // wakes the listening thread or the client's reader
    }
    std::thread listen, handler;
    {
        CLockGuard guard(threadLock);
        // Readers block in recv: shutting their connections down ends them. A reader the
        // listening thread adds from now on sees `stopping` under this lock and is not
        // started.
        for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
            if (r->socket != nullptr && r->ownsSocket) {
                r->socket->Shutdown();
            }
        }
        if (listenRecord != nullptr) {
            listen = std::move(listenRecord->thread);
        }
        if (handleRecord != nullptr) {
            handler = std::move(handleRecord->thread);
        }
    }
    if (listen.joinable()) {
        listen.join();
    }
    if (handler.joinable()) {
        handler.join();
    }
    StopWorkers();
    CSocketThread* rest;
    {
        CLockGuard guard(threadLock);
        rest = vexo::core::ListOf(firstThread, lastThread, threadCount).TakeAll();
        listenRecord = handleRecord = nullptr;
        perAddress.clear();
    }
    for (CSocketThread* r = rest; r != nullptr; r = r->next) {
        if (r->thread.joinable()) {
            r->thread.join();
        }
    }
    // Every thread has ended: nothing touches the queues or the buffers any more.
    DrainQueue();
    while (rest != nullptr) {
        CSocketThread* next = rest->next;
        if (rest->ownsSocket && rest->socket != nullptr) {
            rest->socket->Close();
            DeleteConnection(static_cast<Connection*>(rest->socket->endpointData));
            connectionCount.fetch_sub(1);
        }
        delete rest;
        rest = next;
    }
    if (mainSocket != nullptr && started.load()) {
        mainSocket->Close();
        started.store(false);
    }
}

void CEventSocket::DrainQueue() {
    {
        CLockGuard guard(queueLock);
        std::fill(resumeOf.begin(), resumeOf.end(), nullptr);
        for (Connection* c : ready) {
            for (const QueueEntry& e : c->in) {
                if (e.msg != nullptr) {
                    DeleteMessage(e.msg);
                }
            }
            c->in.clear();
            c->inBytes = 0;
            c->listed = false;
        }
        ready.clear();
    }
    CLockGuard guard(sendLock);
    for (Connection* c : turnOutput) {
        c->inTurn = false;
    }
    for (Connection* c : stalledOutput) {
        c->stalled = false;
    }
    for (Connection* c : coalescedOutput) {
        c->coalesced = false;
    }
    for (std::vector<Connection*>& list : sendOf) {
        for (Connection* c : list) {
            c->sendListed = false;
        }
        list.clear();
    }
    coalescedOutput.clear();
    coalescedCount.store(0);
    turnOutput.clear();
    stalledOutput.clear();
    stalledCount.store(0);
}

// ---- thread list ------------------------------------------------------------------

void CEventSocket::AddThread(CSocketThread* record) {
    CLockGuard guard(threadLock);
    LinkLocked(record);
}

void CEventSocket::LinkLocked(CSocketThread* record) {
    vexo::core::ListOf(firstThread, lastThread, threadCount).PushBack(record);
}

int CEventSocket::RemoveThread(CSocketThread* record) {
    CLockGuard guard(threadLock);
    return vexo::core::ListOf(firstThread, lastThread, threadCount).Remove(record) ? 1 : 0;
}

// ---- listening --------------------------------------------------------------------

unsigned long CEventSocket::ScoketListenProc(void* endpoint) {
    auto* self = static_cast<CEventSocket*>(endpoint);
    while (!self->stopping.load()) {
        auto* accepted = new (std::nothrow) winSocketEx(self);
        if (accepted == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (accepted->Accept(self->mainSocket->socketHandle) != WSOCK_SUCCESS) {
            const int err = accepted->lastErrorCode;
            delete accepted;
            if (self->stopping.load() || !TransientAcceptError(err)) {
                break;
            }
            if (err != ECONNABORTED && err != EPROTO) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        self->AcceptOne(accepted);
    }
    return kThreadEndCode;
}

void CEventSocket::AcceptOne(winSocketEx* accepted) {
    auto refuse = [accepted] {
        accepted->Close();
        delete accepted;
    };
    if (connectionCount.load() >= maxConnections.load()) {
        refuse();
        return;
    }
    auto* c = new (std::nothrow) Connection(accepted);
    auto* record = new (std::nothrow) CSocketThread(accepted, true);
    if (c == nullptr || record == nullptr) {
        delete c;
        delete record;
        refuse();
        return;
    }
    c->peer = accepted->peerAddress.sin_addr.s_addr;
    c->acceptedMs = NowMs();
    c->assembler.maxPayload = maxPayload.load();
    Worker* w = workers[nextWorker];
    nextWorker = (nextWorker + 1) % workers.size();
    c->worker = static_cast<int>(w->index);
    accepted->endpointData = c;
    CLockGuard guard(threadLock);
    unsigned* fromPeer = nullptr;
    try {
        fromPeer = &perAddress[c->peer];
    } catch (const std::bad_alloc&) {
    }
    const unsigned perPeer = maxPerAddress.load();
    // Edge-triggered: the worker reads until the kernel has nothing more (or the
    // connection is full, and then it goes on by itself once there is room). Added
    // under the thread lock, so that a clean-up finds the record linked.
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    watch.data.ptr = c;
    if (stopping.load() || fromPeer == nullptr || (perPeer != 0 && *fromPeer >= perPeer) ||
        epoll_ctl(w->epollFd, EPOLL_CTL_ADD, static_cast<int>(accepted->socketHandle), &watch) !=
            0) {
        if (fromPeer != nullptr && *fromPeer == 0) {
            perAddress.erase(c->peer);
        }
        delete c;
        accepted->endpointData = nullptr;
        accepted->Close();
        delete record;  // owns and deletes the socket
        return;
    }
    ++*fromPeer;
    connectionCount.fetch_add(1);
    LinkLocked(record);
    std::printf("==接受到一个远程连接！\n");
    std::fflush(stdout);
}

// ---- reading ----------------------------------------------------------------------

unsigned long CEventSocket::ScoketReadProc(void* socket) {
    auto* s = static_cast<winSocketEx*>(socket);
    if (s->listener != nullptr) {
        while (s->OnReceive() == 0) {
        }
    }
    // The socket is closed by the clean-up on the handling thread (or by Stop), once
    // nothing can send on it any more.
    return kThreadEndCode;
}

int CEventSocket::OnReceive(winSocketEx* socket) {
    auto* c = static_cast<Connection*>(socket->endpointData);
    if (c == nullptr) {
        return 0;  // not a connection this endpoint reads
    }
    CMsgAssembler assembler(maxPayload.load());
    unsigned char chunk[MSG_CHUNK_SIZE];
    while (socket->Receive(reinterpret_cast<char*>(chunk), MSG_CHUNK_SIZE) != WSOCK_FAILED) {
        const int r = assembler.PutChunk(chunk);
        if (r == CMsgAssembler::kComplete) {
            CMsg* msg = assembler.TakeMessage();
            msg->SetMessageSender(socket);
            if (Push(c, QueueEntry{msg, nullptr})) {
                return 1;
            }
            DeleteMessage(msg);  // out of memory or stopping: the connection is given up
            break;
        }
        if (r != CMsgAssembler::kNeedMore) {
            break;  // too large or out of memory: the connection is given up
        }
    }
    // The partial message goes with the assembler. The clean-up follows every message
    // this connection queued, so HandleClientDown runs after they were handled.
    // Out of memory the clean-up waits for room: without it the connection's record and
    // count would stay forever. Stop cleans up whatever is left.
    // (A pause, not a wait on queueSignal: that would take a wake-up meant for the
    // handling thread.)
    while (!stopping.load() && !Push(c, QueueEntry{nullptr, socket})) {
        std::this_thread::sleep_for(kOutOfMemoryRetry);
    }
    return 0;
}

int CEventSocket::OnAccept(winSocketEx*) {
    return 1;
}

void CEventSocket::HandleClientDown(winSocketEx*) {}

void CEventSocket::OnConnectSuccess(unsigned) {}

// ---- queue and handling -----------------------------------------------------------

bool CEventSocket::Push(Connection* c, QueueEntry entry) {
    {
        CLockGuard guard(queueLock);
        size_t bytes = 0;
        if (entry.msg != nullptr) {
            // A full connection is not read on until the handler has caught up: its
            // peer's sends block in the kernel, the server's memory does not grow.
            bytes = EntryBytes(entry.msg);
            auto room = [&]() VEXO_REQUIRES(queueLock) {
                return stopping.load() || c->in.empty() ||
                       (c->in.size() < maxQueued.load() &&
                        c->inBytes + bytes <= maxQueuedBytes.load());
            };
            while (!room()) {
                c->readerWaits = true;
                CCondWait(roomSignal, queueLock, kQueueWaitSlice, room);
            }
            c->readerWaits = false;
            if (stopping.load()) {
                return false;
            }
        }
        if (!Enqueue(c, entry, bytes)) {
            return false;
        }
    }
    queueSignal.notify_one();
    return true;
}

bool CEventSocket::Enqueue(Connection* c, QueueEntry entry, size_t bytes) {
    try {
        c->in.push_back(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!c->listed) {
        try {
            ready.push_back(c);
        } catch (const std::bad_alloc&) {
            c->in.pop_back();
            return false;
        }
        c->listed = true;
    }
    c->inBytes += bytes;
    return true;
}

CEventSocket::Offered CEventSocket::Offer(Connection* c, CMsg* msg) {
    const size_t bytes = EntryBytes(msg);
    {
        CLockGuard guard(queueLock);
        if (stopping.load()) {
            return Offered::kFailed;
        }
        // The same bound as the client's reader: a full connection is not read on.
        if (!c->in.empty() &&
            (c->in.size() >= maxQueued.load() || c->inBytes + bytes > maxQueuedBytes.load())) {
            c->readerWaits = true;
            return Offered::kNoRoom;
        }
        if (!Enqueue(c, QueueEntry{msg, nullptr}, bytes)) {
            return Offered::kFailed;
        }
    }
    queueSignal.notify_one();
    return Offered::kQueued;
}

bool CEventSocket::TakeEntry(QueueEntry& entry) {
    if (ready.empty()) {
        return false;
    }
    Connection* c = ready.front();
    entry = c->in.front();
    if (c->in.size() > 1) {
        // One entry per connection and round. Listed again first: when that fails (out
        // of memory) the connection simply keeps its place.
        try {
            ready.push_back(c);
            ready.pop_front();
        } catch (const std::bad_alloc&) {
        }
    } else {
        ready.pop_front();
        c->listed = false;
    }
    c->in.pop_front();
    if (entry.msg != nullptr) {
        c->inBytes -= EntryBytes(entry.msg);
    }
    if (c->readerWaits) {
        if (c->worker < 0) {
            roomSignal.notify_all();
        } else {
            // Its worker goes on reading it (the held message may still not fit: then it
            // waits again).
            c->readerWaits = false;
            c->nextResume = resumeOf[static_cast<size_t>(c->worker)];
            resumeOf[static_cast<size_t>(c->worker)] = c;
            Wake(static_cast<size_t>(c->worker));
        }
    }
    return true;
}

size_t CEventSocket::GetQueuedMessages() {
    CLockGuard guard(queueLock);
    size_t n = 0;
    for (const Connection* c : ready) {
        for (const QueueEntry& e : c->in) {
            n += e.msg != nullptr ? 1 : 0;
        }
    }
    return n;
}

int CEventSocket::pop_message(CMsg*& msg) {
    if (ready.empty() || ready.front()->in.front().msg == nullptr) {
        return 0;
    }
    QueueEntry entry{};
    TakeEntry(entry);
    msg = entry.msg;
    return 1;
}

bool CEventSocket::WaitEntry(QueueEntry& entry) {
    CLockGuard guard(queueLock);
    const unsigned tick = tickInterval.load();
    long long slice = tick != 0 ? tick : kQueueWaitSlice.count();
    if (stalledCount.load() > 0) {
        slice = std::min(slice, kStalledRetryMs);
    }
    if (registerDeadline.load() > 0) {
        slice = std::min(slice, kWalkMs);
    }
    if (coalescedCount.load() > 0) {
        slice = std::min(slice, static_cast<long long>(EVENT_SOCKET_COALESCE_MS));
    }
    CCondWait(queueSignal, queueLock, std::chrono::milliseconds(slice),
              [this]() VEXO_REQUIRES(queueLock) { return stopping.load() || !ready.empty(); });
    if (stopping.load()) {
        return false;
    }
    if (!TakeEntry(entry)) {
        entry = QueueEntry{nullptr, nullptr};  // the wait ran out
    }
    return true;
}

void CEventSocket::PauseInterval() {
    const unsigned ms = handleInterval.load();
    if (ms == 0) {
        return;
    }
    CLockGuard guard(queueLock);
    CCondWait(queueSignal, queueLock, std::chrono::milliseconds(ms),
              [this] { return stopping.load(); });
}

unsigned long CEventSocket::MsgHandleProc(void* endpoint) {
    auto* self = static_cast<CEventSocket*>(endpoint);
    pthread_setname_np(pthread_self(), "vexo-handle");
    QueueEntry entry{};
    while (self->WaitEntry(entry)) {
        if (entry.msg == nullptr && entry.down == nullptr) {
            const unsigned tick = self->tickInterval.load();
            if (tick != 0 && NowMs() - self->lastTickMs >= tick) {
                self->lastTickMs = NowMs();
                try {
                    self->OnTick();
                } catch (...) {
                    VEXO_TRACE("OnTick threw\n");
                }
                self->FlushTurn();
            }
            self->Housekeep();
            continue;
        }
        self->HandleTurn(entry);
        self->PauseInterval();
    }
    return 0;
}

void CEventSocket::HandleTurn(QueueEntry first) {
    // The turn's output waits in the connections' buffers and goes out together at its
    // end, one send per connection, in the order the connections were first written.
    tl_turnOf = this;
    HandleEntry(first);
    // With a pause the seed's pacing holds: one message per turn.
    if (handleInterval.load() == 0) {
        // The entries are taken a few at a time under one hold of the queue lock, in
        // the order one at a time would take them; new arrivals join the later takes.
        QueueEntry taken[EVENT_SOCKET_BATCH];
        int handled = 1;
        while (handled < EVENT_SOCKET_BATCH) {
            int n = 0;
            {
                CLockGuard guard(queueLock);
                while (!stopping.load() && handled + n < EVENT_SOCKET_BATCH &&
                       TakeEntry(taken[n])) {
                    ++n;
                }
            }
            if (n == 0) {
                break;
            }
            for (int i = 0; i < n; ++i) {
                HandleEntry(taken[i]);
            }
            handled += n;
        }
    }
    tl_turnOf = nullptr;
    FlushTurn();
    Housekeep();
}

void CEventSocket::HandleEntry(QueueEntry entry) {
    lastTickMs = NowMs();
    try {
        OnTick();
    } catch (...) {
        VEXO_TRACE("OnTick threw\n");
    }
    if (entry.msg != nullptr) {
        try {
            HandleMsg(entry.msg->GetMessageSender(), entry.msg);
        } catch (...) {
            VEXO_TRACE("a message handler threw; message dropped\n");
        }
        DeleteMessage(entry.msg);
    } else {
        CleanUpConnection(entry.down);
    }
}

void CEventSocket::Housekeep() {
    const long long now = NowMs();
    if (coalescedCount.load() > 0) {
        const bool toWorkers = SendsOnWorkers();
        CLockGuard guard(sendLock);
        if (now - coalescedSinceMs >= static_cast<long long>(EVENT_SOCKET_COALESCE_MS)) {
            for (Connection* c : coalescedOutput) {
                c->coalesced = false;
                Hand(c, toWorkers);
            }
            coalescedOutput.clear();
            coalescedCount.store(0);
        }
    }
    WakeListed();
    if (stalledCount.load() > 0) {
        CLockGuard guard(sendLock);
        const unsigned limit = sendTimeout.load();
        size_t kept = 0;
        for (Connection* c : stalledOutput) {
            CLockGuard out(c->outLock);
            // Listed already: what is left stays on the list (or leaves it below).
            c->SendWaiting();
            if (c->Waits() && limit != 0 &&
                now - c->lastProgressMs >= static_cast<long long>(limit)) {
                c->Drop();  // no progress for too long: a slow reader goes like a broken one
            }
            // A connection its worker is sending stays listed: the worker may leave a rest.
            if (c->dead || (!c->Waits() && !c->sending)) {
                c->stalled = false;
            } else {
                stalledOutput[kept++] = c;
            }
        }
        stalledOutput.resize(kept);
        stalledCount.store(static_cast<int>(kept));
    }
    const unsigned deadline = registerDeadline.load();
    if (deadline != 0 && now - lastWalkMs >= kWalkMs) {
        lastWalkMs = now;
        CLockGuard guard(threadLock);
        for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
            if (!r->ownsSocket || r->socket == nullptr || r->socket->endpointData == nullptr) {
                continue;
            }
            auto* c = static_cast<Connection*>(r->socket->endpointData);
            if (!c->registered.load() && !c->registerExpired &&
                now - c->acceptedMs >= static_cast<long long>(deadline)) {
                c->registerExpired = true;
                r->socket->Shutdown();  // its reader queues the clean-up
            }
        }
    }
}

void CEventSocket::CleanUpConnection(winSocketEx* socket) {
    if (socket == mainSocket) {
        // The client's connection stays as an object: from here on, in the handler too,
        // sends on it fail cleanly instead of racing the peer's reset.
        socket->Shutdown();
    }
    try {
        HandleClientDown(socket);
    } catch (...) {
        VEXO_TRACE("HandleClientDown threw\n");
    }
    CSocketThread* record = nullptr;
    auto* c = static_cast<Connection*>(socket->endpointData);
    {
        CLockGuard guard(threadLock);
        for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
            if (r->socket == socket) {
                record = r;
                break;
            }
        }
        if (record == nullptr) {
            return;  // Stop has taken it over
        }
        vexo::core::ListOf(firstThread, lastThread, threadCount).Unlink(record);
        if (record->ownsSocket && c != nullptr) {
            auto it = perAddress.find(c->peer);
            if (it != perAddress.end() && --it->second == 0) {
                perAddress.erase(it);
            }
        }
    }
    if (record->ownsSocket && c != nullptr) {
        std::erase(turnOutput, c);  // handling thread, like the clean-up
        {
            // No worker can take the connection up any more: only this thread lists it.
            CLockGuard guard(sendLock);
            if (c->sendListed) {
                std::erase(sendOf[static_cast<size_t>(c->worker)], c);
                c->sendListed = false;
            }
        }
        {
            // A worker sending its output outside the send lock is let finish first.
            CLockGuard out(c->outLock);
            c->sendWaited = true;
            CCondWait(sendDone, c->outLock,
                      [c]() VEXO_REQUIRES(c->outLock) { return !c->sending; });
        }
        // Only now: that worker may have listed it for the retries.
        CLockGuard guard(sendLock);
        std::erase(stalledOutput, c);
        std::erase(coalescedOutput, c);
        coalescedCount.store(static_cast<int>(coalescedOutput.size()));
        stalledCount.store(static_cast<int>(stalledOutput.size()));
    }
    if (record->thread.joinable()) {
        record->thread.join();  // the reader has queued this clean-up and is ending
    }
    if (record->ownsSocket) {
        socket->Close();
        DeleteConnection(c);
        connectionCount.fetch_sub(1);
    }
    delete record;
}

// ---- sending ----------------------------------------------------------------------

int CEventSocket::SendMsgToServer(unsigned type, const unsigned char* data, int length) {
    return SendMsgToClient(mainSocket, type, data, length);
}

int CEventSocket::SendMsgToClient(winSocketEx* socket, unsigned type, const unsigned char* data,
                                  int length) {
    if (socket == nullptr || length < 0) {
        return WSOCK_BADARG;
    }
    CMsg msg(type, static_cast<unsigned>(length), data);
    return SendMsg(socket, &msg);
}

int CEventSocket::SendMsg(winSocketEx* socket, CMsg* msg) {
    if (socket == nullptr || msg == nullptr) {
        return WSOCK_BADARG;
    }
    if (socket != mainSocket && socket->endpointData != nullptr) {
        return SendBuffered(static_cast<Connection*>(socket->endpointData), msg, false);
    }
    CLockGuard guard(sendLock);
    const int rc = msg->Send(socket);
    if (rc == WSOCK_FAILED && socket != mainSocket) {
        // A server connection whose send failed may hold part of a frame: nothing more
        // can go on it. Shutting it down ends its reader, whose clean-up follows on the
        // handling thread.
        socket->Shutdown();
    }
    return rc;
}

int CEventSocket::SendMsgCoalesced(winSocketEx* socket, unsigned type, const unsigned char* data,
                                   int length) {
    if (socket == nullptr || length < 0) {
        return WSOCK_BADARG;
    }
    if (socket == mainSocket || socket->endpointData == nullptr || handleInterval.load() != 0) {
        return SendMsgToClient(socket, type, data, length);
    }
    CMsg msg(type, static_cast<unsigned>(length), data);
    return SendBuffered(static_cast<Connection*>(socket->endpointData), &msg, true);
}

int CEventSocket::SendBuffered(Connection* c, CMsg* msg, bool coalesced) {
    const int total = CMsg::FrameSize(msg->header.length);
    if (total < 0) {
        return WSOCK_BADARG;
    }
    {
        CLockGuard out(c->outLock);
        if (c->dead) {
            return WSOCK_FAILED;
        }
        const size_t pending = c->out.size() - c->outAt + c->inFlight;
        const unsigned limit = maxPendingOutput.load();
        if (limit != 0 && pending > 0 && pending + static_cast<size_t>(total) > limit) {
            c->Drop();  // the peer does not keep up: it goes like a broken connection
            return WSOCK_FAILED;
        }
        const size_t at = c->out.size();
        try {
            c->out.resize(at + static_cast<size_t>(total));
        } catch (const std::bad_alloc&) {
            c->Drop();
            return WSOCK_FAILED;
        }
        if (msg->WriteFrame(c->socket, c->out.data() + at) < 0) {
            c->out.resize(at);
            return WSOCK_BADARG;
        }
        if (pending == 0) {
            c->lastProgressMs = NowMs();  // the no-progress time counts from here
        }
    }
    const bool inTurn = tl_turnOf == this;  // the handling thread, in a turn
    if (coalesced) {
        // Goes with the connection's next other output, or with the next coalesced flush.
        CLockGuard guard(sendLock);
        if (!c->coalesced && !(inTurn && c->inTurn)) {
            try {
                coalescedOutput.push_back(c);
                c->coalesced = true;
                if (coalescedOutput.size() == 1) {
                    coalescedSinceMs = NowMs();
                }
                coalescedCount.store(static_cast<int>(coalescedOutput.size()));
            } catch (const std::bad_alloc&) {
                Flush(c);
            }
        }
        return WSOCK_SUCCESS;
    }
    if (inTurn) {
        if (c->inTurn) {
            return WSOCK_SUCCESS;
        }
        try {
            turnOutput.push_back(c);
            c->inTurn = true;
            return WSOCK_SUCCESS;
        } catch (const std::bad_alloc&) {
            // sent at once below
        }
    }
    CLockGuard guard(sendLock);
    return Flush(c) ? WSOCK_SUCCESS : WSOCK_FAILED;
}

void CEventSocket::FlushTurn() {
    if (!turnOutput.empty()) {
        const bool toWorkers = SendsOnWorkers();
        CLockGuard guard(sendLock);
        for (Connection* c : turnOutput) {
            c->inTurn = false;
            Hand(c, toWorkers);
        }
        turnOutput.clear();
    }
    WakeListed();
}

bool CEventSocket::SendsOnWorkers() const {
    // With a pause the seed's pacing holds: the handling thread sends.
    return handleInterval.load() == 0 && !workers.empty();
}

void CEventSocket::Hand(Connection* c, bool toWorkers) {
    if (!toWorkers || c->worker < 0 || !ListForWorker(c)) {
        Flush(c);
    }
}

void CEventSocket::WakeListed() {
    for (const size_t w : toWake) {
        Wake(w);
    }
    toWake.clear();
}

bool CEventSocket::ListForWorker(Connection* c) {
    if (c->sendListed) {
        return true;
    }
    const auto w = static_cast<size_t>(c->worker);
    try {
        if (sendOf[w].empty()) {
            toWake.push_back(w);
        }
        sendOf[w].push_back(c);
    } catch (const std::bad_alloc&) {
        return false;
    }
    c->sendListed = true;
    return true;
}

bool CEventSocket::Flush(Connection* c) {
    bool waits;
    {
        CLockGuard out(c->outLock);
        waits = c->SendWaiting();
        if (c->dead) {
            return false;
        }
    }
    if (waits) {
        ListStalled(c);
    }
    return true;
}

void CEventSocket::ListStalled(Connection* c) {
    if (c->stalled) {
        return;
    }
    try {
        stalledOutput.push_back(c);
        c->stalled = true;
        stalledCount.store(static_cast<int>(stalledOutput.size()));
    } catch (const std::bad_alloc&) {
        CLockGuard out(c->outLock);
        c->Drop();  // nobody would retry its output
    }
}

bool CEventSocket::Connection::SendWaiting() {
    if (sending) {
        return false;  // its worker sends what waits, this too, before it lets go
    }
    while (!dead && outAt < out.size()) {
        const size_t left = std::min<size_t>(out.size() - outAt, INT_MAX);
        const int n = socket->SendSome(reinterpret_cast<const char*>(out.data() + outAt),
                                       static_cast<int>(left));
        if (n < 0) {
            Drop();
            return false;
        }
        if (n == 0) {
            break;  // the peer's window is full: retried by Housekeep
        }
        outAt += static_cast<size_t>(n);
        lastProgressMs = NowMs();
    }
    if (dead) {
        return false;
    }
    if (outAt == out.size()) {
        out.clear();
        outAt = 0;
        if (out.capacity() > kKeptOutputCapacity) {
            out.shrink_to_fit();
        }
        return false;
    }
    Compact();
    return true;
}

void CEventSocket::Connection::Compact() {
    if (outAt > kKeptOutputCapacity && outAt * 2 > out.size()) {
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outAt));
        outAt = 0;
    }
}

void CEventSocket::Connection::Drop() {
    if (dead) {
        return;
    }
    dead = true;
    std::vector<unsigned char>().swap(out);
    outAt = 0;
    if (!sending) {
        std::vector<unsigned char>().swap(flight);  // else its worker's until it is back
    }
    socket->Shutdown();
}
