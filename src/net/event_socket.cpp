// The event socket's own life: dispatch through the table, starting and stopping, the
// thread list, the listening thread, the handling thread's turns and the clean-up of a
// broken connection. Settings and the send calls of the interface are at the end.
// Sections: dispatch, life, thread list, listening, handling, clean-up, sending,
// settings.
#include "vexo/net/event_socket.h"

#include <pthread.h>
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <new>
#include <system_error>

#include "net/event_socket_state.h"
#include "vexo/core/intrusive_list.h"
#include "vexo/core/trace.h"

using vexo::net::detail::Acceptor;
using vexo::net::detail::Connection;
using vexo::net::detail::DeleteMessage;
using vexo::net::detail::EndpointState;
using vexo::net::detail::NowMs;
using vexo::net::detail::QueueEntry;

namespace {

// Longest single wait of the handling thread when nothing else bounds it.
constexpr long long kQueueWaitSliceMs = 5000;
constexpr unsigned long kThreadEndCode = 0xFFFFFFFFul;
// How long a reader pauses before it tries again to queue its connection's clean-up
// (out of memory), and the listening thread before it accepts again after a failure.
constexpr auto kRetryPause = std::chrono::milliseconds(10);
// How often the handling thread retries output that waits for a slow peer, and how often
// it looks for connections past their registration or handshake deadline.
constexpr long long kStalledRetryMs = 10;
constexpr long long kWalkMs = 250;
// Connect's pause before OnConnectSuccess, so that the client's threads run first.
constexpr auto kConnectSettle = std::chrono::milliseconds(20);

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
    } catch (const std::exception&) {  // refused, or no memory for the thread's state
        return false;
    }
}

// The endpoint whose handling turn runs on this thread: its sends to server connections
// wait in their buffers until the turn ends.
thread_local const CEventSocket* tl_turnOf = nullptr;

// Connections released before a quiet moment gives the allocator's free pages back.
constexpr unsigned kReleasesPerTrim = 256;

// In a quiet moment of the handling thread after many connections went (attackers that
// left): the allocator keeps the pages of their records otherwise, the resident memory
// staying at the peak.
void GiveMemoryBack(EndpointState& st) {
    if (st.releasedSinceTrim < kReleasesPerTrim) {
        return;
    }
    st.releasedSinceTrim = 0;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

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

void DeleteConnection(Connection* c) {
    if (c == nullptr) {
        return;
    }
    if (c->held != nullptr) {
        DeleteMessage(c->held);
    }
    {
        CLockGuard guard(c->queueLock);
        for (const QueueEntry& e : c->in) {
            if (e.msg != nullptr) {
                DeleteMessage(e.msg);
            }
        }
    }
    c->socket->endpointData = nullptr;
    delete c;
}

Connection* ConnectionOf(winSocketEx* socket) {
    return static_cast<Connection*>(socket->endpointData);
}

}  // namespace

