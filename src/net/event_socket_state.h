// The private state of an event socket: the record of each connection it reads and the
// four parts that share the work, each with one job and one lock:
//   HandlerQueue     received entries waiting for the handling thread (the queue lock)
//   OutputScheduler  connections with output to send or retry (the send lock)
//   ReadWorkers      the epoll threads that read (and, interval 0, send) connections
//   Acceptor         the listening thread's bookkeeping: worker turn, per-address counts
// A connection stands on a part's list exactly while its link for that list is set, so
// "listed" is "linked" and putting it on a list cannot fail.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/net/event_socket.h"
#include "vexo/net/stream_filter.h"

namespace vexo::net::detail {

inline void DeleteMessage(CMsg* msg) {
    VEXO_FREE(msg->data);
    delete msg;
}

// Bookkeeping of one queued message, counted against its connection's byte bound.
constexpr size_t kEntryOverhead = 64;

inline size_t EntryBytes(const CMsg* msg) {
    return msg->length + kEntryOverhead;
}

// The size of a cache line on the machines we build for.
constexpr size_t kCacheLine = 64;

// An output buffer larger than this is given back once it is empty.
constexpr size_t kKeptOutputCapacity = 64u << 10;

inline long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A queue entry: a message, or the clean-up of a broken connection.
struct QueueEntry {
    CMsg* msg;
    winSocketEx* down;
};

// The endpoint's settings: written by the setters, read by every thread.
struct Settings {
    std::atomic<unsigned> handleInterval{EVENT_SOCKET_DEFAULT_INTERVAL_MS};
    std::atomic<unsigned> tickInterval{0};
    std::atomic<unsigned> maxPayload{MSG_DEFAULT_MAX_PAYLOAD};
    std::atomic<int> maxConnections{EVENT_SOCKET_DEFAULT_MAX_CONNECTIONS};
    std::atomic<unsigned> sendTimeout{EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS};
    std::atomic<unsigned> maxPendingOutput{EVENT_SOCKET_DEFAULT_MAX_PENDING_OUTPUT};
    std::atomic<unsigned> maxQueued{EVENT_SOCKET_DEFAULT_MAX_QUEUED};
    std::atomic<unsigned> maxQueuedBytes{EVENT_SOCKET_DEFAULT_MAX_QUEUED_BYTES};
    std::atomic<unsigned> maxPerAddress{0};
    std::atomic<unsigned> registerDeadline{0};
    std::atomic<unsigned> readWorkers{0};
    std::atomic<unsigned> filterDeadline{EVENT_SOCKET_DEFAULT_FILTER_DEADLINE_MS};
    std::atomic<bool> makeRoom{false};
};

// Per connection the endpoint reads (winSocketEx::endpointData). A server connection's
// is made by the listening thread before its worker watches it and deleted by the
// clean-up its worker queued (or by Stop); the client's lives with the endpoint.
struct Connection {
    Connection(winSocketEx* s, CMutex& queueLockOf, CMutex& sendLockOf, CMutex& acceptLockOf)
        : socket(s), queueLock(queueLockOf), sendLock(sendLockOf), acceptLock(acceptLockOf) {}

    winSocketEx* const socket;
    CMutex& queueLock;   // the endpoint's, guarding the queue fields below
    CMutex& sendLock;    // the output scheduler's, guarding the list links below
    CMutex& acceptLock;  // the acceptor's, guarding the class fields below

    // Set by the listening thread before the worker sees the connection; read-only after.
    uint32_t peer = 0;  // peer IPv4 address, network order (server connections)
    long long acceptedMs = 0;
    int worker = -1;  // index of the read worker; -1 for the client's connection
    std::atomic<bool> registered{false};
    // Its filter has been Ready() once: the handshake deadline no longer runs. Set by
    // its reader, read by the handling thread's deadline walk.
    std::atomic<bool> handshakeDone{false};
    bool deadlinePassed = false;  // handling thread only
    // The acceptor's lock: what the connection is to its handler, the links of the list
    // of its class (unregistered or idle; an engaged one is on none), and whether it was
    // closed to make room (then it is on none either).
    ConnectionClass cls VEXO_GUARDED_BY(acceptLock) = ConnectionClass::kUnregistered;
    bool evicted VEXO_GUARDED_BY(acceptLock) = false;
    uint64_t classSince VEXO_GUARDED_BY(acceptLock) = 0;  // when it entered its class (a count)
    Connection* classNext VEXO_GUARDED_BY(acceptLock) = nullptr;
    Connection* classPrev VEXO_GUARDED_BY(acceptLock) = nullptr;
    void AcceptLockHeld(const CMutex& held) const VEXO_ASSERT_CAPABILITY(acceptLock) {
        assert(&held == &acceptLock);
        (void)held;
    }

