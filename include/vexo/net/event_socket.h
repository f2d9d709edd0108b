// The threaded message endpoint. A CEventSocket works as a server (it listens, accepts
// connections and reads them on a few epoll reader threads) or as a client (one
// connection, read on its own thread). Readers cut the byte stream into messages and
// queue them; one message-handling thread takes them off the queue in arrival order and
// dispatches each through the derived class's state-machine table to a static handler.
//
// Threads of one endpoint:
//   listening thread (server)    accepts, hands each connection to a reader, prints a line
//                                (one more per AddListener port)
//   read workers (server)        SetReadWorkers of them (default: one per CPU the process
//                                may use); each watches its share of the connections with
//                                epoll, reads what arrived without blocking (through the
//                                connection's filter, if any), reassembles frames and
//                                queues messages; when a connection breaks it queues the
//                                connection's clean-up behind its messages
//   reader thread (client)       the same for the client's one connection, blocking
//   message-handling thread      takes one queue entry per turn: dispatches a message, or
//                                cleans a broken connection up; then sleeps the interval
//
// Writing a derived endpoint (game server or client):
// - Return a static constant table from GetStateMachineTable(). Every handler, and
//   HandleClientDown, runs on the message-handling thread, one at a time, so they need
//   no lock among themselves.
// - Override HandleClientDown(socket) to forget a broken connection. It is called once
//   per broken connection, on the message-handling thread, after every message received
//   on that connection has been handled; no message from it is dispatched afterwards.
// - Lifetime of a server connection pointer (winSocketEx*): valid from its first message
//   until HandleClientDown(socket) returns; the endpoint then closes and deletes it. A
//   derived class must drop every reference to it inside HandleClientDown (for example
//   set a player's connection to null). Connections that Stop() closes get no
//   HandleClientDown: they are deleted when Stop returns.
// - The client's own connection (GetSocket()) lives until the endpoint is destroyed;
//   it is shut down just before HandleClientDown, so sends on it fail from then on.
// - Call Stop() first thing in the derived destructor: handlers must not run while the
//   derived members are destroyed. The base destructor calls Stop() again (harmless).
// - Sends: SendMsgToServer, SendMsgToClient and SendMsg take the endpoint's send lock
//   (on a server connection, that connection's output lock, appending whole frames), so
//   frames sent from several threads (a client's user interface and its handlers) never
//   interleave. A frame sent with CMsg::Send directly has no such guard.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>

#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/net/msg.h"
#include "vexo/net/proxy_address.h"
#include "vexo/net/winsocket.h"

class CSocketStateMachine;

namespace vexo::net {
class StreamFilterFactory;
// What a server connection is to its handler, for making room near the connection limit
// (CEventSocket::SetMakeRoom): unregistered connections are closed first, then idle ones
// (registered, nothing under way); engaged ones (a player in a game) never.
enum class ConnectionClass : unsigned char { kUnregistered, kIdle, kEngaged };
namespace detail {
struct EndpointState;
struct QueueEntry;
}  // namespace detail
}  // namespace vexo::net

// A message handler: (dispatching machine, connection the message came on, message).
// The result is not used.
typedef int (*SOCKET_MSG_HANDLER)(CSocketStateMachine* machine, winSocketEx* socket, CMsg* msg);

// One handler entry; an array of them ends with an entry whose handler is null.
struct STATE_MACHINE_ENTRY_T {
    unsigned type;
    SOCKET_MSG_HANDLER handler;
};

// One row of a dispatch table; row 0 is the default row (state 0xFFFF). The array ends
// with a row whose handler table is null.
struct STATE_MACHINE_T {
    unsigned state;
    const STATE_MACHINE_ENTRY_T* handlers;
};

constexpr unsigned STATE_MACHINE_DEFAULT_STATE = 0xFFFF;

class VEXO_API CSocketStateMachine {
  public:
    virtual ~CSocketStateMachine() = default;
    // The derived class's table; null dispatches nothing.
    virtual const STATE_MACHINE_T* GetStateMachineTable() = 0;

