#include "vexo/net/event_socket.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"
#include "vexo/core/trace.h"

namespace {

constexpr auto kQueueWaitSlice = std::chrono::milliseconds(5000);
// How long a reader pauses before it tries again to queue its connection's clean-up.
constexpr auto kOutOfMemoryRetry = std::chrono::milliseconds(10);
constexpr unsigned long kThreadEndCode = 0xFFFFFFFFul;

void DeleteMessage(CMsg* msg) {
    VEXO_FREE(msg->data);
    delete msg;
}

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

}  // namespace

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
    delete mainSocket;
}

void CEventSocket::SetMaxPayload(unsigned bytes) {
    maxPayload.store(bytes > INT_MAX ? static_cast<unsigned>(INT_MAX) : bytes);
}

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
    if (mainSocket->Listen(static_cast<unsigned>(port), EVENT_SOCKET_BACKLOG) != WSOCK_SUCCESS) {
        mainSocket->Close();
        started.store(false);
        return 0;
    }
    char ip[16] = {};
    winSocket::get_LocalIP(ip);
    std::printf("Orvia! v0.1\n");
    std::printf("by the vexo authors\n");
    std::printf("==服务器工作在(%s)端口(%d)\n", ip, port);
    std::fflush(stdout);

    auto* listen = new (std::nothrow) CSocketThread();
    if (listen == nullptr) {
        mainSocket->Close();
        started.store(false);
        return 0;
    }
    {
        CLockGuard guard(threadLock);
        if (!StartThread(listen->thread, [this] { ScoketListenProc(this); })) {
            delete listen;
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
    CSocketThread* rest;
    {
        CLockGuard guard(threadLock);
        rest = vexo::core::ListOf(firstThread, lastThread, threadCount).TakeAll();
        listenRecord = handleRecord = nullptr;
    }
    while (rest != nullptr) {
        CSocketThread* next = rest->next;
        if (rest->thread.joinable()) {
            rest->thread.join();
        }
        if (rest->ownsSocket && rest->socket != nullptr) {
            rest->socket->Close();
            connectionCount.fetch_sub(1);
        }
        delete rest;
        rest = next;
    }
    DrainQueue();
    if (mainSocket != nullptr && started.load()) {
        mainSocket->Close();
        started.store(false);
    }
}

void CEventSocket::DrainQueue() {
    std::deque<QueueEntry> left;
    {
        CLockGuard guard(queueLock);
        left.swap(queue);
    }
    for (const QueueEntry& e : left) {
        if (e.msg != nullptr) {
            DeleteMessage(e.msg);
        }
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
    if (connectionCount.load() >= maxConnections.load()) {
        accepted->Close();
        delete accepted;
        return;
    }
    if (const unsigned ms = sendTimeout.load(); ms > 0) {
        accepted->set_SendTimeout(static_cast<int>(std::min(ms, 0x7FFFFFFFu)));
    }
    auto* record = new (std::nothrow) CSocketThread(accepted, true);
    if (record == nullptr) {
        accepted->Close();
        delete accepted;
        return;
    }
    CLockGuard guard(threadLock);
    if (stopping.load() || !StartThread(record->thread, [accepted] { ScoketReadProc(accepted); })) {
        accepted->Close();
        delete record;
        return;
    }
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
    CMsgAssembler assembler(maxPayload.load());
    unsigned char chunk[MSG_CHUNK_SIZE];
    while (socket->Receive(reinterpret_cast<char*>(chunk), MSG_CHUNK_SIZE) != WSOCK_FAILED) {
        const int r = assembler.PutChunk(chunk);
        if (r == CMsgAssembler::kComplete) {
            CMsg* msg = assembler.TakeMessage();
            msg->SetMessageSender(socket);
            if (Push(QueueEntry{msg, nullptr})) {
                return 1;
            }
            DeleteMessage(msg);  // out of memory: the connection is given up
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
    while (!stopping.load() && !Push(QueueEntry{nullptr, socket})) {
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

bool CEventSocket::Push(QueueEntry entry) {
    {
        CLockGuard guard(queueLock);
        try {
            queue.push_back(entry);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    queueSignal.notify_one();
    return true;
}

int CEventSocket::pop_message(CMsg*& msg) {
    if (queue.empty() || queue.front().msg == nullptr) {
        return 0;
    }
    msg = queue.front().msg;
    queue.pop_front();
    return 1;
}

bool CEventSocket::WaitEntry(QueueEntry& entry) {
    CLockGuard guard(queueLock);
    for (;;) {
        const unsigned tick = tickInterval.load();
        const auto slice = tick != 0 ? std::chrono::milliseconds(tick) : kQueueWaitSlice;
        if (CCondWait(queueSignal, queueLock, slice, [this]() VEXO_REQUIRES(queueLock) {
                return stopping.load() || !queue.empty();
            })) {
            break;
        }
        if (tick != 0) {
            entry = QueueEntry{nullptr, nullptr};  // a tick: nothing arrived in time
            return true;
        }
    }
    if (stopping.load()) {
        return false;
    }
    entry = queue.front();
    queue.pop_front();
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
    QueueEntry entry{};
    while (self->WaitEntry(entry)) {
        try {
            self->OnTick();
        } catch (...) {
            VEXO_TRACE("OnTick threw\n");
        }
        if (entry.msg == nullptr && entry.down == nullptr) {
            continue;  // only the tick
        }
        if (entry.msg != nullptr) {
            try {
                self->HandleMsg(entry.msg->GetMessageSender(), entry.msg);
            } catch (...) {
                VEXO_TRACE("a message handler threw; message dropped\n");
            }
            DeleteMessage(entry.msg);
        } else {
            self->CleanUpConnection(entry.down);
        }
        self->PauseInterval();
    }
    return 0;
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
    }
    if (record->thread.joinable()) {
        record->thread.join();  // the reader has queued this clean-up and is ending
    }
    if (record->ownsSocket) {
        socket->Close();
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
    CLockGuard guard(sendLock);
    const int rc = msg->Send(socket);
    if (rc == WSOCK_FAILED && socket != mainSocket) {
        // A server connection whose send failed or timed out may hold part of a frame:
        // nothing more can go on it. Shutting it down ends its reader, whose clean-up
        // follows on the handling thread.
        socket->Shutdown();
    }
    return rc;
}