    // Its reader only (a worker, or the client's reader thread; Stop once they ended):
    // the reassembly, a chunk begun, plain bytes not yet fed because the connection was
    // full, the complete message that found no room, and whether it has a filter.
    alignas(kCacheLine) CMsgAssembler assembler;
    unsigned char partial[MSG_CHUNK_SIZE] = {};
    size_t partialLen = 0;
    std::vector<unsigned char> unfed;
    CMsg* held = nullptr;
    bool filtered = false;  // `filter` is set (read here, away from the output's line)

    // The queue lock (HandlerQueue): received entries in arrival order (the clean-up,
    // when queued, is the last), their byte count, whether its reader waits for room,
    // and the links of the ready ring and of its worker's resume list. (Each group of
    // fields starts a cache line of its own: the reader, the handling thread and the
    // senders write them on different cores. The ring's links sit beside the entries, so
    // that linking a neighbour fetches what its next turn reads anyway.)
    alignas(kCacheLine) Connection* readyNext VEXO_GUARDED_BY(queueLock) = nullptr;
    Connection* readyPrev VEXO_GUARDED_BY(queueLock) = nullptr;
    std::deque<QueueEntry> in VEXO_GUARDED_BY(queueLock);
    size_t inBytes VEXO_GUARDED_BY(queueLock) = 0;
    bool readerWaits VEXO_GUARDED_BY(queueLock) = false;
    Connection* resumeNext VEXO_GUARDED_BY(queueLock) = nullptr;
    Connection* resumePrev VEXO_GUARDED_BY(queueLock) = nullptr;
    // The queue lock under the part's own name is this one.
    void QueueLockHeld(const CMutex& held) const VEXO_ASSERT_CAPABILITY(queueLock) {
        assert(&held == &queueLock);
        (void)held;
    }

    // The send lock (OutputScheduler): links of the coalesced, stalled and per-worker
    // send lists.
    alignas(kCacheLine) Connection* coalescedNext VEXO_GUARDED_BY(sendLock) = nullptr;
    Connection* coalescedPrev VEXO_GUARDED_BY(sendLock) = nullptr;
    Connection* stalledNext VEXO_GUARDED_BY(sendLock) = nullptr;
    Connection* stalledPrev VEXO_GUARDED_BY(sendLock) = nullptr;
    Connection* sendNext VEXO_GUARDED_BY(sendLock) = nullptr;
    Connection* sendPrev VEXO_GUARDED_BY(sendLock) = nullptr;
    void SendLockHeld(const CMutex& held) const VEXO_ASSERT_CAPABILITY(sendLock) {
        assert(&held == &sendLock);
        (void)held;
    }

    // Handling thread only: the links of the turn's output list, and of the list of
    // connections cleaned up while their output still waited for the peer (they close
    // once it is out, or at the send time-out).
    alignas(kCacheLine) Connection* turnNext = nullptr;
    Connection* turnPrev = nullptr;
    Connection* lingerNext = nullptr;
    Connection* lingerPrev = nullptr;
    // The worker sending it (while `sending`) only: the link of that worker's batch.
    Connection* batchNext = nullptr;

