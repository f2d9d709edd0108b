// Blocking IPv4 TCP sockets: winSocket wraps one socket of the platform's sockets
// interface (POSIX sockets here) and keeps the text and code of its last failure;
// winSocketEx adds the link to the CSocketListener that is told when data arrives, and
// the SOCKS 4 / SOCKS 5 client operations. Every operation returns a status code; none
// throws.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "vexo/core/export.h"

// Status codes shared by winSocket and winSocketEx.
constexpr int WSOCK_SUCCESS = 0;
// Bad argument: null pointer, empty string, zero port or size, buffer too small.
constexpr int WSOCK_BADARG = static_cast<int>(0x80000001u);
// The sockets interface reported a failure, or the peer closed the connection.
constexpr int WSOCK_FAILED = static_cast<int>(0x80000002u);

// Sizes of the text members.
constexpr int WSOCK_ENDPOINT_SIZE = 24;
constexpr int WSOCK_ERROR_SIZE = 512;

// Default limit on one Connect, in milliseconds: a host that is gone (no answer at all)
// would otherwise hold the caller for the system's TCP time-out, minutes.
constexpr int WSOCK_DEFAULT_CONNECT_TIMEOUT_MS = 5000;

// Threads: a winSocket takes no lock. One thread may receive while one other thread
// sends; only the sending side records errors then (the chunk reads of
// Receive(char*, int) record none). Close and Shutdown may run while another thread
// is blocked on the socket: Shutdown wakes it; Close must wait until it has returned.
class VEXO_API winSocket {
  public:
    // Clears every member; the requested sockets version is 0x0202. Linux has no sockets
    // library to start, so construction cannot fail.
    winSocket();
    // Does not close the handle: Close does.
    virtual ~winSocket();
    winSocket(const winSocket&) = default;
    winSocket& operator=(const winSocket&) = default;

    // Creates a stream socket (IPv4, TCP). Failure: "socket() failed".
    int Create();
    // Closes the handle and clears the address and peer address (the handle value stays).
    // A handle this object does not hold open (never created, already closed) is not
    // passed to the platform: it fails with "closesocket() failed" and EBADF.
    int Close();
    // Wakes every thread blocked on the socket (shutdown of both directions) without
    // releasing the handle; later sends and receives fail. 0, or WSOCK_FAILED.
    int Shutdown();
    // Resolves host (a name first, then a dotted address; IPv4) and connects, waiting at
    // most the connect time-out (then "connect() failed" with ETIMEDOUT). BADARG for an
    // empty host or port 0. Failure: "connect() failed". The socket keeps its blocking
    // mode. Success rebuilds the local endpoint text and turns Nagle's algorithm off.
    int Connect(const char* host, unsigned port);
    // Binds to every interface (address 0) on port; `address` is only checked for being
    // non-empty. BADARG for an empty string or port 0. Failure: "bind() failed".
    int Bind(const char* address, unsigned port);
    // Binds to port on every interface and listens. BADARG when backlog is 0. A failed
    // bind is returned as it stands ("bind() failed"): Linux would otherwise listen on
    // an ephemeral port. Failure: "listen() failed". Success rebuilds the endpoint text.
    int Listen(unsigned port, int backlog);
    // Accepts one connection on the listening handle into this object (handle and peer
    // address). Failure: "accept() failed". Success rebuilds the endpoint text (server
    // address and listening port) and turns Nagle's algorithm off.
    int Accept(unsigned listenSocket);
    // Window notification of socket events exists only on Windows: BADARG here.
    int asyncSelect(intptr_t window, unsigned message, long events);

