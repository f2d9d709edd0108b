// The socket wrapper over real loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "net_test_util.h"
#include "support/frames.h"
#include "support/wait.h"
#include "vexo/net/winsocket.h"

namespace {

using vexo::testing::FreePort;

// get_LastError writes nothing while no failure is recorded, so the starting values show through:
// "untouched" as the result means no error, and -12345 is then the code passed on.
std::string LastText(winSocket& s, int* code = nullptr) {
    char text[WSOCK_ERROR_SIZE] = "untouched";
    int c = -12345;
    s.get_LastError(text, &c);
    if (code != nullptr) {
        *code = c;
    }
    return text;
}

// A listening wrapper and one accepted connection to it.
using Pair = nettest::LoopbackPair<winSocket>;

TEST(WinSocket, FreshObjectState) {
    winSocket s;
    // The Winsock form of version 2.2, with the major number in the low byte and the minor in the
    // high byte.
    EXPECT_EQ(s.version, 0x0202);
    EXPECT_EQ(s.socketHandle, 0u);
    EXPECT_EQ(s.localEndpoint[0], '\0');
    EXPECT_EQ(LastText(s), "untouched");  // get_LastError leaves both outputs alone
    int code = 99;
    s.get_LastError(nullptr, &code);
    EXPECT_EQ(code, 99);
}

TEST(WinSocket, BadArguments) {
    // Never created, yet the calls below give WSOCK_BADARG and not WSOCK_FAILED: the arguments are
    // checked before the handle is used.
    winSocket s;
    char buf[64];
    EXPECT_EQ(s.Connect("", 80), WSOCK_BADARG);
    EXPECT_EQ(s.Connect(nullptr, 80), WSOCK_BADARG);
    EXPECT_EQ(s.Connect("127.0.0.1", 0), WSOCK_BADARG);
    EXPECT_EQ(s.Bind("", 80), WSOCK_BADARG);
    EXPECT_EQ(s.Bind("0.0.0.0", 0), WSOCK_BADARG);
    EXPECT_EQ(s.Listen(FreePort(), 0), WSOCK_BADARG);
    EXPECT_EQ(s.Send(nullptr, 4), WSOCK_BADARG);
    // A length of 0 is a bad argument for Send, while Receive into a buffer takes it and gives 0,
    // as ReceiveFillsExactlyAndReportsClose checks.
    EXPECT_EQ(s.Send(buf, 0), WSOCK_BADARG);
    EXPECT_EQ(s.Receive(nullptr, 4), WSOCK_BADARG);
    EXPECT_EQ(s.Receive(0u, nullptr, 4), WSOCK_BADARG);
    EXPECT_EQ(s.set_RecvTimeout(-1), WSOCK_BADARG);
    EXPECT_EQ(s.set_SendTimeout(-1), WSOCK_BADARG);
    EXPECT_EQ(s.get_RemoteIP(nullptr), WSOCK_BADARG);
    EXPECT_EQ(s.get_RemotePort(nullptr), WSOCK_BADARG);
    EXPECT_EQ(s.get_RemoteHost(nullptr, 10), WSOCK_BADARG);
    EXPECT_EQ(s.get_LocalHost(nullptr, 10), WSOCK_BADARG);
    EXPECT_EQ(winSocket::get_LocalIP(nullptr), WSOCK_BADARG);
    EXPECT_EQ(s.get_LocalPort(nullptr), WSOCK_BADARG);
    EXPECT_EQ(s.asyncSelect(1, 1, 1), WSOCK_BADARG);
    // None of these touched the socket or the error record.
    EXPECT_EQ(s.socketHandle, 0u);
    EXPECT_EQ(LastText(s), "untouched");
}

TEST(WinSocket, EndpointTextsAfterConnectListenAccept) {
    Pair p;
    ASSERT_TRUE(p.Open());
    const std::string listening = p.server.localEndpoint;
    EXPECT_EQ(listening, "0.0.0.0:" + std::to_string(p.port));
    // The accepted socket names the server address and the listening port.
    EXPECT_EQ(std::string(p.accepted.localEndpoint), "127.0.0.1:" + std::to_string(p.port));
    // The client names its own address and the ephemeral port chosen for it.
    int peerPort = 0;
    // The client's ephemeral port is learned from the other end, so localEndpoint is compared with
    // what the peer really sees.
    ASSERT_EQ(p.accepted.get_RemotePort(&peerPort), WSOCK_SUCCESS);
    EXPECT_EQ(std::string(p.client.localEndpoint), "127.0.0.1:" + std::to_string(peerPort));
    EXPECT_NE(peerPort, static_cast<int>(p.port));
    char ip[16];
    ASSERT_EQ(p.accepted.get_RemoteIP(ip), WSOCK_SUCCESS);
    EXPECT_STREQ(ip, "127.0.0.1");
    int localPort = 0;
    ASSERT_EQ(p.client.get_LocalPort(&localPort), WSOCK_SUCCESS);
    EXPECT_EQ(localPort, static_cast<int>(p.port));  // the target of the last Connect
    ASSERT_EQ(p.server.get_LocalPort(&localPort), WSOCK_SUCCESS);
    EXPECT_EQ(localPort, static_cast<int>(p.port));  // the port of the last Bind
}

TEST(WinSocket, ConnectResolvesNamesAndDottedAddresses) {
    Pair p;
    ASSERT_TRUE(p.Open());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        winSocket c;
        ASSERT_EQ(c.Create(), WSOCK_SUCCESS);
        // Connect can return before anyone calls Accept, because the kernel completes connections
        // for a listening socket by itself. One thread is therefore enough.
        EXPECT_EQ(c.Connect(host, p.port), WSOCK_SUCCESS) << host;
        c.Close();
        winSocket a;
        // Takes this round's connection off the queue, so that the next round does not accept a
        // leftover.
        EXPECT_EQ(a.Accept(p.server.socketHandle), WSOCK_SUCCESS);
        a.Close();
    }
}