    // Taken after the send lock when both are held. Guards the output: frames not yet
    // taken by the peer (from outAt on, already filtered), the time output last went out,
    // whether the connection is given up, whether it is to close once its output is out,
    // whether its worker is sending it (then `flight` from flightAt, inFlight bytes, is
    // that worker's until it takes the lock again, and nobody else sends on the
    // connection), whether someone waits for that to end, and the filter's output side.
    alignas(kCacheLine) CMutex outLock;
    std::vector<unsigned char> out VEXO_GUARDED_BY(outLock);
    size_t outAt VEXO_GUARDED_BY(outLock) = 0;
    long long lastProgressMs VEXO_GUARDED_BY(outLock) = 0;
    bool dead VEXO_GUARDED_BY(outLock) = false;
    bool closeAfterOutput VEXO_GUARDED_BY(outLock) = false;
    bool sending VEXO_GUARDED_BY(outLock) = false;
    bool sendWaited VEXO_GUARDED_BY(outLock) = false;
    std::vector<unsigned char> flight;
    size_t flightAt = 0;
    size_t inFlight VEXO_GUARDED_BY(outLock) = 0;
    // The filter (null: plain), set before any other thread sees the connection. Both
    // directions are called under outLock (FromPeer by the reader, ToPeer by the
    // sender), so one call runs at a time.
    std::unique_ptr<vexo::net::StreamFilter> filter VEXO_PT_GUARDED_BY(outLock);
    // A filtered connection's frames not yet given to its filter: they go through it
    // together when the output is sent (Seal), so a TLS record carries a turn's frames
    // instead of one frame each.
    std::vector<unsigned char> plainOut VEXO_GUARDED_BY(outLock);

    // Output waiting for the peer, not counting what its worker is sending.
    bool Waits() const VEXO_REQUIRES(outLock) {
        return !dead && (outAt < out.size() || !plainOut.empty());
    }
    // Passes the frames waiting in plainOut through the filter into `out`; gives the
    // connection up when the filter fails. Every sender calls it before it takes `out`.
    void Seal() VEXO_REQUIRES(outLock);
    // Sends what waits without blocking (nothing while its worker sends); gives the
    // connection up on a failure. True when output is left waiting for the peer.
    bool SendWaiting() VEXO_REQUIRES(outLock);
    // Gives the output up and shuts the connection down (its clean-up follows).
    void Drop() VEXO_REQUIRES(outLock);
    // Shuts the connection down once nothing waits any more, when it is to close.
    void CloseWhenSent() VEXO_REQUIRES(outLock);
    // Gives back the sent head of a large buffer.
    void Compact() VEXO_REQUIRES(outLock);
    // Appends msg as one frame of `total` bytes (through the filter when there is one).
    // WSOCK_SUCCESS; WSOCK_FAILED (the connection dropped) when the filter or the memory
    // fails; WSOCK_BADARG for a frame that cannot be written.
    int AppendFrame(CMsg* msg, size_t total) VEXO_REQUIRES(outLock);
    // Appends wire bytes to the output; false out of memory.
    bool AppendWire(const unsigned char* data, size_t size) VEXO_REQUIRES(outLock);
    // Its worker, while `sending`: the system calls of one flight of `total` bytes
    // (without the output lock); the bytes sent, SIZE_MAX when the connection broke.
    size_t SendFlight(size_t total);
    // Then, with the lock again: gives the connection up when it broke, or puts an unsent
    // rest back before what was added meanwhile; true when that rest waits for the peer.
    bool KeepRest(size_t sent, size_t total) VEXO_REQUIRES(outLock);
};

using ReadyLinks =
    vexo::core::ListLinks<Connection, &Connection::readyNext, &Connection::readyPrev>;
using ResumeLinks =
    vexo::core::ListLinks<Connection, &Connection::resumeNext, &Connection::resumePrev>;
using CoalescedLinks =
    vexo::core::ListLinks<Connection, &Connection::coalescedNext, &Connection::coalescedPrev>;
using StalledLinks =
    vexo::core::ListLinks<Connection, &Connection::stalledNext, &Connection::stalledPrev>;
using SendLinks = vexo::core::ListLinks<Connection, &Connection::sendNext, &Connection::sendPrev>;
using TurnLinks = vexo::core::ListLinks<Connection, &Connection::turnNext, &Connection::turnPrev>;
using ClassLinks =
    vexo::core::ListLinks<Connection, &Connection::classNext, &Connection::classPrev>;
using LingerLinks =
    vexo::core::ListLinks<Connection, &Connection::lingerNext, &Connection::lingerPrev>;

// The head, tail and count of one list of connections, and a view over them.
template <class Links>
struct ConnectionList {
    Connection* first = nullptr;
    Connection* last = nullptr;
    int count = 0;
    vexo::core::IntrusiveList<Links> View() { return {first, last, count}; }
    // Whether c is on this list: its back link is set, or it is the head.
    bool Holds(Connection* c) const { return Links::Prev(c) != nullptr || first == c; }
    // Links c at the tail unless it is already on the list.
    void Add(Connection* c) {
        if (!Holds(c)) {
            View().PushBack(c);
        }
    }
    void Drop(Connection* c) {
        if (Holds(c)) {
            View().Unlink(c);
        }
    }
    // The list is well formed and c stands on it exactly when its links say so.
    bool Agrees(Connection* c) {
        return View().CheckInvariants() && Holds(c) == View().Contains(c);
    }
};

class ReadWorkers;

// Received entries, per connection in arrival order, and the ring of connections that
// have some (one entry per connection and round). Writers: the readers; reader: the
// handling thread; Stop drains it. Its lock is the endpoint's queue lock.
class HandlerQueue {
  public:
    HandlerQueue(CMutex& lock, const Settings& settings, const std::atomic<bool>& stopping)
        : lock_(lock), settings_(settings), stopping_(stopping) {}