    // Runs every handler of the rows 1, 2, ... whose state is the current state and whose
    // type is the message's; when none ran, those of row 0. 0 when there is no table,
    // else the number of handlers called. Precondition: msg is not null.
    int HandleMsg(winSocketEx* socket, CMsg* msg);

    unsigned currentState = 0;  // never changed by the library
};

// The record of one thread started by an endpoint, in the endpoint's list.
class VEXO_API CSocketThread {
  public:
    CSocketThread() = default;
    CSocketThread(winSocketEx* socket, bool ownsSocket) : socket(socket), ownsSocket(ownsSocket) {}
    // Deletes an owned socket. Precondition: the thread has been joined.
    ~CSocketThread();
    CSocketThread(const CSocketThread&) = delete;
    CSocketThread& operator=(const CSocketThread&) = delete;

    CSocketThread* next = nullptr;
    CSocketThread* prev = nullptr;
    winSocketEx* socket = nullptr;  // the connection the thread reads; null for the others
    std::thread thread;
    bool ownsSocket = false;  // a server connection; the client's is the endpoint's
};

// Default of the pause after each handling turn, in milliseconds.
constexpr unsigned EVENT_SOCKET_DEFAULT_INTERVAL_MS = 50;
// Default limit on simultaneous server connections (kept below the descriptor limit).
constexpr int EVENT_SOCKET_DEFAULT_MAX_CONNECTIONS = 4096;
// Default of how long output to a server connection may make no progress before that
// connection is dropped, in milliseconds.
constexpr unsigned EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS = 10000;
// Least backlog of the listening socket; the system's maximum when it is larger.
constexpr int EVENT_SOCKET_BACKLOG = 100;
// Default bounds of what one connection may hold: received messages waiting to be
// handled (count and payload bytes), and output not yet taken by the peer.
constexpr unsigned EVENT_SOCKET_DEFAULT_MAX_QUEUED = 64;
constexpr unsigned EVENT_SOCKET_DEFAULT_MAX_QUEUED_BYTES = 256u << 10;
constexpr unsigned EVENT_SOCKET_DEFAULT_MAX_PENDING_OUTPUT = 1u << 20;
// Descriptors kept free beside the connections (listening socket, files, the process).
constexpr int EVENT_SOCKET_SPARE_DESCRIPTORS = 64;
// Most messages one handling batch takes when the interval is 0 (one per connection and
// round, so no connection takes more than its share).
constexpr int EVENT_SOCKET_BATCH = 64;
// Longest wait of a coalesced frame (SendMsgCoalesced), in milliseconds.
constexpr unsigned EVENT_SOCKET_COALESCE_MS = 50;
// Most read workers of a server endpoint (SetReadWorkers).
constexpr unsigned EVENT_SOCKET_MAX_READ_WORKERS = 256;
// Bytes a read worker takes from one connection per read.
constexpr int EVENT_SOCKET_READ_SIZE = 16 << 10;
// Largest reserve of places below the limit when making room (SetMakeRoom): 1/32 of the
// limit, at least 1 and at most this.
constexpr int EVENT_SOCKET_MAX_ROOM_RESERVE = 64;
// Default of how long a filtered connection's handshake may take before it is dropped,
// in milliseconds.
constexpr unsigned EVENT_SOCKET_DEFAULT_FILTER_DEADLINE_MS = 10000;

class VEXO_API CEventSocket : public CSocketListener, public CSocketStateMachine {
  public:
    CEventSocket();
    // Stop(), then deletes the socket.
    ~CEventSocket() override;
    CEventSocket(const CEventSocket&) = delete;
    CEventSocket& operator=(const CEventSocket&) = delete;

