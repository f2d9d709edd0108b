// The proxy client against a scripted peer: answers and faults that a real proxy cannot
// be made to give (every reply code, odd methods, replies cut into single bytes, a peer
// that hangs up half-way).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "socks_test_util.h"

namespace sockstest {
namespace {

const Bytes kOfferNoAuth = {5, 1, 0};
const Bytes kOfferWithAuth = {5, 2, 0, 2};

// Request bytes for destination 127.0.0.1 and port 0x1F90 (8080).
constexpr unsigned kDestPort = 8080;
const Bytes kSocks5Connect = {5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90};
const Bytes kSocks4Connect = {4, 1, 0x1F, 0x90, 127, 0, 0, 1, 0};

// A client socket, closed before the peer is joined so that a peer still waiting for
// bytes sees the end at once.
struct Client {
    winSocketEx s;
    Client() { s.Create(); }
    ~Client() { s.Close(); }
    void Done(ScriptedPeer& peer) {
        s.Close();
        peer.Finish();
    }
};

std::vector<Step> Socks5Script(const Bytes& offer, const Bytes& reply, bool split) {
    auto send = split ? SendSplit : Send;
    return {Expect(offer.size()), send({5, 0}), Expect(10), send(reply)};
}

TEST(SocksScripted, RefusedRequestsMakeNoConnection) {
    LoopbackListener proxy;
    ASSERT_TRUE(proxy.ok());
    const std::string longName(256, 'u');
    struct Case {
        const char* name;
        void (*edit)(tagPROXYCONNECTSTRUCT&, const std::string&);
    };
    const Case cases[] = {
        {"no proxy host",
         [](tagPROXYCONNECTSTRUCT& r, const std::string&) { r.proxyHost = nullptr; }},
        {"empty proxy host",
         [](tagPROXYCONNECTSTRUCT& r, const std::string&) { r.proxyHost = ""; }},
        {"no proxy port", [](tagPROXYCONNECTSTRUCT& r, const std::string&) { r.proxyPort = 0; }},
        {"no destination port",
         [](tagPROXYCONNECTSTRUCT& r, const std::string&) { r.destPort = 0; }},
        {"type 2", [](tagPROXYCONNECTSTRUCT& r, const std::string&) { r.proxyType = 2; }},
        {"type -1", [](tagPROXYCONNECTSTRUCT& r, const std::string&) { r.proxyType = -1; }},
        {"user name of 256 bytes",
         [](tagPROXYCONNECTSTRUCT& r, const std::string& s) {
             r.hasCredentials = 1;
             r.credentials = {s.c_str(), "pw", 256, 2};
         }},
        {"password of 256 bytes",
         [](tagPROXYCONNECTSTRUCT& r, const std::string& s) {
             r.hasCredentials = 1;
             r.credentials = {"user", s.c_str(), 4, 256};
         }},
        {"negative length",
         [](tagPROXYCONNECTSTRUCT& r, const std::string&) {
             r.hasCredentials = 1;
             r.credentials = {"user", "pw", -1, 2};
         }},
        {"length without bytes",
         [](tagPROXYCONNECTSTRUCT& r, const std::string&) {
             r.hasCredentials = 1;
             r.credentials = {nullptr, "pw", 4, 2};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winSocketEx s;
        ASSERT_EQ(s.Create(), WSOCK_SUCCESS);
        tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS5, proxy.port(), kDestPort);
        c.edit(r, longName);
        EXPECT_EQ(s.ProxyConnect(&r), PROXY_BAD_REQUEST);
        EXPECT_STREQ(r.replyText, "");
        EXPECT_FALSE(proxy.Pending(30));
        s.Close();
    }
    winSocketEx s;
    EXPECT_EQ(s.ProxyConnect(nullptr), PROXY_BAD_REQUEST);
}

TEST(SocksScripted, Socks4ReplyCodes) {
    struct Case {
        uint8_t code;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {90, PROXY_CONNECTED, "Operation successful."},
        {91, PROXY_IO_FAILED, "Request failed."},
        {92, PROXY_NO_IDENTD, "No identd found."},
        {93, PROXY_IDENTD_MISMATCH, "Identd does not match."},
        {0, PROXY_UNKNOWN_REPLY, "Unrecognized response."},
        {94, PROXY_UNKNOWN_REPLY, "Unrecognized response."},
    };
    for (bool split : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.code) + (split ? " split" : ""));
            auto send = split ? SendSplit : Send;
            ScriptedPeer peer({Expect(9), send(Socks4Reply(c.code))});
            peer.Start();
            Client client;
            tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS4, peer.port(), kDestPort);
            EXPECT_EQ(client.s.ProxyConnect(&r), c.result);
            EXPECT_STREQ(r.replyText, c.text);
            client.Done(peer);
            EXPECT_TRUE(peer.completed());
            EXPECT_EQ(peer.received(), kSocks4Connect);
        }
    }
}