    enum class Added { kQueued, kNoRoom, kFailed };
    // Sized before the workers start: one resume list per worker. False out of memory.
    bool SetWorkers(ReadWorkers* workers, size_t count) VEXO_EXCLUDES(lock_);
    // The client's reader: queues a message once its connection has room (waits for it).
    // False when the endpoint stops or out of memory.
    bool AddWhenRoom(Connection* c, CMsg* msg) VEXO_EXCLUDES(lock_);
    // A read worker: queues msg without waiting; kNoRoom when c holds its bound (the
    // worker is woken through c's resume list once the handler has taken one entry).
    Added TryAdd(Connection* c, CMsg* msg) VEXO_EXCLUDES(lock_);
    // Queues c's clean-up behind its messages; false out of memory or stopping.
    bool AddDown(Connection* c) VEXO_EXCLUDES(lock_);
    // Handling thread: waits up to sliceMs for an entry; false when stopping. An entry
    // with neither message nor clean-up: the wait ran out.
    bool Wait(QueueEntry& entry, long long sliceMs) VEXO_EXCLUDES(lock_);
    // Up to max entries without waiting, under one hold of the lock.
    int TakeSome(QueueEntry* out, int max) VEXO_EXCLUDES(lock_);
    // The next entry without waiting; false when none.
    bool Take(QueueEntry& entry) VEXO_REQUIRES(lock_);
    // The oldest message when the head entry is one.
    bool TakeMessage(CMsg*& msg) VEXO_REQUIRES(lock_);
    // A worker: the next of its connections that has room again, or null.
    Connection* TakeResumed(size_t worker) VEXO_EXCLUDES(lock_);
    // Sleeps ms, or until the endpoint stops.
    void Pause(unsigned ms) VEXO_EXCLUDES(lock_);
    // Marks the stop (under the lock, so no waiter misses it) and wakes every waiter.
    void Stop(std::atomic<bool>& stopping) VEXO_EXCLUDES(lock_);
    // Frees every queued message and empties the lists; every thread has ended.
    void Drain() VEXO_EXCLUDES(lock_);
    size_t QueuedMessages() VEXO_EXCLUDES(lock_);
    // Unlinks c from the resume list of its worker (its clean-up).
    void Forget(Connection* c) VEXO_EXCLUDES(lock_);
    bool Agrees(Connection* c) VEXO_EXCLUDES(lock_);
    // The queue lock held under the endpoint's name for it is this part's lock.
    void LockHeld(const CMutex& held) const VEXO_ASSERT_CAPABILITY(lock_) {
        assert(&held == &lock_);
        (void)held;
    }

  private:
    bool AddLocked(Connection* c, QueueEntry entry, size_t bytes) VEXO_REQUIRES(lock_);
    bool HasRoom(Connection* c, size_t bytes) VEXO_REQUIRES(lock_);