    // Reads one whole message from socket and queues it: 1 when a message was queued, 0
    // when the connection broke (its clean-up is queued behind its messages). Runs on
    // the client's reader thread (server connections are read by the read workers).
    int OnReceive(winSocketEx* socket) override;
    // Returns 1.
    int OnAccept(winSocketEx* socket) override;
    // A connection broke; see the header comment for thread, order and lifetime.
    virtual void HandleClientDown(winSocketEx* socket);
    // Listens on port (backlog 100) on every interface, prints the banner and starts the
    // listening and message-handling threads. 1 on success; 0 when the socket cannot be
    // created or listen (nothing started), or when the endpoint was already started.
    virtual int StartServer(int port);
    // Called by Connect with 0 once the client threads run.
    virtual void OnConnectSuccess(unsigned code);
    // Called on the message-handling thread before every message or clean-up it takes,
    // and after every tick interval without one (SetTickInterval): where a derived
    // endpoint checks its deadlines, serialised with its handlers. Does nothing here.
    virtual void OnTick() {}

    // Connects to host:port and starts the reader and message-handling threads; 1 on
    // success, 0 when the connection fails (nothing started) or the endpoint was started.
    int Connect(const char* host, unsigned port);
    // Client: makes Connect open its connection through this SOCKS proxy (not owned;
    // read by Connect only, on the caller's thread). Null, the default, connects
    // directly. Set before Connect.
    void SetProxy(const PROXY_ADDRESS_T* proxy);
    // Longest wait for the proxy's handshake in Connect (default 10 s; 0: no limit); past
    // it Connect fails and GetProxyResult is PROXY_TIMED_OUT. Set before Connect.
    void SetProxyTimeout(unsigned milliseconds);
    // Longest wait for the TCP connect in Connect, to the server or to the proxy
    // (default WSOCK_DEFAULT_CONNECT_TIMEOUT_MS; 0: the system's own, minutes); past it
    // Connect fails with ETIMEDOUT in the socket's last error. Set before Connect.
    void SetConnectTimeout(unsigned milliseconds);
    // The limit SetConnectTimeout set.
    unsigned GetConnectTimeout() const;
    // The PROXY_* result of the last Connect through a proxy (PROXY_CONNECTED or why it
    // failed); -1 before any.
    int GetProxyResult() const;
    // Filtered connections (TLS, WebSocket framing): the connections accepted on the
    // StartServer port, or the client's connection, pass their bytes through a filter
    // made by factory (not owned; it outlives the endpoint): wire bytes from the peer
    // before reassembly, frames to the peer before they are sent. Null, the default:
    // plain. Set before StartServer or Connect.
    void SetStreamFilterFactory(vexo::net::StreamFilterFactory* factory);
    // Server, once started: listens on one more port (every interface) whose connections
    // pass through filters made by factory (null: plain). They are read by the same
    // workers, handled by the same table and count against the same limits. 1 on
    // success; 0 when the port cannot be listened on or the server does not run.
    int AddListener(int port, vexo::net::StreamFilterFactory* factory);
    // Longest time a filtered connection (a server's, or the client's own) may take to
    // become Ready() (default 10 s; 0: no limit); past it the connection is dropped like
    // a broken one. Set before starting.
    void SetFilterDeadline(unsigned milliseconds);
    // Closes the listening socket and every connection, joins every thread and empties
    // the queue. Idempotent; the endpoint cannot be started again. Must not be called
    // from a handler or HandleClientDown (it returns at once there).
    void Stop();

    // Thread procedures: the endpoint, the socket, the endpoint. Exit code 0xFFFFFFFF for
    // the listening and reader threads, 0 for the handling thread. ScoketReadProc reads
    // the client's connection.
    static unsigned long ScoketListenProc(void* endpoint);
    static unsigned long ScoketReadProc(void* socket);
    static unsigned long MsgHandleProc(void* endpoint);

    // Client: sends a message (payload not copied) on the connection. Precondition: a
    // successful Connect. WSOCK_SUCCESS or the socket's failure code.
    int SendMsgToServer(unsigned type, const unsigned char* data, int length);
    // The same on a given connection; WSOCK_BADARG for a null socket.
    int SendMsgToClient(winSocketEx* socket, unsigned type, const unsigned char* data, int length);
    // Sends an existing message as a new frame on a connection.
    int SendMsg(winSocketEx* socket, CMsg* msg);
    // For notices that may wait a moment (a table-list update): like SendMsgToClient on a
    // server connection, in order with everything else sent to it, but the frame goes out
    // with the next other output to that connection, or at the latest after
    // EVENT_SOCKET_COALESCE_MS, so that a burst of them costs one send per connection.
    // With a handling interval above 0 it is SendMsgToClient.
    int SendMsgCoalesced(winSocketEx* socket, unsigned type, const unsigned char* data, int length);