TEST(WinSocket, NagleIsOffOnBothEnds) {
    Pair p;
    ASSERT_TRUE(p.Open());
    for (winSocket* s : {&p.client, &p.accepted}) {
        int on = 0;
        socklen_t len = sizeof on;
        ASSERT_EQ(
            getsockopt(static_cast<int>(s->socketHandle), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
        // getsockopt promises a nonzero value for a set option, not exactly 1.
        EXPECT_NE(on, 0);
    }
}

TEST(WinSocket, FailuresRecordTheirTextAndErrno) {
    // `op` brings a fresh object to the point of failure and returns the result of the failing
    // call. It is a std::function because some rows capture the ports chosen below.
    struct Case {
        const char* name;
        std::function<int(winSocket&)> op;
        const char* text;
        int code;  // 0: any
    };
    const vexo::testing::RefusingPort refusing;
    ASSERT_NE(refusing.port, 0u);
    const unsigned closedPort = refusing.port;
    winSocket taken;
    ASSERT_EQ(taken.Create(), WSOCK_SUCCESS);
    unsigned takenPort = 0;
    // A port that FreePort reports can be taken by another process before Listen gets it, so the
    // search tries up to 20 ports.
    for (int i = 0; i < 20 && takenPort == 0; ++i) {
        const unsigned p = FreePort();
        if (taken.Listen(p, 10) == WSOCK_SUCCESS) {
            takenPort = p;
        }
    }
    ASSERT_NE(takenPort, 0u);
    const Case cases[] = {
        {"close never created", [](winSocket& s) { return s.Close(); }, "closesocket() failed",
         EBADF},
        {"connect refused",
         [&](winSocket& s) {
             // The result of Create is not checked in these rows: if it failed, the recorded text
             // or code would not match the row.
             s.Create();
             return s.Connect("127.0.0.1", closedPort);
         },
         "connect() failed", ECONNREFUSED},
        {"bind taken port",
         [&](winSocket& s) {
             s.Create();
             return s.Bind("0.0.0.0", takenPort);
         },
         "bind() failed", EADDRINUSE},
        {"listen taken port",
         [&](winSocket& s) {
             s.Create();
             // Listen binds first, so a taken port is reported with the text of the bind step.
             return s.Listen(takenPort, 100);
         },
         "bind() failed", EADDRINUSE},
        {"accept on a plain socket",
         [](winSocket& s) {
             // A socket that does not listen cannot accept. The failure is recorded on `s`, which
             // made the call, and the result is kept until `plain` is closed.
             winSocket plain;
             plain.Create();
             const int rc = s.Accept(plain.socketHandle);
             plain.Close();
             return rc;
         },
         "accept() failed", EINVAL},
        {"send unconnected",
         [](winSocket& s) {
             // The errno for sending on an unconnected stream socket differs between systems, so
             // this row takes any nonzero code.
             s.Create();
             return s.Send("x", 1);
         },
         "send() failed", 0},
        {"recv unconnected",
         [](winSocket& s) {
             s.Create();
             char b[4];
             return s.Receive(s.socketHandle, b, 4);
         },
         "recv() failed", ENOTCONN},
        {"peer of unconnected",
         [](winSocket& s) {
             s.Create();
             char ip[16];
             return s.get_RemoteIP(ip);
         },
         "getpeername() failed", ENOTCONN},
        {"peer port of unconnected",
         [](winSocket& s) {
             s.Create();
             int port;
             return s.get_RemotePort(&port);
         },
         "getpeername() failed", ENOTCONN},
        {"timeout on a bad handle",
         [](winSocket& s) {
             // 1048576 is far above the descriptors this process has open, so it stands for a
             // number that belongs to nothing.
             s.socketHandle = 1u << 20;
             return s.set_RecvTimeout(10);
         },
         "setsockopt() failed.", EBADF},
        {"send timeout on a bad handle",
         [](winSocket& s) {
             s.socketHandle = 1u << 20;
             return s.set_SendTimeout(10);
         },
         "setsockopt() failed.", EBADF},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that the recorded text cannot come from the row before.
        winSocket s;
        EXPECT_EQ(c.op(s), WSOCK_FAILED) << c.name;
        int code = 0;
        EXPECT_EQ(LastText(s, &code), c.text) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(code, c.code) << c.name;
        } else {
            EXPECT_NE(code, 0) << c.name;
        }
        // The made-up handle was not opened here, so it is not closed either. The other rows may
        // hold a real descriptor that would otherwise leak.
        if (s.socketHandle != (1u << 20)) {
            s.Close();
        }
    }
    taken.Close();
}

TEST(WinSocket, SuccessKeepsTheLastFailure) {
    winSocket s;
    // Records the failure that the later successes must not wipe out. The error record therefore
    // means something only after a call that reported a failure.
    EXPECT_EQ(s.Close(), WSOCK_FAILED);
    ASSERT_EQ(s.Create(), WSOCK_SUCCESS);
    EXPECT_EQ(s.set_RecvTimeout(100), WSOCK_SUCCESS);
    EXPECT_EQ(LastText(s), "closesocket() failed");
    EXPECT_EQ(s.Close(), WSOCK_SUCCESS);
    EXPECT_EQ(s.Close(), WSOCK_FAILED);  // the descriptor is not passed on twice
}

TEST(WinSocket, ClosedObjectsLeaveReusedDescriptorsAlone) {
    Pair p;
    ASSERT_TRUE(p.Open());
    winSocket old;
    ASSERT_EQ(old.Create(), WSOCK_SUCCESS);
    ASSERT_EQ(old.Close(), WSOCK_SUCCESS);
    // As if the closed number now belonged to the client's connection.
    old.socketHandle = p.client.socketHandle;
    EXPECT_EQ(old.Send("x", 1), WSOCK_FAILED);
    char b[4];
    EXPECT_EQ(old.Receive(b, 4), WSOCK_FAILED);
    EXPECT_EQ(old.Connect("127.0.0.1", p.port), WSOCK_FAILED);
    int code = 0;
    EXPECT_EQ(LastText(old, &code), "connect() failed");
    // The kernel would not give EBADF for this number, which is open. The code shows that the
    // wrapper refused before it reached the socket.
    EXPECT_EQ(code, EBADF);
    // Nothing went out on the client's connection.
    ASSERT_EQ(p.accepted.set_RecvTimeout(20), WSOCK_SUCCESS);
    EXPECT_EQ(p.accepted.Receive(p.accepted.socketHandle, b, 1), WSOCK_FAILED);
}

TEST(WinSocket, ClosedObjectsLeaveAReusedDescriptorsSettingsAlone) {
    Pair p;
    ASSERT_TRUE(p.Open());
    // The plain descriptor lets the test ask the kernel for the options directly, without going
    // through a wrapper.
    const int fd = static_cast<int>(p.client.socketHandle);
    winSocketEx old;
    ASSERT_EQ(old.Create(), WSOCK_SUCCESS);
    ASSERT_EQ(old.Close(), WSOCK_SUCCESS);
    old.socketHandle = p.client.socketHandle;  // the number now belongs to the client
    struct Case {
        const char* name;
        // The operations share the one object `old`, so each failure has to replace the record
        // left by the row before.
        std::function<int()> op;
        const char* text;
    };
    char ip[16];
    int port = 0;
    const Case cases[] = {
        {"receive time-out", [&] { return old.set_RecvTimeout(10); }, "setsockopt() failed."},
        {"send time-out", [&] { return old.set_SendTimeout(10); }, "setsockopt() failed."},
        {"bind", [&] { return old.Bind("0.0.0.0", FreePort()); }, "bind() failed"},
        {"listen", [&] { return old.Listen(FreePort(), 10); }, "bind() failed"},
        {"peer address", [&] { return old.get_RemoteIP(ip); }, "getpeername() failed"},
        {"peer port", [&] { return old.get_RemotePort(&port); }, "getpeername() failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.op(), WSOCK_FAILED) << c.name;
        int code = 0;
        EXPECT_EQ(LastText(old, &code), c.text) << c.name;
        EXPECT_EQ(code, EBADF) << c.name;
    }
    EXPECT_EQ(old.get_RemoteHost(ip, sizeof ip), WSOCK_FAILED);
    // The client's connection kept its options and did not start listening.
    timeval tv{1, 1};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_TRUE(tv.tv_sec == 0 && tv.tv_usec == 0);
    // getsockopt writes the length it used back into `len`, so it is set again before each call.
    len = sizeof tv;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_TRUE(tv.tv_sec == 0 && tv.tv_usec == 0);
    int listening = 1;
    len = sizeof listening;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len), 0);
    EXPECT_EQ(listening, 0);
    // Waiting for a proxy's bind reply on it would wait on the client's idle connection.
    std::atomic<bool> done{false};
    // Run in a thread because a PostBind that did wait would hang the test. WaitUntil watches the
    // atomic flag and gives up after a while.
    std::thread wait([&] {
        EXPECT_EQ(old.PostBind(PROXY_TYPE_SOCKS5), 0);
        done = true;
    });
    // Kept in a variable and checked after the join: leaving earlier would destroy a running
    // std::thread, which ends the process.
    const bool returned = vexo::testing::WaitUntil([&] { return done.load(); });
    if (!returned) {
        p.accepted.Send("x", 1);  // ends the stray wait
    }
    wait.join();
    EXPECT_TRUE(returned);
}