    CMutex& lock_;
    const Settings& settings_;
    const std::atomic<bool>& stopping_;
    // A new entry or the stop: the handling thread waits on it.
    std::condition_variable entrySignal_;
    // Room in a connection's queue or the stop: the client's reader waits on it.
    std::condition_variable roomSignal_;
    ConnectionList<ReadyLinks> ready_ VEXO_GUARDED_BY(lock_);
    std::vector<ConnectionList<ResumeLinks>> resume_ VEXO_GUARDED_BY(lock_);
    ReadWorkers* workers_ = nullptr;  // set before the workers start
};

// Output of the server's connections that is not sent at the moment it is appended:
// the turn's (sent at the turn's end), the coalesced (with the next other output, at
// the latest after EVENT_SOCKET_COALESCE_MS), the per-worker send lists (interval 0),
// and output the peer has not taken yet (retried, dropped past the send time-out).
class OutputScheduler {
  public:
    OutputScheduler(const Settings& settings) : settings_(settings) {}

    bool SetWorkers(ReadWorkers* workers, size_t count) VEXO_EXCLUDES(lock_);
    // Appends a whole frame to c's output. inTurn: the handling thread in a turn (the
    // frame waits for the turn's end). WSOCK_* result.
    int Append(Connection* c, CMsg* msg, bool coalesced, bool inTurn) VEXO_EXCLUDES(lock_);
    // A frame on a socket without buffer (the client's connection), blocking, under the
    // send lock; through c's filter when it has one (c may be null).
    int SendDirect(winSocketEx* socket, Connection* c, CMsg* msg, bool serverConnection)
        VEXO_EXCLUDES(lock_);
    // Handling thread, at a turn's end: the turn's output to the workers (toWorkers) or
    // sent here in the order of first append.
    void ScheduleTurn(bool toWorkers) VEXO_EXCLUDES(lock_);
    // Handling thread: coalesced output that is due, retries, the send time-out.
    void Housekeep(long long now, bool toWorkers) VEXO_EXCLUDES(lock_);
    // A worker: sends the connections on its send list with no lock held around the
    // system calls.
    void SendListed(size_t worker) VEXO_EXCLUDES(lock_);
    // Sends the output waiting in c's buffer now (what its filter has for the peer): a
    // server connection without blocking (a rest is retried), the client's blocking.
    void SendNow(Connection* c) VEXO_EXCLUDES(lock_);
    // Clean-up (handling thread): unlinks c from every list, after its worker has let
    // go of it.
    void Forget(Connection* c) VEXO_EXCLUDES(lock_);
    // Clean-up of a connection whose peer may still read (it only closed its side): once
    // its worker has let go, sends what c's buffer holds without blocking and marks it to
    // close when that is out. True when some of it still waits for the peer: c is then
    // retried like any slow peer and given up at the send time-out.
    bool Linger(Connection* c) VEXO_EXCLUDES(lock_);
    void Drain() VEXO_EXCLUDES(lock_);
    bool Agrees(Connection* c) VEXO_EXCLUDES(lock_);
    bool HasStalled() const { return stalledCount_.load() > 0; }
    bool HasCoalesced() const { return coalescedCount_.load() > 0; }

    // The send lock, for the connections' annotations (Connection::sendLock).
    CMutex& Lock() { return lock_; }

  private:
    void Schedule(Connection* c, bool toWorkers) VEXO_REQUIRES(lock_);
    bool SendHere(Connection* c) VEXO_REQUIRES(lock_);
    void AddStalled(Connection* c) VEXO_REQUIRES(lock_);
    void WakeDue() VEXO_EXCLUDES(lock_);
    void SendOutside(Connection* c) VEXO_EXCLUDES(lock_);
    // The client's connection: sends its whole buffer, blocking; false when it broke.
    bool SendBlocking(Connection* c) VEXO_REQUIRES(lock_);