    // Connect, Bind, Listen, Send(data, length), Receive(buffer, size), the time-out
    // setters and the peer queries fail (EBADF) on an object that does not hold its
    // descriptor open: after Close the number may belong to another connection.
    //
    // Sends all `length` bytes, looping over short sends; never raises SIGPIPE.
    // BADARG for null data or length <= 0. Failure: "send() failed".
    int Send(const char* data, int length);
    // The same on another handle.
    int Send(unsigned socket, const char* data, int length);
    // One send that never blocks: the bytes taken (0 when the socket's buffer is full),
    // or -1 on a failure ("send() failed"; also for a descriptor not held open). BADARG
    // for null data or length <= 0. Never raises SIGPIPE.
    int SendSome(const char* data, int length);
    // Fills exactly `size` bytes. BADARG for a null buffer or a negative size. A peer
    // close or a socket error returns WSOCK_FAILED at once and records nothing. A full
    // buffer returns the byte count of the last recv call (size 0 returns 0).
    int Receive(char* buffer, int size);
    // One recv call on another handle: the byte count (0 when the peer closed), or
    // WSOCK_FAILED with "recv() failed"; BADARG for a null buffer.
    int Receive(unsigned socket, char* buffer, int size);

    // Send and receive time-outs in milliseconds (0: none). BADARG when negative.
    // Failure: "setsockopt() failed.".
    int set_SendTimeout(int milliseconds);
    int set_RecvTimeout(int milliseconds);
    // Longest wait of each later Connect in milliseconds (default
    // WSOCK_DEFAULT_CONNECT_TIMEOUT_MS; 0: the system's own limit). BADARG when negative.
    int set_ConnectTimeout(int milliseconds);
    // The limit set_ConnectTimeout set.
    int get_ConnectTimeout() const { return connectTimeoutMs_; }

    // Peer address as a dotted quad into out (16 bytes). Failure: "getpeername() failed".
    int get_RemoteIP(char* out);
    // Peer port in host order. Failure: "getpeername() failed".
    int get_RemotePort(int* out);
    // Peer host name by reverse lookup; WSOCK_FAILED (no text) when either lookup
    // fails, BADARG when name and terminator do not fit in size.
    int get_RemoteHost(char* out, int size);
    // This machine's canonical name; clears `size` bytes of out first. WSOCK_FAILED (no
    // text) when the name cannot be resolved, BADARG when it does not fit.
    int get_LocalHost(char* out, int size);
    // The first IPv4 address this machine's name resolves to, as "%u.%u.%u.%u" into out
    // (16 bytes); an empty string when it does not resolve. Returns 0 (BADARG for null).
    static int get_LocalIP(char* out);
    // Port of the address member (last Bind, or target of the last Connect), host order.
    int get_LocalPort(int* out);
    // Writes a network-order address as "%d.%d.%d.%d", lowest byte first.
    static void longToDottedQuad(unsigned long address, char* out);

    // Copies the last failure's text (terminated; out holds WSOCK_ERROR_SIZE chars) and
    // code (errno). Leaves both untouched when no failure was recorded.
    void get_LastError(char* text, int* code);

    // Local endpoint "%s:%d" after Connect, Listen and Accept; empty before.
    char localEndpoint[WSOCK_ENDPOINT_SIZE];
    // Target of the last Connect, or the address of the last Bind.
    sockaddr_in address;
    // Filled by Accept and by the peer queries.
    sockaddr_in peerAddress;
    // Requested sockets version, 0x0202.
    uint16_t version;
    char lastErrorText[WSOCK_ERROR_SIZE];
    // errno of the last failure.
    int lastErrorCode;
    // The descriptor; 0 until Create or Accept.
    unsigned socketHandle;

  protected:
    // Records text and code of a failure.
    void set_LastError(const char* text, int code);
    // Rebuilds localEndpoint from getsockname.
    void UpdateLocalEndpoint();
    // True while this object holds its descriptor open (Create or Accept, no Close since).
    bool HoldsHandle() const { return handleOpen_; }

  private:
    // set_SendTimeout and set_RecvTimeout for SO_SNDTIMEO or SO_RCVTIMEO.
    int SetTimeoutOption(int option, int milliseconds);
    // Fills peerAddress from getpeername; on failure records it when asked to.
    bool QueryPeer(bool recordFailure);

    // Waits for the connect under way on the non-blocking descriptor: 0 or the errno.
    int FinishConnect(int fd) const;

    // True while socketHandle is a descriptor this object opened and has not closed.
    bool handleOpen_;
    int connectTimeoutMs_ = WSOCK_DEFAULT_CONNECT_TIMEOUT_MS;
};

class winSocketEx;