TEST(WinSocket, ReceiveFillsExactlyAndReportsClose) {
    Pair p;
    ASSERT_TRUE(p.Open());
    char buf[64] = {};
    // Nothing has been sent yet, so a length of 0 must return without touching the socket, or this
    // line would block.
    EXPECT_EQ(p.accepted.Receive(buf, 0), 0);
    // 56 bytes in two pieces: the buffer is filled across recv calls, and the result is
    // the byte count of the last one. The first 30 bytes wait in the socket already; the
    // other 26 come while Receive waits for them.
    // The second piece is sent only once the first has left the socket's queue, that is
    // once Receive holds it and waits for the rest (a fixed pause would let a loaded
    // machine deliver both pieces to one recv call).
    const auto queued = [&] {
        // FIONREAD gives the number of unread bytes. The start value of -1 keeps a failed ioctl
        // from looking like 0 or 30.
        int n = -1;
        ioctl(static_cast<int>(p.accepted.socketHandle), FIONREAD, &n);
        return n;
    };
    ASSERT_EQ(p.client.Send(std::string(30, 'a').c_str(), 30), WSOCK_SUCCESS);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return queued() == 30; }));
    int last = -1;
    // The first recv takes 30 bytes and leaves 26 of the 56 missing; the second brings those 26.
    // The result is therefore 26, although all 56 bytes are in the buffer.
    std::thread reader([&] { last = p.accepted.Receive(buf, 56); });
    EXPECT_TRUE(vexo::testing::WaitUntil([&] { return queued() == 0; }));
    EXPECT_EQ(p.client.Send(std::string(26, 'b').c_str(), 26), WSOCK_SUCCESS);
    reader.join();
    EXPECT_EQ(last, 26);
    EXPECT_EQ(std::string(buf, 56), std::string(30, 'a') + std::string(26, 'b'));
    // 20 bytes, then the peer closes: a failure, with nothing recorded.
    ASSERT_EQ(p.client.Send(std::string(20, 'c').c_str(), 20), WSOCK_SUCCESS);
    p.client.Close();
    // The 20 bytes do not fill the buffer and no more can come, so the whole call fails. An
    // orderly close is not a system error, which is why no text is recorded.
    EXPECT_EQ(p.accepted.Receive(buf, 56), WSOCK_FAILED);
    EXPECT_EQ(LastText(p.accepted), "untouched");
    // The handle form after the close: 0 bytes.
    EXPECT_EQ(p.accepted.Receive(p.accepted.socketHandle, buf, 8), 0);
}