namespace vexo::net::detail {

bool Acceptor::Admit(uint32_t peer, unsigned limit) {
    CLockGuard guard(lock_);
    try {
        Address& address = perAddress_[peer];
        if (limit != 0 && address.count >= limit) {
            if (address.count == 0) {
                perAddress_.erase(peer);
            }
            return false;
        }
        ++address.count;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

unsigned Acceptor::Holding(uint32_t peer) {
    CLockGuard guard(lock_);
    auto it = perAddress_.find(peer);
    return it == perAddress_.end() ? 0 : it->second.count;
}

void Acceptor::Release(uint32_t peer) {
    CLockGuard guard(lock_);
    auto it = perAddress_.find(peer);
    if (it != perAddress_.end() && --it->second.count == 0) {
        perAddress_.erase(it);  // its lists are empty: each connection left them first
    }
}

bool Acceptor::Keep(std::unique_ptr<Listener>& listener, const std::atomic<bool>& stopping) {
    CLockGuard guard(lock_);
    if (stopping.load()) {
        return false;
    }
    try {
        listeners_.push_back(std::move(listener));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Acceptor::EndListeners() {
    std::vector<std::unique_ptr<Listener>> ending;
    {
        CLockGuard guard(lock_);
        ending.swap(listeners_);
    }
    for (std::unique_ptr<Listener>& l : ending) {
        l->socket->Shutdown();  // wakes its thread in accept
        if (l->thread.joinable()) {
            l->thread.join();
        }
        l->socket->Close();
        delete l->socket;
    }
}

void Acceptor::Clear() {
    CLockGuard guard(lock_);
    for (auto& [peer, address] : perAddress_) {
        for (ConnectionList<ClassLinks>* list : {&address.unregistered, &address.idle}) {
            while (Connection* c = list->first) {
                list->View().Unlink(c);
            }
        }
    }
    perAddress_.clear();
}

ConnectionList<ClassLinks>* Acceptor::Address::ListOf(ConnectionClass cls) {
    switch (cls) {
        case ConnectionClass::kUnregistered:
            return &unregistered;
        case ConnectionClass::kIdle:
            return &idle;
        case ConnectionClass::kEngaged:
            break;
    }
    return nullptr;
}

ConnectionList<ClassLinks>* Acceptor::ListOf(Connection* c, ConnectionClass cls) {
    auto it = perAddress_.find(c->peer);
    return it == perAddress_.end() ? nullptr : it->second.ListOf(cls);
}

void Acceptor::Enlist(Connection* c) {
    CLockGuard guard(lock_);
    c->AcceptLockHeld(lock_);
    c->cls = ConnectionClass::kUnregistered;
    c->classSince = ++classChanges_;
    if (ConnectionList<ClassLinks>* list = ListOf(c, c->cls)) {
        list->Add(c);
    }
}

void Acceptor::Reclass(Connection* c, ConnectionClass cls, bool upgradeOnly) {
    CLockGuard guard(lock_);
    c->AcceptLockHeld(lock_);
    if (c->cls == cls || (upgradeOnly && c->cls != ConnectionClass::kUnregistered)) {
        return;
    }
    if (ConnectionList<ClassLinks>* from = ListOf(c, c->cls)) {
        from->Drop(c);
    }
    c->cls = cls;
    c->classSince = ++classChanges_;
    // At the tail: the order of each list is the order its connections entered it.
    ConnectionList<ClassLinks>* to = ListOf(c, cls);
    if (to != nullptr && !c->evicted) {
        to->Add(c);
    }
}

bool Acceptor::MakeRoom() {
    CLockGuard guard(lock_);
    // Per address its candidate: its oldest unregistered, or else its oldest idle.
    Connection* victim = nullptr;
    int victimWeight = 0;
    for (auto& [peer, address] : perAddress_) {
        const int weight = address.unregistered.count + address.idle.count;
        if (weight == 0 || weight < victimWeight) {
            continue;
        }
        Connection* c =
            address.unregistered.first != nullptr ? address.unregistered.first : address.idle.first;
        c->AcceptLockHeld(lock_);
        if (victim != nullptr && weight == victimWeight) {
            victim->AcceptLockHeld(lock_);
            const bool before = c->cls != victim->cls ? c->cls == ConnectionClass::kUnregistered
                                                      : c->classSince < victim->classSince;
            if (!before) {
                continue;
            }
        }
        victim = c;
        victimWeight = weight;
    }
    if (victim == nullptr) {
        return false;
    }
    victim->AcceptLockHeld(lock_);
    ListOf(victim, victim->cls)->View().Unlink(victim);
    victim->evicted = true;
    // Under the lock: the clean-up leaves the lists (Leave) before it closes the socket.
    victim->socket->Shutdown();
    evictions_.fetch_add(1);
    return true;
}

void Acceptor::Leave(Connection* c) {
    {
        CLockGuard guard(lock_);
        c->AcceptLockHeld(lock_);
        if (ConnectionList<ClassLinks>* list = ListOf(c, c->cls)) {
            list->Drop(c);
        }
    }
    Release(c->peer);
}

bool Acceptor::Agrees(Connection* c) {
    CLockGuard guard(lock_);
    c->AcceptLockHeld(lock_);
    auto it = perAddress_.find(c->peer);
    if (it == perAddress_.end()) {
        return false;  // every live server connection is counted
    }
    // On its address's list of its class exactly while it has one and was not closed to
    // make room; on no other (the class lists share one pair of links).
    for (ConnectionClass cls : {ConnectionClass::kUnregistered, ConnectionClass::kIdle}) {
        ConnectionList<ClassLinks>* list = it->second.ListOf(cls);
        const bool ok = cls == c->cls ? list->Agrees(c) && list->Holds(c) == !c->evicted
                                      : list->View().CheckInvariants() && !list->View().Contains(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace vexo::net::detail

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

CEventSocket::CEventSocket() : state_(new (std::nothrow) EndpointState(queueLock)) {}

CEventSocket::~CEventSocket() {
    Stop();
    if (mainSocket != nullptr) {
        DeleteConnection(ConnectionOf(mainSocket));
    }
    delete mainSocket;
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

void CEventSocket::FailStart() {
    state_->workers.Stop();
    mainSocket->Close();
    state_->started.store(false);
}

int CEventSocket::StartServer(int port) {
    if (!state_ || port <= 0 || port > 65535 || state_->stopping.load() ||
        state_->started.exchange(true)) {
        return 0;
    }
    if (mainSocket == nullptr) {
        mainSocket = new (std::nothrow) winSocketEx(this);
    }
    if (mainSocket == nullptr || mainSocket->Create() != WSOCK_SUCCESS) {
        state_->started.store(false);
        return 0;
    }
    if (mainSocket->Listen(static_cast<unsigned>(port), ListenBacklog()) != WSOCK_SUCCESS) {
        FailStart();
        return 0;
    }
    // Past the descriptor limit accepts fail and newcomers wait in the backlog instead of
    // being refused: the connection limit stays below it.
    std::atomic<int>& maxConnections = state_->settings.maxConnections;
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

    if (state_->filterFactory != nullptr) {
        state_->filtered.store(true);
    }
    auto* listen = new (std::nothrow) CSocketThread();
    if (listen == nullptr || !state_->workers.Start(GetReadWorkers())) {
        delete listen;
        FailStart();
        return 0;
    }
    {
        CLockGuard guard(threadLock);
        if (!StartThread(listen->thread, [this] { ScoketListenProc(this); })) {
            delete listen;
            FailStart();
            return 0;
        }
        listenRecord_ = listen;
        LinkLocked(listen);
    }
    return StartCommon(nullptr) ? 1 : 0;
}

int CEventSocket::Connect(const char* host, unsigned port) {
    if (!state_ || state_->stopping.load() || state_->started.exchange(true)) {
        return 0;
    }
    if (mainSocket == nullptr) {
        mainSocket = new (std::nothrow) winSocketEx(this);
        if (mainSocket == nullptr) {
            state_->started.store(false);
            return 0;
        }
    }
    if (mainSocket->endpointData == nullptr) {
        mainSocket->endpointData = new (std::nothrow)
            Connection(mainSocket, queueLock, state_->output.Lock(), state_->acceptor.Lock());
        if (mainSocket->endpointData == nullptr) {
            state_->started.store(false);
            return 0;
        }
    }
    mainSocket->Create();
    mainSocket->set_ConnectTimeout(
        static_cast<int>(std::min<unsigned>(state_->connectTimeout, INT_MAX)));
    bool connected;
    if (state_->proxyAddress != nullptr) {
        mainSocket->proxyTimeoutMs = state_->proxyTimeout;
        state_->proxyResult = ProxyConnectTo(mainSocket, state_->proxyAddress, host, port, nullptr);
        connected = state_->proxyResult == PROXY_CONNECTED;
    } else {
        connected = mainSocket->Connect(host, port) == WSOCK_SUCCESS;
    }
    if (!connected || !StartClientFilter()) {
        mainSocket->Close();
        state_->started.store(false);
        return 0;
    }
    auto* reader = new (std::nothrow) CSocketThread(mainSocket, false);
    if (reader == nullptr || !StartCommon(reader)) {
        delete reader;
        return 0;
    }
    std::this_thread::sleep_for(kConnectSettle);
    OnConnectSuccess(0);
    return 1;
}

bool CEventSocket::StartClientFilter() {
    Connection* c = ConnectionOf(mainSocket);
    c->assembler.maxPayload = state_->settings.maxPayload.load();
    if (state_->filterFactory == nullptr) {
        return true;
    }
    std::unique_ptr<vexo::net::StreamFilter> filter;
    try {
        filter = state_->filterFactory->Make();
    } catch (...) {
    }
    if (!filter) {
        return false;
    }
    {
        CLockGuard out(c->outLock);
        // A connection made again after a broken one starts afresh.
        c->filter = std::move(filter);
        c->filtered = true;
        c->dead = false;
        c->closeAfterOutput = false;
        c->out.clear();
        c->plainOut.clear();
        c->outAt = 0;
    }
    c->handshakeDone.store(false);
    // The handshake's deadline runs from here, walked by the handling thread, which does
    // not run yet: a server that takes the connection and never answers the handshake
    // must not hold the client for good.
    c->acceptedMs = NowMs();
    c->deadlinePassed = false;
    state_->filtered.store(true);
    // The filter speaks first (a TLS client's hello) before the reader runs.
    if (!vexo::net::detail::StartFilter(c)) {
        return false;
    }
    state_->output.SendNow(c);
    CLockGuard out(c->outLock);
    return !c->dead;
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
    handleRecord_ = handler;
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
    if (!state_ || OnOwnThread()) {
        return;
    }
    state_->queue.Stop(state_->stopping);
    if (mainSocket != nullptr) {
        mainSocket->Shutdown();  // wakes the listening thread or the client's reader
    }
    state_->acceptor.EndListeners();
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
        if (listenRecord_ != nullptr) {
            listen = std::move(listenRecord_->thread);
        }
        if (handleRecord_ != nullptr) {
            handler = std::move(handleRecord_->thread);
        }
    }
    if (listen.joinable()) {
        listen.join();
    }
    if (handler.joinable()) {
        handler.join();
    }
    state_->workers.Stop();
    CSocketThread* rest;
    {
        CLockGuard guard(threadLock);
        rest = vexo::core::ListOf(firstThread, lastThread, threadCount).TakeAll();
        listenRecord_ = handleRecord_ = nullptr;
    }
    state_->acceptor.Clear();
    for (CSocketThread* r = rest; r != nullptr; r = r->next) {
        if (r->thread.joinable()) {
            r->thread.join();
        }
    }
    // Every thread has ended: nothing touches the queues or the buffers any more.
    while (Connection* c = state_->lingering.first) {
        state_->lingering.View().Unlink(c);
    }
    state_->queue.Drain();
    state_->output.Drain();
    while (rest != nullptr) {
        CSocketThread* next = rest->next;
        if (rest->ownsSocket && rest->socket != nullptr) {
            rest->socket->Close();
            DeleteConnection(ConnectionOf(rest->socket));
            state_->connectionCount.fetch_sub(1);
        }
        delete rest;
        rest = next;
    }
    if (mainSocket != nullptr && state_->started.load()) {
        mainSocket->Close();
        state_->started.store(false);
    }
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
    self->AcceptLoop(self->mainSocket, self->state_->filterFactory);
    return kThreadEndCode;
}

void CEventSocket::AcceptLoop(winSocketEx* listening, vexo::net::StreamFilterFactory* factory) {
    const std::atomic<bool>& stopping = state_->stopping;
    while (!stopping.load()) {
        auto* accepted = new (std::nothrow) winSocketEx(this);
        if (accepted == nullptr) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        if (accepted->Accept(listening->socketHandle) != WSOCK_SUCCESS) {
            const int err = accepted->lastErrorCode;
            delete accepted;
            if (stopping.load() || !TransientAcceptError(err)) {
                break;
            }
            if (err != ECONNABORTED && err != EPROTO) {
                std::this_thread::sleep_for(kRetryPause);
            }
            continue;
        }
        AcceptOne(accepted, factory);
    }
}

int CEventSocket::AddListener(int port, vexo::net::StreamFilterFactory* factory) {
    if (!state_ || port <= 0 || port > 65535 || !state_->started.load() ||
        state_->stopping.load() || state_->workers.Count() == 0) {
        return 0;
    }
    std::unique_ptr<Acceptor::Listener> listener(new (std::nothrow) Acceptor::Listener());
    if (!listener) {
        return 0;
    }
    listener->factory = factory;
    listener->socket = new (std::nothrow) winSocketEx(this);
    auto fail = [&listener] {
        if (listener->socket != nullptr) {
            listener->socket->Close();
            delete listener->socket;
        }
        return 0;
    };
    if (listener->socket == nullptr || listener->socket->Create() != WSOCK_SUCCESS ||
        listener->socket->Listen(static_cast<unsigned>(port), ListenBacklog()) != WSOCK_SUCCESS) {
        return fail();
    }
    if (factory != nullptr) {
        state_->filtered.store(true);
    }
    winSocketEx* socket = listener->socket;
    if (!StartThread(listener->thread, [this, socket, factory] { AcceptLoop(socket, factory); })) {
        return fail();
    }
    Acceptor::Listener* started = listener.get();
    if (!state_->acceptor.Keep(listener, state_->stopping)) {
        // Stopping (or no memory to keep it): end it here.
        started->socket->Shutdown();
        started->thread.join();
        return fail();
    }
    return 1;
}

void CEventSocket::AcceptOne(winSocketEx* accepted, vexo::net::StreamFilterFactory* factory) {
    EndpointState& st = *state_;
    auto refuse = [accepted] {
        accepted->Close();
        delete accepted;
    };
    if (st.connectionCount.load() >= st.settings.maxConnections.load()) {
        refuse();
        return;
    }
    std::unique_ptr<vexo::net::StreamFilter> filter;
    if (factory != nullptr) {
        try {
            filter = factory->Make();
        } catch (...) {
        }
        if (!filter) {
            refuse();  // the factory refused it (or had no memory)
            return;
        }
    }
    auto* c =
        new (std::nothrow) Connection(accepted, queueLock, st.output.Lock(), st.acceptor.Lock());
    auto* record = new (std::nothrow) CSocketThread(accepted, true);
    if (c == nullptr || record == nullptr) {
        delete c;
        delete record;
        refuse();
        return;
    }
    c->peer = accepted->peerAddress.sin_addr.s_addr;
    c->acceptedMs = NowMs();
    c->assembler.maxPayload = st.settings.maxPayload.load();
    c->worker = static_cast<int>(st.acceptor.NextWorker(st.workers.Count()));
    accepted->endpointData = c;
    bool admitted = st.acceptor.Admit(c->peer, st.settings.maxPerAddress.load());
    if (admitted && !HasRoomForNewcomer(c->peer)) {
        st.acceptor.Release(c->peer);
        admitted = false;
    }
    if (admitted && filter) {
        CLockGuard out(c->outLock);
        c->filter = std::move(filter);
        c->filtered = true;
    }
    // A filter that speaks first does so now; on a fresh socket its bytes fit the
    // kernel's buffer (a rest goes out with the connection's next output).
    if (admitted && !vexo::net::detail::StartFilter(c)) {
        st.acceptor.Release(c->peer);
        admitted = false;
    }
    if (admitted) {
        CLockGuard out(c->outLock);
        c->SendWaiting();
    }
    if (!admitted) {
        delete c;
        accepted->endpointData = nullptr;
        accepted->Close();
        delete record;  // owns and deletes the socket
        return;
    }
    CLockGuard guard(threadLock);
    // Listed before its worker watches it: its handler may reclassify it at once.
    st.acceptor.Enlist(c);
    // Watched under the thread lock, so that a clean-up finds the record linked.
    if (st.stopping.load() || !st.workers.Watch(c)) {
        st.acceptor.Leave(c);
        delete c;
        accepted->endpointData = nullptr;
        accepted->Close();
        delete record;
        return;
    }
    st.connectionCount.fetch_add(1);
    LinkLocked(record);
    std::printf("==接受到一个远程连接！\n");
    std::fflush(stdout);
}

bool CEventSocket::HasRoomForNewcomer(uint32_t peer) {
    EndpointState& st = *state_;
    const int limit = st.settings.maxConnections.load();
    const int count = st.connectionCount.load();
    if (!st.settings.makeRoom.load() || count >= limit) {
        return count < limit;
    }
    // Near the limit each newcomer closes one connection that may go, so that the count
    // stays below the limit while those clean-ups run. The last `reserve` places are
    // kept for addresses that hold few connections: a burst of reconnections from a
    // crowded address (its closed connections coming back at once) cannot fill them
    // before the clean-ups have run, and lock a newcomer out.
    const int reserve = std::clamp(limit / 32, 1, EVENT_SOCKET_MAX_ROOM_RESERVE);
    if (count < limit - 2 * reserve) {
        return true;
    }
    if (count >= limit - reserve && st.acceptor.Holding(peer) > unsigned(reserve)) {
        return false;
    }
    // With none that may go (every other one engaged) the place below the limit is still
    // the newcomer's.
    st.acceptor.MakeRoom();
    return true;
}

int CEventSocket::OnAccept(winSocketEx*) {
    return 1;
}

void CEventSocket::HandleClientDown(winSocketEx*) {}

void CEventSocket::OnConnectSuccess(unsigned) {}

// ---- handling ---------------------------------------------------------------------

long long CEventSocket::WaitSliceMs() const {
    const unsigned tick = state_->settings.tickInterval.load();
    long long slice = tick != 0 ? tick : kQueueWaitSliceMs;
    if (state_->output.HasStalled()) {
        slice = std::min(slice, kStalledRetryMs);
    }
    if (state_->settings.registerDeadline.load() > 0 || state_->filtered.load()) {
        slice = std::min(slice, kWalkMs);
    }
    if (state_->output.HasCoalesced()) {
        slice = std::min(slice, static_cast<long long>(EVENT_SOCKET_COALESCE_MS));
    }
    return slice;
}

void CEventSocket::CallTick() {
    state_->lastTickMs = NowMs();
    try {
        OnTick();
    } catch (...) {
        VEXO_TRACE("OnTick threw\n");
    }
}

unsigned long CEventSocket::MsgHandleProc(void* endpoint) {
    auto* self = static_cast<CEventSocket*>(endpoint);
    EndpointState& st = *self->state_;
    pthread_setname_np(pthread_self(), "vexo-handle");
    QueueEntry entry{};
    while (st.queue.Wait(entry, self->WaitSliceMs())) {
        if (entry.msg == nullptr && entry.down == nullptr) {
            const unsigned tick = st.settings.tickInterval.load();
            if (tick != 0 && NowMs() - st.lastTickMs >= tick) {
                self->CallTick();
                st.output.ScheduleTurn(self->SendsOnWorkers());
            }
            st.output.Housekeep(NowMs(), self->SendsOnWorkers());
            self->ReleaseLingering();
            self->WalkDeadlines(NowMs());
            GiveMemoryBack(st);
            continue;
        }
        self->HandleTurn(entry);
        st.queue.Pause(st.settings.handleInterval.load());
    }
    return 0;
}

void CEventSocket::HandleTurn(QueueEntry first) {
    EndpointState& st = *state_;
    // The turn's output waits in the connections' buffers and goes out together at its
    // end, one send per connection, in the order the connections were first written.
    tl_turnOf = this;
    HandleEntry(first);
    // With a pause a turn is one message (the pacing the pause sets).
    if (st.settings.handleInterval.load() == 0) {
        // The entries are taken a few at a time under one hold of the queue lock, in
        // the order one at a time would take them; new arrivals join the later takes.
        QueueEntry taken[EVENT_SOCKET_BATCH];
        int handled = 1;
        while (handled < EVENT_SOCKET_BATCH) {
            const int n = st.queue.TakeSome(taken, EVENT_SOCKET_BATCH - handled);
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
    st.output.ScheduleTurn(SendsOnWorkers());
    st.output.Housekeep(NowMs(), SendsOnWorkers());
    ReleaseLingering();
    WalkDeadlines(NowMs());
}

void CEventSocket::HandleEntry(QueueEntry entry) {
    CallTick();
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

bool CEventSocket::SendsOnWorkers() const {
    // With a pause the handling thread sends (the pacing the pause sets).
    return state_->settings.handleInterval.load() == 0 && state_->workers.Count() > 0;
}

namespace {

// Lets an idle filtered connection's filter speak unasked (a keep-alive ping); true when
// it has output to send. Handling thread (the deadline walk).
bool KeepAlive(Connection* c, long long now) {
    CLockGuard out(c->outLock);
    std::string toPeer;
    vexo::net::FilterResult r = vexo::net::FilterResult::kError;
    try {
        r = c->filter->Idle(static_cast<uint64_t>(now), toPeer);
    } catch (...) {
        r = vexo::net::FilterResult::kError;  // out of memory, or a filter that threw
    }
    if (r == vexo::net::FilterResult::kError ||
        !c->AppendWire(reinterpret_cast<const unsigned char*>(toPeer.data()), toPeer.size())) {
        c->deadlinePassed = true;
        c->socket->Shutdown();  // its reader queues the clean-up
        return false;
    }
    if (r == vexo::net::FilterResult::kClose) {
        c->closeAfterOutput = true;
    }
    return !toPeer.empty() || r == vexo::net::FilterResult::kClose;
}

}  // namespace

void CEventSocket::WalkDeadlines(long long now) {
    EndpointState& st = *state_;
    const unsigned deadline = st.settings.registerDeadline.load();
    const bool filtered = st.filtered.load();
    const unsigned handshake = filtered ? st.settings.filterDeadline.load() : 0;
    if ((deadline == 0 && !filtered) || now - st.lastWalkMs < kWalkMs) {
        return;
    }
    st.lastWalkMs = now;
    std::vector<Connection*> woken;  // filters that had something to say unasked
    {
        CLockGuard guard(threadLock);
        for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
            if (!r->ownsSocket || r->socket == nullptr || r->socket->endpointData == nullptr) {
                continue;
            }
            Connection* c = ConnectionOf(r->socket);
            const long long age = now - c->acceptedMs;
            const bool unregistered =
                deadline != 0 && !c->registered.load() && age >= static_cast<long long>(deadline);
            const bool handshaking = handshake != 0 && c->filtered && !c->handshakeDone.load() &&
                                     age >= static_cast<long long>(handshake);
            if (!c->deadlinePassed && (unregistered || handshaking)) {
                c->deadlinePassed = true;
                r->socket->Shutdown();  // its reader queues the clean-up
            } else if (c->filtered && c->handshakeDone.load() && !c->deadlinePassed &&
                       KeepAlive(c, now)) {
                woken.push_back(c);
            }
        }
    }
    WalkClientHandshake(now, handshake);
    // Connections are freed on this thread only, so those listed are still there.
    for (Connection* c : woken) {
        st.output.SendNow(c);
    }
}

void CEventSocket::WalkClientHandshake(long long now, unsigned handshake) {
    // The client's own connection is the endpoint's (it has no record that owns it) and
    // lives until the endpoint is destroyed; mainSocket was set before this thread ran.
    if (handshake == 0 || mainSocket == nullptr || mainSocket->endpointData == nullptr) {
        return;
    }
    Connection* c = ConnectionOf(mainSocket);
    if (c->filtered && !c->handshakeDone.load() && !c->deadlinePassed &&
        now - c->acceptedMs >= static_cast<long long>(handshake)) {
        c->deadlinePassed = true;
        mainSocket->Shutdown();  // its reader reports the connection down
    }
}

// ---- clean-up ---------------------------------------------------------------------

void CEventSocket::CleanUpConnection(winSocketEx* socket) {
    EndpointState& st = *state_;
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
    Connection* c = ConnectionOf(socket);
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
    }
    // A peer that only closed its side still reads: the answers to what it asked (the
    // last turn's output among them) go out before the connection closes.
    if (record->ownsSocket && c != nullptr && st.output.Linger(c)) {
        st.lingering.Add(c);
        return;
    }
    ReleaseConnection(record);
}

void CEventSocket::ReleaseConnection(CSocketThread* record) {
    EndpointState& st = *state_;
    winSocketEx* socket = record->socket;
    Connection* c = ConnectionOf(socket);
    {
        CLockGuard guard(threadLock);
        vexo::core::ListOf(firstThread, lastThread, threadCount).Unlink(record);
    }
    if (record->ownsSocket && c != nullptr) {
        st.lingering.Drop(c);
        st.acceptor.Leave(c);
        st.output.Forget(c);
        st.queue.Forget(c);
        // Its clean-up was its last entry: it stands on no list any more.
        assert(st.queue.Agrees(c) && st.output.Agrees(c) && st.acceptor.Agrees(c));
    }
    if (record->thread.joinable()) {
        record->thread.join();  // the reader has queued this clean-up and is ending
    }
    if (record->ownsSocket) {
        socket->Close();
        DeleteConnection(c);
        st.connectionCount.fetch_sub(1);
        ++st.releasedSinceTrim;
    }
    delete record;
}

void CEventSocket::ReleaseLingering() {
    EndpointState& st = *state_;
    for (Connection* c = st.lingering.first; c != nullptr;) {
        Connection* next = vexo::net::detail::LingerLinks::Next(c);
        bool gone;
        {
            CLockGuard out(c->outLock);
            gone = c->dead;  // its output is out, or it was given up
        }
        if (gone) {
            CSocketThread* record = nullptr;
            {
                CLockGuard guard(threadLock);
                for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
                    if (r->socket == c->socket) {
                        record = r;
                        break;
                    }
                }
            }
            if (record != nullptr) {
                ReleaseConnection(record);
            } else {
                st.lingering.Drop(c);
            }
        }
        c = next;
    }
}

bool CEventSocket::CheckInvariants() {
    if (!state_) {
        return true;
    }
    // Under the thread lock a clean-up cannot delete a connection meanwhile.
    CLockGuard guard(threadLock);
    if (!vexo::core::CheckList(firstThread, lastThread, threadCount)) {
        return false;
    }
    for (CSocketThread* r = firstThread; r != nullptr; r = r->next) {
        if (r->socket == nullptr || r->socket->endpointData == nullptr) {
            continue;
        }
        Connection* c = ConnectionOf(r->socket);
        if (!state_->queue.Agrees(c) || !state_->output.Agrees(c) ||
            (r->ownsSocket && !state_->acceptor.Agrees(c))) {
            return false;
        }
    }
    return true;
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
    if (socket == nullptr || msg == nullptr || !state_) {
        return WSOCK_BADARG;
    }
    if (socket != mainSocket && socket->endpointData != nullptr) {
        return state_->output.Append(ConnectionOf(socket), msg, /*coalesced=*/false,
                                     tl_turnOf == this);
    }
    Connection* c =
        socket == mainSocket && socket->endpointData != nullptr ? ConnectionOf(socket) : nullptr;
    return state_->output.SendDirect(socket, c, msg, socket != mainSocket);
}

int CEventSocket::SendMsgCoalesced(winSocketEx* socket, unsigned type, const unsigned char* data,
                                   int length) {
    if (socket == nullptr || length < 0 || !state_) {
        return WSOCK_BADARG;
    }
    if (socket == mainSocket || socket->endpointData == nullptr ||
        state_->settings.handleInterval.load() != 0) {
        return SendMsgToClient(socket, type, data, length);
    }
    CMsg msg(type, static_cast<unsigned>(length), data);
    return state_->output.Append(ConnectionOf(socket), &msg, /*coalesced=*/true, tl_turnOf == this);
}

// ---- settings ---------------------------------------------------------------------
// Without a state (no memory at construction) the setters do nothing and the getters
// give the defaults.

void CEventSocket::MarkRegistered(winSocketEx* socket) {
    if (socket != nullptr && socket != mainSocket && socket->endpointData != nullptr && state_) {
        Connection* c = ConnectionOf(socket);
        c->registered.store(true);
        state_->acceptor.Reclass(c, vexo::net::ConnectionClass::kIdle, /*upgradeOnly=*/true);
    }
}

void CEventSocket::SetConnectionClass(winSocketEx* socket, vexo::net::ConnectionClass cls) {
    if (socket == nullptr || socket == mainSocket || socket->endpointData == nullptr || !state_) {
        return;
    }
    Connection* c = ConnectionOf(socket);
    if (cls != vexo::net::ConnectionClass::kUnregistered) {
        c->registered.store(true);
    }
    state_->acceptor.Reclass(c, cls, /*upgradeOnly=*/false);
}

unsigned long long CEventSocket::GetRoomEvictions() const {
    return state_ ? state_->acceptor.Evictions() : 0;
}

void CEventSocket::SetProxy(const PROXY_ADDRESS_T* proxy) {
    if (state_) {
        state_->proxyAddress = proxy;
    }
}

void CEventSocket::SetProxyTimeout(unsigned milliseconds) {
    if (state_) {
        state_->proxyTimeout = milliseconds;
    }
}

void CEventSocket::SetConnectTimeout(unsigned milliseconds) {
    if (state_) {
        state_->connectTimeout = milliseconds;
    }
}

unsigned CEventSocket::GetConnectTimeout() const {
    return state_ ? state_->connectTimeout : 0;
}

int CEventSocket::GetProxyResult() const {
    return state_ ? state_->proxyResult : -1;
}

#define VEXO_EVENT_SOCKET_SET(name, field, type) \
    void CEventSocket::name(type value) {        \
        if (state_) {                            \
            state_->settings.field.store(value); \
        }                                        \
    }
VEXO_EVENT_SOCKET_SET(SetHandleInterval, handleInterval, unsigned)
VEXO_EVENT_SOCKET_SET(SetTickInterval, tickInterval, unsigned)
VEXO_EVENT_SOCKET_SET(SetMaxConnections, maxConnections, int)
VEXO_EVENT_SOCKET_SET(SetSendTimeout, sendTimeout, unsigned)
VEXO_EVENT_SOCKET_SET(SetMaxPendingOutput, maxPendingOutput, unsigned)
VEXO_EVENT_SOCKET_SET(SetReadWorkers, readWorkers, unsigned)
VEXO_EVENT_SOCKET_SET(SetMaxPerAddress, maxPerAddress, unsigned)
VEXO_EVENT_SOCKET_SET(SetRegisterDeadline, registerDeadline, unsigned)
VEXO_EVENT_SOCKET_SET(SetMakeRoom, makeRoom, bool)

VEXO_EVENT_SOCKET_SET(SetFilterDeadline, filterDeadline, unsigned)
#undef VEXO_EVENT_SOCKET_SET

void CEventSocket::SetStreamFilterFactory(vexo::net::StreamFilterFactory* factory) {
    if (state_) {
        state_->filterFactory = factory;
    }
}

void CEventSocket::SetMaxPayload(unsigned bytes) {
    if (state_) {
        state_->settings.maxPayload.store(bytes > INT_MAX ? static_cast<unsigned>(INT_MAX) : bytes);
    }
}

void CEventSocket::SetMaxQueued(unsigned messages, unsigned bytes) {
    if (state_) {
        state_->settings.maxQueued.store(messages == 0 ? 1 : messages);
        state_->settings.maxQueuedBytes.store(bytes);
    }
}

unsigned CEventSocket::GetHandleInterval() const {
    return state_ ? state_->settings.handleInterval.load() : EVENT_SOCKET_DEFAULT_INTERVAL_MS;
}

unsigned CEventSocket::GetMaxPayload() const {
    return state_ ? state_->settings.maxPayload.load() : MSG_DEFAULT_MAX_PAYLOAD;
}

unsigned CEventSocket::GetSendTimeout() const {
    return state_ ? state_->settings.sendTimeout.load() : EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS;
}

int CEventSocket::GetMaxConnections() const {
    return state_ ? state_->settings.maxConnections.load() : EVENT_SOCKET_DEFAULT_MAX_CONNECTIONS;
}

int CEventSocket::GetConnectionCount() const {
    return state_ ? state_->connectionCount.load() : 0;
}

size_t CEventSocket::GetQueuedMessages() {
    return state_ ? state_->queue.QueuedMessages() : 0;
}

int CEventSocket::pop_message(CMsg*& msg) {
    if (!state_) {
        return 0;
    }
    state_->queue.LockHeld(queueLock);
    return state_->queue.TakeMessage(msg) ? 1 : 0;
}