    // Appends a record to the thread list. RemoveThread unlinks it: 1, or 0 when absent.
    void AddThread(CSocketThread* record) VEXO_EXCLUDES(threadLock);
    int RemoveThread(CSocketThread* record) VEXO_EXCLUDES(threadLock);

    // Pause after each handling turn (default 50 ms). 0 handles messages as fast as they
    // come, still strictly in arrival order. May be changed while running.
    void SetHandleInterval(unsigned milliseconds);
    // Longest time the handling thread waits for a message before it calls OnTick anyway
    // (default 0: OnTick runs only before messages). May be changed while running.
    void SetTickInterval(unsigned milliseconds);
    unsigned GetHandleInterval() const;
    // Largest payload a header may announce (default 1 MiB, at most INT_MAX); a larger
    // one, or a payload that cannot be allocated, breaks the connection. Set before
    // starting.
    void SetMaxPayload(unsigned bytes);
    unsigned GetMaxPayload() const;
    // Simultaneous connections (default 4096); beyond it a new connection is accepted
    // and closed at once. Set before starting.
    void SetMaxConnections(int count);
    // Output to a server connection never blocks the handling thread: what the peer has
    // not taken yet waits in that connection's buffer. When none of it goes out for this
    // long (default 10 s; 0: no limit) the connection is shut down and cleaned up like
    // any broken one. Set before starting.
    void SetSendTimeout(unsigned milliseconds);
    unsigned GetSendTimeout() const;
    // Output a server connection may have waiting (default 1 MiB); a frame beyond it
    // drops that connection at once. Set before starting.
    void SetMaxPendingOutput(unsigned bytes);
    // Received messages one connection may have waiting to be handled (default 64
    // messages, 256 KiB of payload); a full connection is not read until the handler has
    // caught up (one larger message is taken when nothing else waits). Set before
    // starting.
    void SetMaxQueued(unsigned messages, unsigned bytes);
    // Threads that read the server's connections (epoll, non-blocking reads); 0, the
    // default, is one per CPU the process may use (its affinity mask and its cgroup's CPU
    // quota; at most EVENT_SOCKET_MAX_READ_WORKERS). Set before starting. GetReadWorkers
    // gives the number a server starts with.
    void SetReadWorkers(unsigned count);
    unsigned GetReadWorkers() const;
    // Connections from one IPv4 address at once (default 0: no limit); beyond it a new
    // one is accepted and closed at once. Set before starting.
    void SetMaxPerAddress(unsigned count);
    // Time a new server connection has to register (MarkRegistered) before it is shut
    // down (default 0: no deadline). Set before starting.
    void SetRegisterDeadline(unsigned milliseconds);
    // Called by a handler when a connection has registered: its deadline no longer runs
    // (and an unregistered one becomes idle, see SetConnectionClass).
    void MarkRegistered(winSocketEx* socket);
    // Near the connection limit (within twice a reserve of 1/32 of it, 1 to
    // EVENT_SOCKET_MAX_ROOM_RESERVE), each newcomer makes room: an unregistered connection
    // is closed (before its registration deadline), or else an idle one, from the address
    // that holds most of those (its oldest); engaged ones never. The last reserve places
    // go only to newcomers from addresses that hold at most the reserve; at the limit a
    // newcomer is closed at once. Default off (the limit alone). Set before starting.
    void SetMakeRoom(bool on);
    // Called by a handler as a server connection's class changes (a new one is
    // kUnregistered): the order of closing when room is made. kIdle and kEngaged also
    // mark it registered.
    void SetConnectionClass(winSocketEx* socket, vexo::net::ConnectionClass cls);
    // Connections closed so far to make room for newcomers.
    unsigned long long GetRoomEvictions() const;
    // The connection limit in force: the one set, below the descriptor limit (raised to
    // its hard maximum by StartServer).
    int GetMaxConnections() const;
    // The listen backlog StartServer uses: the system's maximum, at least 100.
    static int ListenBacklog();
    // Received messages waiting to be handled, over every connection.
    size_t GetQueuedMessages() VEXO_EXCLUDES(queueLock);
    // Server connections whose resources are not yet released.
    int GetConnectionCount() const;
    // The listening socket (server) or the connection (client); null before starting.
    winSocketEx* GetSocket() const { return mainSocket; }
    // Every connection's list links agree with the lists (each link set exactly while
    // the connection stands on that list, every list well formed). For tests and debug
    // builds; takes the endpoint's locks one at a time.
    bool CheckInvariants();