TEST(WinSocket, ReceiveTimesOut) {
    Pair p;
    ASSERT_TRUE(p.Open());
    ASSERT_EQ(p.accepted.set_RecvTimeout(30), WSOCK_SUCCESS);
    char buf[8];
    EXPECT_EQ(p.accepted.Receive(buf, 8), WSOCK_FAILED);
}

TEST(WinSocket, SendToAGonePeerFailsWithoutSignal) {
    Pair p;
    ASSERT_TRUE(p.Open());
    p.accepted.Close();
    // The first sends may still be taken by the kernel; a later one meets the reset.
    // Without MSG_NOSIGNAL this would end the process with SIGPIPE.
    const std::string block(65536, 'x');
    int rc = WSOCK_SUCCESS;
    // At most 100 blocks of 65536 bytes, about 6.5 MB. The loop ends at the first failure, so the
    // record belongs to that call.
    for (int i = 0; i < 100 && rc == WSOCK_SUCCESS; ++i) {
        rc = p.client.Send(block.c_str(), static_cast<int>(block.size()));
    }
    EXPECT_EQ(rc, WSOCK_FAILED);
    int code = 0;
    EXPECT_EQ(LastText(p.client, &code), "send() failed");
    // Which of the two appears depends on whether the send is the first to notice the reset or
    // comes after it.
    EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;
}

