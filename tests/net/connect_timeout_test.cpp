// The bounded connect: a host that never answers (a loopback black hole, see
// support/ports.h) costs the connect time-out and no more, directly, through the event
// socket and through a SOCKS proxy; every outcome leaves the socket blocking.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "net_test_util.h"
#include "vexo/net/proxy_address.h"
#include "vexo/net/winsocket.h"

namespace {

using Clock = std::chrono::steady_clock;
using vexo::testing::BlackHole;

// Far above the limits the tests set (400 ms), far below the system's own (minutes).
constexpr auto kGenerous = std::chrono::seconds(4);
constexpr int kLimitMs = 400;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int LastCode(winSocket& s) {
    char text[WSOCK_ERROR_SIZE] = "";
    int code = 0;
    s.get_LastError(text, &code);
    return code;
}

bool Blocking(const winSocket& s) {
    const int flags = fcntl(static_cast<int>(s.socketHandle), F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

TEST(ConnectTimeout, LimitSetting) {
    winSocket s;
    EXPECT_EQ(s.get_ConnectTimeout(), WSOCK_DEFAULT_CONNECT_TIMEOUT_MS);
    EXPECT_EQ(s.set_ConnectTimeout(-1), WSOCK_BADARG);
    EXPECT_EQ(s.get_ConnectTimeout(), WSOCK_DEFAULT_CONNECT_TIMEOUT_MS);
    EXPECT_EQ(s.set_ConnectTimeout(0), WSOCK_SUCCESS);  // the system's own limit
    EXPECT_EQ(s.get_ConnectTimeout(), 0);
    nettest::Recorder endpoint;
    EXPECT_EQ(endpoint.GetConnectTimeout(), unsigned(WSOCK_DEFAULT_CONNECT_TIMEOUT_MS));
    endpoint.SetConnectTimeout(1234);
    EXPECT_EQ(endpoint.GetConnectTimeout(), 1234u);
}

TEST(ConnectTimeout, EveryOutcomeLeavesTheSocketBlocking) {
    const BlackHole hole;
    ASSERT_TRUE(hole.ok());
    const vexo::testing::RefusingPort refusing;
    vexo::testing::LoopbackListener listening;
    ASSERT_TRUE(listening.ok());
    struct Case {
        const char* name;
        unsigned port;
        int result, code;
    };
    const Case cases[] = {
        {"answers", listening.port(), WSOCK_SUCCESS, 0},
        {"refuses", refusing.port, WSOCK_FAILED, ECONNREFUSED},
        {"never answers", hole.port(), WSOCK_FAILED, ETIMEDOUT},
    };
    for (const Case& c : cases) {
        winSocket s;
        ASSERT_EQ(s.Create(), WSOCK_SUCCESS);
        ASSERT_EQ(s.set_ConnectTimeout(kLimitMs), WSOCK_SUCCESS);
        const auto start = Clock::now();
        EXPECT_EQ(s.Connect("127.0.0.1", c.port), c.result) << c.name;
        EXPECT_LT(Clock::now() - start, kGenerous) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(LastCode(s), c.code) << c.name;
        }
        EXPECT_TRUE(Blocking(s)) << c.name;
        s.Close();
    }
}

TEST(ConnectTimeout, AConnectedSocketStillBlocksOnReceive) {
    nettest::LoopbackPair<winSocket> p;
    ASSERT_TRUE(p.Open());
    ASSERT_TRUE(Blocking(p.client));
    // A blocking receive waits for its time-out; a socket left non-blocking would fail at
    // once with EAGAIN.
    ASSERT_EQ(p.client.set_RecvTimeout(200), WSOCK_SUCCESS);
    char byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(p.client.Receive(&byte, 1), WSOCK_FAILED);
    EXPECT_GE(MsSince(start), 150);
    ASSERT_EQ(p.accepted.Send("x", 1), WSOCK_SUCCESS);
    ASSERT_EQ(p.client.set_RecvTimeout(5000), WSOCK_SUCCESS);
    EXPECT_EQ(p.client.Receive(&byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

TEST(ConnectTimeout, EventSocketAndProxyConnectsGiveUpInTime) {
    const BlackHole hole;
    ASSERT_TRUE(hole.ok());
    struct Case {
        const char* name;
        std::function<bool(CEventSocket&)> connect;  // true when it connected
    };
    PROXY_ADDRESS_T proxy{};
    const std::string url = "socks5://127.0.0.1:" + std::to_string(hole.port());
    ASSERT_EQ(ParseProxyAddress(url.c_str(), &proxy), 1);
    const Case cases[] = {
        {"direct", [&](CEventSocket& e) { return e.Connect("127.0.0.1", hole.port()) == 1; }},
        {"proxy that never answers",
         [&](CEventSocket& e) {
             e.SetProxy(&proxy);
             const bool connected = e.Connect("127.0.0.1", 7777) == 1;
             EXPECT_EQ(e.GetProxyResult(), PROXY_CONNECT_FAILED);
             return connected;
         }},
    };
    for (const Case& c : cases) {
        nettest::Recorder endpoint;
        endpoint.SetConnectTimeout(kLimitMs);
        const auto start = Clock::now();
        EXPECT_FALSE(c.connect(endpoint)) << c.name;
        EXPECT_LT(Clock::now() - start, kGenerous) << c.name;
        ASSERT_NE(endpoint.GetSocket(), nullptr);
        EXPECT_EQ(LastCode(*endpoint.GetSocket()), ETIMEDOUT) << c.name;
    }
}

}  // namespace