TEST(SocksScripted, Socks5ReplyCodes) {
    struct Case {
        uint8_t code;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {0, PROXY_CONNECTED, "Action succeeded."},
        {1, PROXY_GENERAL_FAILURE, "A general failure occurred."},
        {2, PROXY_NOT_ALLOWED, "Connection not allowed."},
        {3, PROXY_CONNECT_FAILED, "Network is unreachable."},
        {4, PROXY_HOST_UNREACHABLE, "Host is unreachable."},
        {5, PROXY_CONN_REFUSED, "Connection is refused."},
        {6, PROXY_TTL_EXPIRED, "TTL has expired."},
        {7, PROXY_CMD_NOT_SUPPORTED, "Command not supported."},
        {8, PROXY_ATYPE_NOT_SUPPORTED, "Address type not supported."},
        {9, PROXY_UNKNOWN_REPLY, "Unrecognized response."},
        {0xFF, PROXY_UNKNOWN_REPLY, "Unrecognized response."},
    };
    for (bool split : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.code) + (split ? " split" : ""));
            ScriptedPeer peer(Socks5Script(kOfferNoAuth, Socks5Reply(c.code), split));
            peer.Start();
            Client client;
            tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS5, peer.port(), kDestPort);
            std::memset(r.replyText, 'x', sizeof r.replyText);  // cleared before the copy
            EXPECT_EQ(client.s.ProxyConnect(&r), c.result);
            EXPECT_STREQ(r.replyText, c.text);
            client.Done(peer);
            EXPECT_TRUE(peer.completed());
            EXPECT_EQ(peer.received(), Concat(kOfferNoAuth, kSocks5Connect));
        }
    }
}

TEST(SocksScripted, Socks5MethodAnswers) {
    const Credentials creds{"alice", "secret"};
    struct Case {
        const char* name;
        bool withCreds;
        std::vector<Step> script;
        int result;
    };
    const Bytes auth = {1, 5, 'a', 'l', 'i', 'c', 'e', 6, 's', 'e', 'c', 'r', 'e', 't'};
    const Case cases[] = {
        {"none acceptable", false, {Expect(3), Send({5, 0xFF})}, PROXY_IO_FAILED},
        {"none acceptable with credentials", true, {Expect(4), Send({5, 0xFF})}, PROXY_IO_FAILED},
        {"user name wanted, none present",
         false,
         {Expect(3), Send({5, 2})},
         PROXY_NEED_CREDENTIALS},
        {"method 01", false, {Expect(3), Send({5, 1})}, PROXY_BAD_METHOD},
        {"method 80", true, {Expect(4), Send({5, 0x80})}, PROXY_BAD_METHOD},
        {"closes instead of answering the offer", false, {Expect(3), Close()}, PROXY_IO_FAILED},
        {"half an answer, then closes", false, {Expect(3), Send({5}), Close()}, PROXY_IO_FAILED},
        {"authentication refused",
         true,
         {Expect(4), Send({5, 2}), Expect(14), Send({1, 1})},
         PROXY_AUTH_FAILED},
        {"closes instead of answering the credentials",
         true,
         {Expect(4), Send({5, 2}), Expect(14), Close()},
         PROXY_IO_FAILED},
        {"closes instead of replying to the request",
         false,
         {Expect(3), Send({5, 0}), Expect(10), Send({5, 0, 0}), Close()},
         PROXY_IO_FAILED},
        {"authenticated, split replies",
         true,
         {Expect(4), SendSplit({5, 2}), Expect(14), SendSplit({1, 0}), Expect(10),
          SendSplit(Socks5Reply(0))},
         PROXY_CONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        peer.Start();
        Client client;
        tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS5, peer.port(), kDestPort,
                                                 c.withCreds ? &creds : nullptr);
        EXPECT_EQ(client.s.ProxyConnect(&r), c.result);
        client.Done(peer);
        EXPECT_TRUE(peer.completed());
        const Bytes& got = peer.received();
        const Bytes& offer = c.withCreds ? kOfferWithAuth : kOfferNoAuth;
        ASSERT_GE(got.size(), offer.size());
        EXPECT_EQ(Bytes(got.begin(), got.begin() + offer.size()), offer);
        if (got.size() >= offer.size() + auth.size() && c.withCreds && got[offer.size()] == 1) {
            EXPECT_EQ(Bytes(got.begin() + offer.size(), got.begin() + offer.size() + auth.size()),
                      auth);
        }
    }
}