TEST(WinSocket, LargeSendArrivesWhole) {
    Pair p;
    ASSERT_TRUE(p.Open());
    // Far more than a socket buffer: a single send call would come back short.
    const auto data = vexo::testing::Bytes(8 << 20);
    std::vector<unsigned char> got(data.size());
    // The reader has to run beside the sender: once the buffers at both ends are full, Send waits
    // for the peer to read, and in one thread it would wait for good.
    std::thread reader([&] {
        p.accepted.Receive(reinterpret_cast<char*>(got.data()), static_cast<int>(got.size()));
    });
    EXPECT_EQ(
        p.client.Send(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size())),
        WSOCK_SUCCESS);
    reader.join();
    EXPECT_EQ(got, data);
}

TEST(WinSocket, Shutdown) {
    Pair p;
    ASSERT_TRUE(p.Open());
    char buf[8];
    std::thread blocked([&] { EXPECT_EQ(p.accepted.Receive(buf, 8), WSOCK_FAILED); });
    // The pause gives the reader time to block. If the machine is slow and Shutdown comes first,
    // Receive still fails, so the outcome is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p.accepted.Shutdown(), WSOCK_SUCCESS);  // wakes the blocked reader
    blocked.join();
    winSocket never;
    EXPECT_EQ(never.Shutdown(), WSOCK_FAILED);
}

