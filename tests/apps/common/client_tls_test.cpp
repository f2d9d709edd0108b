// The client programs' TLS: a handshake in memory against a server filter, and the
// verifier's reason kept after a refused certificate.
#include <gtest/gtest.h>

#include "common/client_tls.h"
#include "support/test_ca.h"

namespace {

using vexo::app::ClientTls;
using vexo::net::FilterResult;

// Runs a handshake between the factory's filter and a server filter; true when both
// are ready.
bool Handshake(ClientTls& tls, vexo::net::TlsServerContext& server) {
    auto c = tls.Make();
    auto s = server.Make();
    std::string toServer, toClient, plain;
    if (!c || !s || c->ToPeer(nullptr, 0, toServer) != FilterResult::kOk)
        return false;
    for (int i = 0; i < 6 && !toServer.empty(); ++i) {
        toClient.clear();
        s->FromPeer(reinterpret_cast<const uint8_t*>(toServer.data()), toServer.size(), plain,
                    toClient);
        toServer.clear();
        if (c->FromPeer(reinterpret_cast<const uint8_t*>(toClient.data()), toClient.size(), plain,
                        toServer) != FilterResult::kOk)
            return false;
    }
    return c->Ready() && s->Ready();
}

TEST(ClientTls, HandshakesAndKeepsTheReasonOfARefusal) {
    vexo::testing::TestCa ca;
    ASSERT_TRUE(ca.ok());
    const auto cert = ca.Issue("srv", {"go.example"}, {"127.0.0.1"});
    std::string error;
    auto server = vexo::net::TlsServerContext::Create(cert.certFile, cert.keyFile, error);
    ASSERT_TRUE(server) << error;

    auto good = ClientTls::Create(ca.caFile(), "go.example", error);
    ASSERT_TRUE(good) << error;
    EXPECT_TRUE(Handshake(*good, *server));
    EXPECT_EQ(good->LastFailure(), "");

    auto wrong = ClientTls::Create(ca.caFile(), "127.0.0.2", error);
    ASSERT_TRUE(wrong) << error;
    EXPECT_FALSE(Handshake(*wrong, *server));
    EXPECT_NE(wrong->LastFailure().find("IP address mismatch"), std::string::npos)
        << wrong->LastFailure();

    EXPECT_FALSE(ClientTls::Create(ca.dir() + "/none.pem", "go.example", error));
    EXPECT_NE(error.find("none.pem"), std::string::npos);
}

}  // namespace