// A reply carrying a domain or an IPv6 address is read whole: the first bytes the
// caller receives afterwards are the destination's.
TEST(SocksScripted, LongReplyAddressesAreSkipped) {
    const Bytes domain = {5,   0,   0,   3,   11,  'e', 'x', 'a',  'm',
                          'p', 'l', 'e', '.', 'o', 'r', 'g', 0x1F, 0x90};
    Bytes ipv6 = {5, 0, 0, 4};
    ipv6.insert(ipv6.end(), 16, 0xAB);
    ipv6.insert(ipv6.end(), {0x1F, 0x90});
    for (const Bytes& reply : {domain, ipv6}) {
        SCOPED_TRACE(reply[3]);
        for (bool split : {false, true}) {
            auto send = split ? SendSplit : Send;
            ScriptedPeer peer(
                {Expect(3), send({5, 0}), Expect(10), send(Concat(reply, ToBytes("hello")))});
            peer.Start();
            Client client;
            tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS5, peer.port(), kDestPort);
            EXPECT_EQ(client.s.ProxyConnect(&r), PROXY_CONNECTED);
            char data[6] = {};
            EXPECT_NE(client.s.Receive(data, 5), WSOCK_FAILED);
            EXPECT_STREQ(data, "hello");
            client.Done(peer);
        }
    }
}

TEST(SocksScripted, Socks4PeerClosingEarlyFails) {
    for (size_t cut : {0u, 1u, 7u}) {
        SCOPED_TRACE(cut);
        Bytes part = Socks4Reply(90);
        part.resize(cut);
        ScriptedPeer peer({Expect(9), Send(part), Close()});
        peer.Start();
        Client client;
        tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS4, peer.port(), kDestPort);
        EXPECT_EQ(client.s.ProxyConnect(&r), PROXY_IO_FAILED);
        EXPECT_STREQ(r.replyText, "");
        client.Done(peer);
    }
}

TEST(SocksScripted, NoProxyListening) {
    unsigned port;
    {
        LoopbackListener gone;
        port = gone.port();
    }
    Client client;
    tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS5, port, kDestPort);
    EXPECT_EQ(client.s.ProxyConnect(&r), PROXY_CONNECT_FAILED);
}

// A proxy that accepts the connection and never answers: the handshake ends at its time
// limit with its own result instead of hanging the caller.
TEST(SocksScripted, SilentProxyTimesOut) {
    for (int type : {PROXY_TYPE_SOCKS5, PROXY_TYPE_SOCKS4}) {
        SCOPED_TRACE(type);
        LoopbackListener silent;  // the kernel completes connections; nobody reads
        ASSERT_TRUE(silent.ok());
        Client client;
        client.s.proxyTimeoutMs = 100;
        tagPROXYCONNECTSTRUCT r = ConnectRequest(type, silent.port(), kDestPort);
        EXPECT_EQ(client.s.ProxyConnect(&r), PROXY_TIMED_OUT);
        EXPECT_EQ(client.s.proxyDeadlineMs, 0);
    }
}

TEST(SocksScripted, AuthenticationRecord) {
    // No record at all.
    winSocketEx s;
    EXPECT_EQ(s.Socks5DoAuthentication(nullptr), SOCKS5_AUTH_NO_RECORD);

    // Lengths the wire cannot carry are refused without a byte sent.
    const std::string longName(256, 'u');
    ScriptedPeer peer({Expect(1)});
    peer.Start();
    Client client;
    ASSERT_EQ(client.s.Connect(kLoopback, peer.port()), WSOCK_SUCCESS);
    tagSOCKS5AUTHSTRUCT tooLong{longName.c_str(), "pw", 256, 2};
    EXPECT_EQ(client.s.Socks5DoAuthentication(&tooLong), SOCKS5_AUTH_REFUSED);
    client.Done(peer);
    EXPECT_FALSE(peer.completed());
    EXPECT_TRUE(peer.received().empty());
}