  protected:
    // Takes the oldest queued message into msg: 1, or 0 when the queue is empty or its
    // head is a connection's clean-up.
    int pop_message(CMsg*& msg) VEXO_REQUIRES(queueLock);

  private:
    void HandleTurn(vexo::net::detail::QueueEntry first) VEXO_EXCLUDES(queueLock);
    void HandleEntry(vexo::net::detail::QueueEntry entry);
    void CallTick();
    // Registration deadlines; handling thread.
    void WalkDeadlines(long long now) VEXO_EXCLUDES(threadLock);
    // The same for the client's own filtered connection (handling thread).
    void WalkClientHandshake(long long now, unsigned handshake);
    long long WaitSliceMs() const;
    bool SendsOnWorkers() const;
    void CleanUpConnection(winSocketEx* socket) VEXO_EXCLUDES(threadLock);
    // Closes a cleaned-up connection and frees it and its record; handling thread.
    void ReleaseConnection(CSocketThread* record) VEXO_EXCLUDES(threadLock);
    // Releases the cleaned-up connections whose last output is out (or given up).
    void ReleaseLingering() VEXO_EXCLUDES(threadLock);
    // Accepts on a listening socket until it fails or the endpoint stops; a listening
    // thread. factory: the filter of its connections (null: plain).
    void AcceptLoop(winSocketEx* listening, vexo::net::StreamFilterFactory* factory);
    void AcceptOne(winSocketEx* accepted, vexo::net::StreamFilterFactory* factory)
        VEXO_EXCLUDES(threadLock);
    // Whether a newcomer may take a place now, making room when the endpoint does.
    bool HasRoomForNewcomer(uint32_t peer);
    bool StartCommon(CSocketThread* reader) VEXO_EXCLUDES(threadLock);
    // Client: makes the connection's filter and sends what it says first; false when
    // the factory refuses or the send fails.
    bool StartClientFilter();
    bool OnOwnThread() VEXO_EXCLUDES(threadLock);
    void LinkLocked(CSocketThread* record) VEXO_REQUIRES(threadLock);
    void FailStart();

    // Held only around queue operations (never while dispatching or cleaning up); the
    // lock of the handler queue in state_.
    CMutex queueLock;
    // Owned listening socket (server) or connection (client). Set once by StartServer or
    // Connect before any thread starts; read by every thread afterwards.
    winSocketEx* mainSocket = nullptr;
    // Thread records, owned (listening thread adds readers, the handling thread removes
    // cleaned-up ones, Stop removes the rest). Never held together with another lock,
    // never while joining a thread.
    CMutex threadLock;
    CSocketThread* firstThread VEXO_GUARDED_BY(threadLock) = nullptr;
    CSocketThread* lastThread VEXO_GUARDED_BY(threadLock) = nullptr;
    int threadCount VEXO_GUARDED_BY(threadLock) = 0;
    // The listening and handling threads' records (in the list); set before they start.
    CSocketThread* listenRecord_ VEXO_GUARDED_BY(threadLock) = nullptr;
    CSocketThread* handleRecord_ VEXO_GUARDED_BY(threadLock) = nullptr;

    // Everything else (settings, queue, output, read workers, acceptor); null only when
    // the constructor found no memory, and then the endpoint does nothing.
    std::unique_ptr<vexo::net::detail::EndpointState> state_;
};