// Told by a winSocketEx when something arrives on it. The event socket implements it.
class VEXO_API CSocketListener {
  public:
    virtual ~CSocketListener() = default;
    // Reads what arrived on socket; 0 means the connection is finished.
    virtual int OnReceive(winSocketEx* socket) = 0;
    virtual int OnAccept(winSocketEx* socket) = 0;
};

// SOCKS credentials: the lengths go on the wire as single bytes.
struct tagSOCKS5AUTHSTRUCT {
    const char* userName;
    const char* password;
    int userNameLength;
    int passwordLength;
};

// Proxy types of the request records.
constexpr int PROXY_TYPE_SOCKS5 = 0;
constexpr int PROXY_TYPE_SOCKS4 = 1;

// A connection through a proxy, filled by the caller.
struct tagPROXYCONNECTSTRUCT {
    int proxyType;         // PROXY_TYPE_SOCKS5 or PROXY_TYPE_SOCKS4
    unsigned proxyPort;    // host order
    uint32_t destAddress;  // network order
    uint16_t destPort;     // network order
    uint8_t hasCredentials;
    const char* proxyHost;  // name or dotted address
    tagSOCKS5AUTHSTRUCT credentials;
    char replyText[512];  // the proxy's reply text, written by ProxyConnect
};

// A proxy asked to accept one incoming connection (BIND), filled by the caller.
struct tagPROXYBINDSTRUCT {
    int proxyType;
    uint32_t destAddress;  // network order: the host expected to connect
    uint16_t destPort;     // network order
    int proxyPort;         // host order
    int boundPort;         // output: the port the proxy listens on
    uint8_t hasCredentials;
    tagSOCKS5AUTHSTRUCT credentials;
    const char* proxyHost;
};

// Protocol records; each knows how many bytes it sends.
struct tagSOCKS4COMMAND {
    uint8_t version;
    uint8_t command;
    uint16_t destPort;     // network order
    uint32_t destAddress;  // network order
    int length;
};

struct tagSOCKS5COMMAND {
    uint8_t version;
    uint8_t command;
    uint8_t reserved;
    uint8_t addressType;
    uint32_t destAddress;  // network order
    uint16_t destPort;     // network order
    int length;
};

struct tagSOCKS5VMSTRUCT {
    uint8_t version;
    uint8_t methodCount;
    uint8_t methods[255];
};

struct tagSOCKS4REPLY {
    uint8_t version;
    uint8_t code;
    uint16_t port;
    uint32_t address;
    char replyText[512];
};

struct tagSOCKS5REPLY {
    uint8_t version;
    uint8_t code;
    uint8_t reserved;
    uint8_t addressType;
    uint32_t address;
    uint16_t port;
    char replyText[512];
};

// Results of winSocketEx::ProxyConnect.
enum : int {
    PROXY_UNKNOWN_REPLY = -1,        // a reply code outside the known ones
    PROXY_CONNECT_FAILED = 0,        // no connection to the proxy; SOCKS 5 code 3
    PROXY_IO_FAILED = 1,             // send or receive failed; SOCKS 4 code 91; no method
    PROXY_NEED_CREDENTIALS = 2,      // user name and password wanted, none present
    PROXY_AUTH_FAILED = 4,           // user-name and password authentication failed
    PROXY_BAD_REQUEST = 6,           // proxy host, proxy port or destination port missing
    PROXY_GENERAL_FAILURE = 7,       // SOCKS 5 code 1
    PROXY_NOT_ALLOWED = 8,           // SOCKS 5 code 2
    PROXY_HOST_UNREACHABLE = 9,      // SOCKS 5 code 4
    PROXY_CMD_NOT_SUPPORTED = 10,    // SOCKS 5 code 7
    PROXY_TTL_EXPIRED = 11,          // SOCKS 5 code 6
    PROXY_ATYPE_NOT_SUPPORTED = 12,  // SOCKS 5 code 8
    PROXY_CONN_REFUSED = 13,         // SOCKS 5 code 5
    PROXY_NO_IDENTD = 14,            // SOCKS 4 code 92
    PROXY_IDENTD_MISMATCH = 15,      // SOCKS 4 code 93
    PROXY_BAD_METHOD = 16,           // SOCKS 5 chose a method other than 00 or 02
    PROXY_CONNECTED = 17,            // SOCKS 4 code 90, SOCKS 5 code 0
    PROXY_TIMED_OUT = 18,            // the proxy did not finish the handshake in time
};