TEST(SocksScripted, LongestCredentialsGoWhole) {
    const Credentials creds{std::string(255, 'u'), std::string(255, 'p')};
    ScriptedPeer peer(
        {Expect(4), Send({5, 2}), Expect(3 + 510), Send({1, 0}), Expect(10), Send(Socks5Reply(0))});
    peer.Start();
    Client client;
    tagPROXYCONNECTSTRUCT r = ConnectRequest(PROXY_TYPE_SOCKS5, peer.port(), kDestPort, &creds);
    EXPECT_EQ(client.s.ProxyConnect(&r), PROXY_CONNECTED);
    client.Done(peer);
    ASSERT_TRUE(peer.completed());
    const Bytes& got = peer.received();
    EXPECT_EQ(got[4], 1);
    EXPECT_EQ(got[5], 255);
    EXPECT_EQ(got[5 + 1 + 255], 255);
}

TEST(SocksScripted, MethodSelectDirect) {
    struct Case {
        uint8_t answer;
        int result;
    };
    const Case cases[] = {{0, SOCKS5_METHOD_NO_AUTH},
                          {2, SOCKS5_METHOD_USERPASS},
                          {0xFF, SOCKS5_METHOD_NONE_ACCEPTABLE},
                          {1, SOCKS5_METHOD_OTHER},
                          {3, SOCKS5_METHOD_OTHER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedPeer peer({Expect(4), SendSplit({5, c.answer})});
        peer.Start();
        Client client;
        ASSERT_EQ(client.s.Connect(kLoopback, peer.port()), WSOCK_SUCCESS);
        tagSOCKS5VMSTRUCT offer{};
        offer.version = 5;
        offer.methodCount = 2;
        offer.methods[0] = 0;
        offer.methods[1] = 2;
        EXPECT_EQ(client.s.Socks5MethodSelect(&offer), c.result);
        client.Done(peer);
        EXPECT_EQ(peer.received(), kOfferWithAuth);
    }
}

// ---- bind ----

TEST(SocksScripted, PrepareBindUnknownTypeMakesNoConnection) {
    LoopbackListener proxy;
    for (int type : {2, -1}) {
        Client client;
        tagPROXYBINDSTRUCT r = BindRequest(type, proxy.port(), 4000);
        EXPECT_EQ(client.s.PrepareBind(&r), -1);
        EXPECT_EQ(client.s.PostBind(type), 0);
    }
    Client client;
    EXPECT_EQ(client.s.PrepareBind(nullptr), -1);
    EXPECT_FALSE(proxy.Pending(30));
}

TEST(SocksScripted, Socks5BindRefusalsBeforeConnecting) {
    LoopbackListener proxy;
    struct Case {
        const char* name;
        void (*edit)(tagPROXYBINDSTRUCT&);
    };
    const Case cases[] = {
        {"no proxy port", [](tagPROXYBINDSTRUCT& r) { r.proxyPort = 0; }},
        {"no destination port", [](tagPROXYBINDSTRUCT& r) { r.destPort = 0; }},
        {"no proxy host", [](tagPROXYBINDSTRUCT& r) { r.proxyHost = nullptr; }},
        {"no destination address", [](tagPROXYBINDSTRUCT& r) { r.destAddress = 0; }},
        {"type 3", [](tagPROXYBINDSTRUCT& r) { r.proxyType = 3; }},
        {"password of 300 bytes",
         [](tagPROXYBINDSTRUCT& r) {
             r.hasCredentials = 1;
             r.credentials = {"u", "p", 1, 300};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        tagPROXYBINDSTRUCT r = BindRequest(PROXY_TYPE_SOCKS5, proxy.port(), 4000);
        c.edit(r);
        EXPECT_EQ(client.s.DoSocks5Bind(&r), 3);
        EXPECT_FALSE(proxy.Pending(30));
    }
}

TEST(SocksScripted, Socks5BindResults) {
    const Credentials creds{"bob", "pw"};
    struct Case {
        const char* name;
        bool withCreds;
        std::vector<Step> script;
        int result;
    };
    const Case cases[] = {
        {"no method", false, {Expect(3), Send({5, 0xFF})}, 0},
        {"other method", false, {Expect(3), Send({5, 1})}, 4},
        {"credentials wanted, none present", false, {Expect(3), Send({5, 2})}, 5},
        {"authentication refused", true, {Expect(4), Send({5, 2}), Expect(8), Send({1, 1})}, 6},
        {"closes after the offer", false, {Expect(3), Close()}, 2},
        {"closes instead of replying", false, {Expect(3), Send({5, 0}), Expect(10), Close()}, 2},
        {"general failure", false, {Expect(3), Send({5, 0}), Expect(10), Send(Socks5Reply(1))}, 1},
        {"connection refused",
         false,
         {Expect(3), Send({5, 0}), Expect(10), Send(Socks5Reply(5))},
         5},
        {"command not supported is no success",
         false,
         {Expect(3), Send({5, 0}), Expect(10), Send(Socks5Reply(7))},
         PROXY_CMD_NOT_SUPPORTED},
        {"granted after authentication",
         true,
         {Expect(4), Send({5, 2}), Expect(8), Send({1, 0}), Expect(10),
          SendSplit(Socks5Reply(0, 0x1234))},
         PROXY_BIND_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        peer.Start();
        Client client;
        tagPROXYBINDSTRUCT r = BindRequest(PROXY_TYPE_SOCKS5, peer.port(), 4000);
        if (c.withCreds) {
            r.hasCredentials = 1;
            r.credentials = {creds.user.c_str(), creds.password.c_str(), 3, 2};
        }
        r.boundPort = -5;
        EXPECT_EQ(client.s.PrepareBind(&r), c.result);
        EXPECT_EQ(r.boundPort, c.result == PROXY_BIND_OK ? 0x1234 : -5);
        client.Done(peer);
        EXPECT_TRUE(peer.completed());
    }
}

TEST(SocksScripted, Socks4BindResults) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        int result;
    };
    const Case cases[] = {
        {"granted", {Expect(9), SendSplit(Socks4Reply(90, 0xBEEF))}, PROXY_BIND_OK},
        {"rejected", {Expect(9), Send(Socks4Reply(91, 0xBEEF))}, 0},
        {"short reply", {Expect(9), Send({0, 90, 1}), Close()}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        peer.Start();
        Client client;
        tagPROXYBINDSTRUCT r = BindRequest(PROXY_TYPE_SOCKS4, peer.port(), 0x0FA0);
        EXPECT_EQ(client.s.PrepareBind(&r), c.result);
        if (c.result == PROXY_BIND_OK) {
            EXPECT_EQ(r.boundPort, 0xBEEF);
        }
        client.Done(peer);
        EXPECT_EQ(peer.received(), (Bytes{4, 2, 0x0F, 0xA0, 127, 0, 0, 1, 0}));
    }
    Client client;
    tagPROXYBINDSTRUCT r = BindRequest(PROXY_TYPE_SOCKS4, 0, 4000);
    EXPECT_EQ(client.s.DoSocks4Bind(&r), 1);
}

// The second bind reply is read whole, whatever its address form, so the first bytes
// after PostBind are the incoming peer's.
TEST(SocksScripted, PostBindReadsTheWholeSecondReply) {
    Bytes domain = {5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80};
    struct Case {
        const char* name;
        int type;
        Bytes second;
        int result;
    };
    const Case cases[] = {
        {"SOCKS 5", PROXY_TYPE_SOCKS5, Socks5Reply(0, 5000), 1},
        {"SOCKS 5 with a domain", PROXY_TYPE_SOCKS5, domain, 1},
        {"SOCKS 5 refused", PROXY_TYPE_SOCKS5, Socks5Reply(4), 0},
        {"SOCKS 4", PROXY_TYPE_SOCKS4, Socks4Reply(90, 5000), 1},
        {"SOCKS 4 refused", PROXY_TYPE_SOCKS4, Socks4Reply(91), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer({SendSplit(Concat(c.second, ToBytes("data")))});
        peer.Start();
        Client client;
        ASSERT_EQ(client.s.Connect(kLoopback, peer.port()), WSOCK_SUCCESS);
        EXPECT_EQ(client.s.PostBind(c.type), c.result);
        if (c.result == 1) {
            char data[5] = {};
            EXPECT_NE(client.s.Receive(data, 4), WSOCK_FAILED);
            EXPECT_STREQ(data, "data");
        }
        client.Done(peer);
    }
    // A proxy that hangs up instead of announcing the peer.
    ScriptedPeer peer({Send({5, 0, 0}), Close()});
    peer.Start();
    Client client;
    ASSERT_EQ(client.s.Connect(kLoopback, peer.port()), WSOCK_SUCCESS);
    EXPECT_EQ(client.s.PostBind(PROXY_TYPE_SOCKS5), 0);
    client.Done(peer);
}

}  // namespace
}  // namespace sockstest