    // The send lock: the lists below, frames sent straight on an unbuffered socket.
    // Taken before a connection's output lock when both are held.
    CMutex lock_;
    const Settings& settings_;
    ReadWorkers* workers_ = nullptr;  // set before the workers start
    // Signals that a worker has let go of a connection (its clean-up waits for that).
    std::condition_variable sendDone_;
    ConnectionList<StalledLinks> stalled_ VEXO_GUARDED_BY(lock_);
    ConnectionList<CoalescedLinks> coalesced_ VEXO_GUARDED_BY(lock_);
    long long coalescedSinceMs_ VEXO_GUARDED_BY(lock_) = 0;
    std::vector<ConnectionList<SendLinks>> sendOf_ VEXO_GUARDED_BY(lock_);
    // Per worker, given work since its last wake-up; woken after the send lock.
    std::unique_ptr<std::atomic<bool>[]> wakeDue_;
    size_t workerCount_ = 0;
    std::atomic<bool> anyWakeDue_{false};
    // Handling thread only (and Stop once it has ended).
    ConnectionList<TurnLinks> turn_;
    std::atomic<int> stalledCount_{0};
    std::atomic<int> coalescedCount_{0};
};

// One read worker: its epoll set, its wake-up descriptor, its thread and read buffer.
struct Worker {
    size_t index = 0;
    int epollFd = -1;
    int wakeFd = -1;  // eventfd: a resume or send list or the end
    std::atomic<bool> quit{false};
    std::atomic<bool> asleep{false};  // about to wait in epoll, or waiting
    std::atomic<bool> listed{false};  // its resume or send list may hold work
    std::thread thread;
    std::vector<unsigned char> buffer;
};

struct EndpointState;

// The server's read workers. Made by Start before the listening thread runs and ended by
// Stop; the set of workers does not change in between.
class ReadWorkers {
  public:
    explicit ReadWorkers(EndpointState& state) : state_(state) {}
    bool Start(unsigned count);
    void Stop();
    size_t Count() const { return workers_.size(); }
    // Watches c on worker c->worker (edge-triggered); false when epoll refuses.
    bool Watch(Connection* c);
    // Makes the worker look at its lists: writes its wake-up when it waits in epoll.
    void Wake(size_t worker);

  private:
    void Loop(Worker* w);
    // untilDry: read until the kernel has nothing more (else a short read ends it).
    void ReadReady(Worker* w, Connection* c, bool untilDry);
    void ReadDown(Worker* w, Connection* c);

    EndpointState& state_;
    std::vector<Worker*> workers_;
};

// The listening thread's bookkeeping: which worker gets the next connection, how many
// connections each IPv4 address holds, and, per address and class in the order they
// entered it, the connections that may be closed to make room for a newcomer near the
// limit (its own lock: the listening thread admits and makes room, the handling thread
// reclassifies and releases).
class Acceptor {
  public:
    // One more listening socket (AddListener) and its accepting thread.
    struct Listener {
        winSocketEx* socket = nullptr;  // owned
        vexo::net::StreamFilterFactory* factory = nullptr;
        std::thread thread;
    };
    // Keeps a started listener; false (the caller ends it) when stopping or out of memory.
    bool Keep(std::unique_ptr<Listener>& listener, const std::atomic<bool>& stopping)
        VEXO_EXCLUDES(lock_);
    // Shuts every extra listener down, joins its thread and frees it (Stop).
    void EndListeners() VEXO_EXCLUDES(lock_);
    // Counts one more connection from peer unless it holds `limit` (0: none); false
    // when refused or out of memory.
    bool Admit(uint32_t peer, unsigned limit) VEXO_EXCLUDES(lock_);
    void Release(uint32_t peer) VEXO_EXCLUDES(lock_);
    // The connections peer holds.
    unsigned Holding(uint32_t peer) VEXO_EXCLUDES(lock_);
    // A new connection joins the unregistered, before its worker watches it.
    void Enlist(Connection* c) VEXO_EXCLUDES(lock_);
    // c's class changes (handling thread). upgradeOnly: only an unregistered one becomes
    // cls. A connection closed to make room stays off the lists.
    void Reclass(Connection* c, ConnectionClass cls, bool upgradeOnly) VEXO_EXCLUDES(lock_);
    // Makes room: shuts down one connection of the address that holds most of those that
    // may go (so that many addresses together cannot age a newcomer out), its oldest
    // unregistered, or else its oldest idle; between addresses that hold as many, an
    // unregistered one before an idle one, the older first. Its clean-up follows as for
    // any broken connection. False when there is none.
    bool MakeRoom() VEXO_EXCLUDES(lock_);
    // The clean-up: c leaves its class list and its address's count.
    void Leave(Connection* c) VEXO_EXCLUDES(lock_);
    void Clear() VEXO_EXCLUDES(lock_);
    bool Agrees(Connection* c) VEXO_EXCLUDES(lock_);
    // Connections closed to make room so far.
    unsigned long long Evictions() const { return evictions_.load(); }
    // The worker for the next connection, in turn over every listening thread.
    size_t NextWorker(size_t count) { return count == 0 ? 0 : nextWorker_.fetch_add(1) % count; }
    // The lock, for the connections' annotations (Connection::acceptLock).
    CMutex& Lock() { return lock_; }

