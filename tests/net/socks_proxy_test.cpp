// The proxy client against real proxies on loopback: microsocks (SOCKS 5, with and
// without user name and password) and Dante (SOCKS 4 and 5, connect and bind), with an
// echo server as the destination.
#include <gtest/gtest.h>

#include <string>

#include "net_test_util.h"
#include "socks_proxies.h"
#include "socks_test_util.h"
#include "vexo/net/proxy_address.h"

namespace sockstest {
namespace {

const Credentials kAlice{"alice", "s3cret:@pass"};

// A block large enough to cross several segments each way.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('a' + i % 26);
    }
    return s;
}

class SocksProxyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(echo_.ok()); }
    // The proxy's files stay for a look when the test failed.
    void TearDown() override {
        proxy_.Stop();
        if (!HasFailure()) {
            proxy_.RemoveFiles();
        }
    }

    void StartMicrosocks(const Credentials* creds) {
        ASSERT_TRUE(creds ? proxy_.StartMicrosocks(creds->user, creds->password)
                          : proxy_.StartMicrosocks("", ""))
            << proxy_.error();
    }
    void StartDante() { ASSERT_TRUE(proxy_.StartDante()) << proxy_.error(); }

    // Connects through the proxy to the echo server and checks data both ways.
    void ExpectEchoThrough(int type, const Credentials* creds, const char* text) {
        winSocketEx s;
        ASSERT_EQ(s.Create(), WSOCK_SUCCESS);
        tagPROXYCONNECTSTRUCT r = ConnectRequest(type, proxy_.port(), echo_.port(), creds);
        ASSERT_EQ(s.ProxyConnect(&r), PROXY_CONNECTED);
        EXPECT_STREQ(r.replyText, text);
        EXPECT_EQ(RoundTrip(s, "ping"), "ping");
        const std::string block = Pattern(48 * 1024);
        EXPECT_EQ(RoundTrip(s, block), block);
        s.Close();
    }

    int ConnectResult(int type, const Credentials* creds, unsigned destPort) {
        winSocketEx s;
        s.Create();
        tagPROXYCONNECTSTRUCT r = ConnectRequest(type, proxy_.port(), destPort, creds);
        int result = s.ProxyConnect(&r);
        lastText_ = r.replyText;
        s.Close();
        return result;
    }

    EchoServer echo_;
    ProxyProcess proxy_;
    std::string lastText_;
};

TEST_F(SocksProxyTest, MicrosocksWithoutAuthentication) {
    StartMicrosocks(nullptr);
    ExpectEchoThrough(PROXY_TYPE_SOCKS5, nullptr, "Action succeeded.");
    // Credentials the proxy does not ask for are not used.
    ExpectEchoThrough(PROXY_TYPE_SOCKS5, &kAlice, "Action succeeded.");
}

TEST_F(SocksProxyTest, MicrosocksWithCredentials) {
    StartMicrosocks(&kAlice);
    ExpectEchoThrough(PROXY_TYPE_SOCKS5, &kAlice, "Action succeeded.");

    const Credentials wrong{"alice", "guess"};
    EXPECT_EQ(ConnectResult(PROXY_TYPE_SOCKS5, &wrong, echo_.port()), PROXY_AUTH_FAILED);
    const Credentials stranger{"mallory", kAlice.password};
    EXPECT_EQ(ConnectResult(PROXY_TYPE_SOCKS5, &stranger, echo_.port()), PROXY_AUTH_FAILED);
    EXPECT_EQ(echo_.accepted(), 1);
}

TEST_F(SocksProxyTest, MicrosocksCredentialsRequiredButAbsent) {
    StartMicrosocks(&kAlice);
    // Credentials allowed but none given: the proxy asks for them.
    const Credentials empty{"", ""};
    EXPECT_EQ(ConnectResult(PROXY_TYPE_SOCKS5, &empty, echo_.port()), PROXY_NEED_CREDENTIALS);
    // Credentials not allowed: only "no authentication" is offered, which this proxy
    // does not accept.
    EXPECT_EQ(ConnectResult(PROXY_TYPE_SOCKS5, nullptr, echo_.port()), PROXY_IO_FAILED);
    EXPECT_EQ(echo_.accepted(), 0);
}

TEST_F(SocksProxyTest, MicrosocksRefusedDestination) {
    StartMicrosocks(nullptr);
    const vexo::testing::RefusingPort closed;
    ASSERT_NE(closed.port, 0u);
    EXPECT_EQ(ConnectResult(PROXY_TYPE_SOCKS5, nullptr, closed.port), PROXY_CONN_REFUSED);
    EXPECT_EQ(lastText_, "Connection is refused.");
}

// The one-call form a host program uses: a proxy address as text, a server by name.
TEST_F(SocksProxyTest, ConnectToByAddressText) {
    StartMicrosocks(&kAlice);
    const std::string text =
        "socks5://alice:s3cret%3A%40pass@127.0.0.1:" + std::to_string(proxy_.port());
    PROXY_ADDRESS_T proxy;
    ASSERT_EQ(ParseProxyAddress(text.c_str(), &proxy), 1);
    winSocketEx s;
    ASSERT_EQ(s.Create(), WSOCK_SUCCESS);
    char reply[512] = {};
    ASSERT_EQ(ProxyConnectTo(&s, &proxy, "localhost", echo_.port(), reply), PROXY_CONNECTED);
    EXPECT_STREQ(reply, "Action succeeded.");
    EXPECT_EQ(RoundTrip(s, "game"), "game");
    s.Close();
    ClearProxyAddress(&proxy);
}

TEST_F(SocksProxyTest, DanteConnect) {
    StartDante();
    ExpectEchoThrough(PROXY_TYPE_SOCKS4, nullptr, "Operation successful.");
    ExpectEchoThrough(PROXY_TYPE_SOCKS5, nullptr, "Action succeeded.");
}

// Dante accepts one incoming connection for us; PostBind announces it and the stream
// then carries the incoming peer's bytes, both ways.
TEST_F(SocksProxyTest, DanteBind) {
    StartDante();
    for (int type : {PROXY_TYPE_SOCKS4, PROXY_TYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        winSocketEx s;
        ASSERT_EQ(s.Create(), WSOCK_SUCCESS);
        tagPROXYBINDSTRUCT r = BindRequest(type, proxy_.port(), 9);
        ASSERT_EQ(s.PrepareBind(&r), PROXY_BIND_OK);
        ASSERT_GT(r.boundPort, 0);
        ASSERT_LT(r.boundPort, 65536);

        winSocketEx incoming;
        ASSERT_EQ(incoming.Create(), WSOCK_SUCCESS);
        ASSERT_EQ(incoming.Connect(kLoopback, static_cast<unsigned>(r.boundPort)), WSOCK_SUCCESS);
        EXPECT_EQ(s.PostBind(type), 1);

        const std::string out = "from the binder", in = Pattern(20000);
        ASSERT_EQ(incoming.Send(in.data(), static_cast<int>(in.size())), WSOCK_SUCCESS);
        std::string got(in.size(), '\0');
        ASSERT_NE(s.Receive(got.data(), static_cast<int>(got.size())), WSOCK_FAILED);
        EXPECT_EQ(got, in);
        ASSERT_EQ(s.Send(out.data(), static_cast<int>(out.size())), WSOCK_SUCCESS);
        std::string back(out.size(), '\0');
        ASSERT_NE(incoming.Receive(back.data(), static_cast<int>(back.size())), WSOCK_FAILED);
        EXPECT_EQ(back, out);
        incoming.Close();
        s.Close();
    }
}

}  // namespace
}  // namespace sockstest