// Default limit on a whole ProxyConnect handshake, in milliseconds.
constexpr unsigned PROXY_DEFAULT_TIMEOUT_MS = 10000;

// Success result of PrepareBind, DoSocks4Bind and DoSocks5Bind.
constexpr int PROXY_BIND_OK = 7;

// Results of winSocketEx::Socks5MethodSelect.
enum : int {
    SOCKS5_METHOD_IO_FAILED = 0,
    SOCKS5_METHOD_OTHER = 1,
    SOCKS5_METHOD_NONE_ACCEPTABLE = 2,  // FF
    SOCKS5_METHOD_USERPASS = 3,         // 02
    SOCKS5_METHOD_NO_AUTH = 4,          // 00
};

// Results of winSocketEx::Socks5DoAuthentication.
enum : int {
    SOCKS5_AUTH_REFUSED = 0,
    SOCKS5_AUTH_OK = 1,
    SOCKS5_AUTH_NO_RECORD = 2,
    SOCKS5_AUTH_IO_FAILED = 3,
};

// A winSocket that reports arrivals to a listener (not owned) and can open its
// connection through a SOCKS proxy. The proxy exchanges block on the caller's thread
// over this object's socket, which the caller has created; one exchange at a time.
class VEXO_API winSocketEx : public winSocket {
  public:
    winSocketEx() = default;
    explicit winSocketEx(CSocketListener* listener) : listener(listener) {}

    // Called by a reader thread: asks the listener to read what arrives next. 1 when the
    // listener reported the connection finished, 0 otherwise (also without listener).
    int OnReceive();
    // Calls the listener's OnAccept, if any; returns 1.
    int OnAccept();

    // Connects to the destination through the proxy; PROXY_* results (PROXY_TIMED_OUT
    // after proxyTimeoutMs without the whole answer).
    int ProxyConnect(tagPROXYCONNECTSTRUCT* request);
    // Type 0: DoSocks5Bind; type 1: DoSocks4Bind; other: -1.
    int PrepareBind(tagPROXYBINDSTRUCT* request);
    int DoSocks4Bind(tagPROXYBINDSTRUCT* request);
    int DoSocks5Bind(tagPROXYBINDSTRUCT* request);
    // Waits for the proxy's second bind reply announcing the incoming connection.
    int PostBind(int type);
    // Sends the method offer and reads the answer; SOCKS5_METHOD_* results.
    int Socks5MethodSelect(tagSOCKS5VMSTRUCT* offer);
    // User-name and password sub-negotiation; SOCKS5_AUTH_* results.
    int Socks5DoAuthentication(tagSOCKS5AUTHSTRUCT* credentials);
    // Lay the record out on the wire and send it: 1 sent, 0 failed.
    int SendSocks4Command(tagSOCKS4COMMAND* command);
    int SendSocks5Command(tagSOCKS5COMMAND* command);
    // Read a reply, fill the record and its text: 1 read, 0 failed.
    int RecvSocks4Reply(tagSOCKS4REPLY* reply);
    int RecvSocks5Reply(tagSOCKS5REPLY* reply);

    // Told when data arrives; not owned; null without one.
    CSocketListener* listener = nullptr;
    // Longest time the exchange with the proxy may take once connected to it (default
    // 10 s; 0: no limit). A proxy that accepts and then stays silent, or answers too
    // slowly, makes ProxyConnect return PROXY_TIMED_OUT. Set before ProxyConnect.
    unsigned proxyTimeoutMs = PROXY_DEFAULT_TIMEOUT_MS;
    // Steady-clock deadline (ms) of the exchange under way, 0 none: ProxyConnect's own.
    long long proxyDeadlineMs = 0;
    // Owned by the endpoint that reads this connection (its queue and output state);
    // null for a socket no endpoint reads.
    void* endpointData = nullptr;
};