  private:
    // One IPv4 address: its connections, and those of them that may be closed to make
    // room, per class in the order they entered it.
    struct Address {
        unsigned count = 0;
        ConnectionList<ClassLinks> unregistered;
        ConnectionList<ClassLinks> idle;
        ConnectionList<ClassLinks>* ListOf(ConnectionClass cls);
    };
    // c's list for its class (null: engaged, or its address is not counted).
    ConnectionList<ClassLinks>* ListOf(Connection* c, ConnectionClass cls) VEXO_REQUIRES(lock_);

    CMutex lock_;
    std::unordered_map<uint32_t, Address> perAddress_ VEXO_GUARDED_BY(lock_);
    std::vector<std::unique_ptr<Listener>> listeners_ VEXO_GUARDED_BY(lock_);
    std::atomic<size_t> nextWorker_{0};  // the listening threads take turns from it
    std::atomic<unsigned long long> evictions_{0};
    uint64_t classChanges_ VEXO_GUARDED_BY(lock_) = 0;  // stamps Connection::classSince
};

// Feeds plain protocol bytes to c's reassembly and hands each complete message to
// `queue`: 1 all taken, 0 c is full (the rest kept in c->unfed), -1 given up. The
// client's reader (waitForRoom) waits for room instead of keeping the rest.
int FeedPlain(HandlerQueue& queue, Connection* c, const unsigned char* data, size_t size,
              bool waitForRoom);

// Passes wire bytes through c's filter (when it has one) and then to FeedPlain; bytes
// the filter has for the peer go out at once through `output`. The same results.
int FeedWire(HandlerQueue& queue, OutputScheduler& output, Connection* c, const unsigned char* data,
             size_t size, bool waitForRoom);

// Lets a new connection's filter speak first (FromPeer with no bytes; what it says waits
// in c's output) and notes a filter that is ready at once. Before any other thread uses
// c. False when the filter refuses or fails.
bool StartFilter(Connection* c);

// Everything of an endpoint beyond the members its design fixes.
struct EndpointState {
    EndpointState(CMutex& queueLock)
        : queue(queueLock, settings, stopping), output(settings), workers(*this) {}

    Settings settings;
    // Set by Stop; every thread ends its loop when it sees it.
    std::atomic<bool> stopping{false};
    // Set by the first start (StartServer or Connect) on the starting thread.
    std::atomic<bool> started{false};
    // Live server connections: raised by the listening thread, lowered by the clean-up.
    std::atomic<int> connectionCount{0};
    // Cleaned-up connections whose output still waits for the peer (Linger); their
    // records stay in the thread list until it is out. Handling thread only (and Stop
    // once it has ended).
    ConnectionList<LingerLinks> lingering;
    HandlerQueue queue;
    OutputScheduler output;
    ReadWorkers workers;
    Acceptor acceptor;
    // Filter of the StartServer port or of the client's connection, not owned (null:
    // plain); set before starting.
    vexo::net::StreamFilterFactory* filterFactory = nullptr;
    // Some listener has a filter: the handling thread walks the handshake deadlines.
    std::atomic<bool> filtered{false};
    // Handling thread only: steady-clock ms of the last deadline walk and last OnTick,
    // and the connections released since the allocator last gave memory back.
    long long lastWalkMs = 0;
    long long lastTickMs = 0;
    unsigned releasedSinceTrim = 0;
    // Client: proxy (not owned) and its result; the thread that calls SetProxy and Connect.
    const PROXY_ADDRESS_T* proxyAddress = nullptr;
    int proxyResult = -1;
    unsigned proxyTimeout = PROXY_DEFAULT_TIMEOUT_MS;
    // Client: the TCP connect's limit; the thread that calls SetConnectTimeout and Connect.
    unsigned connectTimeout = WSOCK_DEFAULT_CONNECT_TIMEOUT_MS;
};

}  // namespace vexo::net::detail
