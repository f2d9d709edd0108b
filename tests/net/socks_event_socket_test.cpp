// An event-socket client reaching its server through a real SOCKS 5 proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net_test_util.h"
#include "socks_proxies.h"
#include "socks_test_util.h"
#include "support/wait.h"
#include "vexo/net/event_socket.h"
#include "vexo/net/msg.h"

namespace sockstest {
namespace {

constexpr unsigned kPing = 100, kPong = 101;

// Answers every ping with a pong carrying the same payload.
class PongServer : public CEventSocket {
  public:
    const STATE_MACHINE_T* GetStateMachineTable() override { return kTable; }
    static int OnPing(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
        unsigned char* data = nullptr;
        int n = msg->GetMessageData(data);
        static_cast<PongServer*>(m)->SendMsgToClient(s, kPong, data, n);
        return 0;
    }
    static constexpr STATE_MACHINE_ENTRY_T kEntries[] = {{kPing, &OnPing}, {0, nullptr}};
    static constexpr STATE_MACHINE_T kTable[] = {{STATE_MACHINE_DEFAULT_STATE, kEntries},
                                                 {0, nullptr}};
};

// Counts pongs; written on its handling thread, read by the test.
class PingClient : public CEventSocket {
  public:
    const STATE_MACHINE_T* GetStateMachineTable() override { return kTable; }
    static int OnPong(CSocketStateMachine* m, winSocketEx*, CMsg*) {
        static_cast<PingClient*>(m)->pongs.fetch_add(1);
        return 0;
    }
    static constexpr STATE_MACHINE_ENTRY_T kEntries[] = {{kPong, &OnPong}, {0, nullptr}};
    static constexpr STATE_MACHINE_T kTable[] = {{STATE_MACHINE_DEFAULT_STATE, kEntries},
                                                 {0, nullptr}};
    std::atomic<int> pongs{0};
};

TEST(SocksEventSocket, ClientThroughProxy) {
    ProxyProcess proxy;
    ASSERT_TRUE(proxy.StartMicrosocks("alice", "pw")) << proxy.error();
    PongServer server;
    server.SetHandleInterval(0);
    const unsigned port = vexo::testing::StartOnFreePort(server);
    ASSERT_NE(port, 0u);

    const std::string text = "socks5://alice:pw@127.0.0.1:" + std::to_string(proxy.port());
    PROXY_ADDRESS_T address;
    ASSERT_EQ(ParseProxyAddress(text.c_str(), &address), 1);
    PingClient client;
    client.SetHandleInterval(0);
    client.SetProxy(&address);
    ASSERT_EQ(client.Connect(kLoopback, port), 1);
    EXPECT_EQ(client.GetProxyResult(), PROXY_CONNECTED);
    ClearProxyAddress(&address);

    const unsigned char payload[] = "through the proxy";
    ASSERT_EQ(client.SendMsgToServer(kPing, payload, sizeof payload), WSOCK_SUCCESS);
    vexo::testing::WaitUntil([&] { return client.pongs.load() != 0; });
    EXPECT_EQ(client.pongs.load(), 1);
    client.Stop();
    server.Stop();
    proxy.Stop();
    proxy.RemoveFiles();
}

TEST(SocksEventSocket, ProxyRefusalFailsConnect) {
    ProxyProcess proxy;
    ASSERT_TRUE(proxy.StartMicrosocks("alice", "pw")) << proxy.error();
    const std::string text = "socks5://alice:wrong@127.0.0.1:" + std::to_string(proxy.port());
    PROXY_ADDRESS_T address;
    ASSERT_EQ(ParseProxyAddress(text.c_str(), &address), 1);
    PingClient client;
    client.SetProxy(&address);
    EXPECT_EQ(client.Connect(kLoopback, 9), 0);
    EXPECT_EQ(client.GetProxyResult(), PROXY_AUTH_FAILED);
    proxy.Stop();
    proxy.RemoveFiles();
}

// A proxy that accepts and never answers fails Connect at the endpoint's time limit.
TEST(SocksEventSocket, SilentProxyFailsConnectInTime) {
    LoopbackListener silent;
    ASSERT_TRUE(silent.ok());
    const std::string text = "socks5://127.0.0.1:" + std::to_string(silent.port());
    PROXY_ADDRESS_T address;
    ASSERT_EQ(ParseProxyAddress(text.c_str(), &address), 1);
    PingClient client;
    client.SetProxy(&address);
    client.SetProxyTimeout(100);
    EXPECT_EQ(client.Connect(kLoopback, 9), 0);
    EXPECT_EQ(client.GetProxyResult(), PROXY_TIMED_OUT);
}

}  // namespace
}  // namespace sockstest