TEST(WinSocket, LocalNamesAndAddresses) {
    // "x" is neither empty nor an address, so the check below fails if get_LocalIP reports success
    // without writing anything.
    char ip[16] = "x";
    EXPECT_EQ(winSocket::get_LocalIP(ip), WSOCK_SUCCESS);
    // Empty when this machine's name does not resolve; otherwise one dotted address.
    in_addr parsed{};
    EXPECT_TRUE(ip[0] == '\0' || inet_pton(AF_INET, ip, &parsed) == 1) << ip;

    winSocket s;
    char name[256];
    const int rc = s.get_LocalHost(name, sizeof name);
    if (rc == WSOCK_SUCCESS) {
        EXPECT_GT(std::strlen(name), 0u);
        char tiny[1];
        // One byte has room for the final zero alone. A name that does not fit is refused as a bad
        // argument and not cut short.
        EXPECT_EQ(s.get_LocalHost(tiny, 1), WSOCK_BADARG);
    } else {
        EXPECT_EQ(rc, WSOCK_FAILED);
    }

    Pair p;
    ASSERT_TRUE(p.Open());
    char host[256];
    const int r = p.accepted.get_RemoteHost(host, sizeof host);
    if (r == WSOCK_SUCCESS) {  // 127.0.0.1 has a name in /etc/hosts
        EXPECT_GT(std::strlen(host), 0u);
        char tiny[2];
        EXPECT_EQ(p.accepted.get_RemoteHost(tiny, 2), WSOCK_BADARG);
    } else {
        EXPECT_EQ(r, WSOCK_FAILED);
    }
}

TEST(WinSocket, LongToDottedQuadReadsLowestByteFirst) {
    const unsigned char bytes[4] = {192, 168, 0, 1};
    uint32_t value;
    // memcpy keeps the bytes in network order, as in an in_addr. On a little-endian machine the
    // value is 0x0100A8C0, and its lowest byte, 0xC0, gives the leading 192.
    std::memcpy(&value, bytes, 4);
    char out[16];
    winSocket::longToDottedQuad(value, out);
    EXPECT_STREQ(out, "192.168.0.1");
    // The longest possible text: 15 characters and the final zero fill `out` to the last byte.
    winSocket::longToDottedQuad(0xFFFFFFFFu, out);
    EXPECT_STREQ(out, "255.255.255.255");
}

TEST(WinSocketEx, ListenerLink) {
    // Counts the calls and keeps the socket it was given. `result` lets the test choose what
    // OnReceive answers.
    struct Listener : CSocketListener {
        int result = 0;
        int receives = 0;
        int accepts = 0;
        winSocketEx* last = nullptr;
        int OnReceive(winSocketEx* s) override {
            ++receives;
            last = s;
            return result;
        }
        int OnAccept(winSocketEx* s) override {
            ++accepts;
            last = s;
            return 0;
        }
    } listener;
    winSocketEx without;
    // With no listener attached, both calls still return a fixed answer: 0 for OnReceive and 1 for
    // OnAccept.
    EXPECT_EQ(without.OnReceive(), 0);
    EXPECT_EQ(without.OnAccept(), 1);
    winSocketEx with(&listener);
    listener.result = 0;  // the connection is finished
    // The socket turns the listener's answer round: 0 from the listener comes out as 1, and 1
    // comes out as 0.
    EXPECT_EQ(with.OnReceive(), 1);
    listener.result = 1;
    EXPECT_EQ(with.OnReceive(), 0);
    // The answer is the same as without a listener, so the count of accepts below is what shows
    // that the call was passed on.
    EXPECT_EQ(with.OnAccept(), 1);
    EXPECT_EQ(listener.receives, 2);
    EXPECT_EQ(listener.accepts, 1);
    EXPECT_EQ(listener.last, &with);
}

}  // namespace
