// TLS filters fed to each other in memory, with a CA and certificates made for the test:
// handshake and data both ways, the certificates a client must refuse (with the reason),
// a handshake that stalls, garbage, and a server certificate swapped while running.
#include <gtest/gtest.h>

#include <string>

#include "support/test_ca.h"
#include "vexo/net/tls_filter.h"

namespace {

using vexo::net::FilterResult;
using vexo::net::StreamFilter;
using vexo::net::TlsClientContext;
using vexo::net::TlsServerContext;
using vexo::testing::IssuedCert;
using vexo::testing::TestCa;

// A client and a server filter with the wire between them.
struct Pair {
    std::unique_ptr<StreamFilter> client, server;
    std::string clientPlain, serverPlain;  // what each side decoded
    // Each holds the result of the latest call on its side, not a history. When Run stops before
    // the client is fed, clientResult stays as it was.
    FilterResult clientResult = FilterResult::kOk, serverResult = FilterResult::kOk;

    // Passes the wire bytes back and forth until both are ready, one fails or nothing
    // moves; `toServer` holds the client's opening bytes.
    void Run(std::string toServer) {
        // One round feeds the server, then the client. The loop normally ends when a side has
        // nothing to answer; the cap of 20 ends an exchange that would not go quiet.
        for (int round = 0; round < 20 && !toServer.empty(); ++round) {
            std::string toClient;
            serverResult = server->FromPeer(reinterpret_cast<const uint8_t*>(toServer.data()),
                                            toServer.size(), serverPlain, toClient);
            // These bytes are delivered. Without the clear they would go to the server again with
            // the client's next answer, and an empty string could not end the loop.
            toServer.clear();
            // The server had nothing to say: the exchange is finished or it waits for more. The
            // client is not called in this round.
            if (toClient.empty())
                break;
            clientResult = client->FromPeer(reinterpret_cast<const uint8_t*>(toClient.data()),
                                            toClient.size(), clientPlain, toServer);
            // Looked at after the client has had the server's bytes, so output that came together
            // with a server failure is still delivered.
            if (serverResult != FilterResult::kOk || clientResult != FilterResult::kOk)
                break;
        }
    }
    // A ToPeer call with no data makes the client filter give its opening handshake bytes. A
    // failed ASSERT here leaves Start but not the calling test, so tests still check Ready() or
    // the results themselves.
    void Start() {
        std::string hello;
        clientResult = client->ToPeer(nullptr, 0, hello);
        ASSERT_EQ(clientResult, FilterResult::kOk);
        ASSERT_FALSE(hello.empty());
        Run(hello);
    }
    // Client -> server and server -> client.
    void Send(StreamFilter& from, const std::string& text) {
        std::string wire;
        ASSERT_EQ(from.ToPeer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), wire),
                  FilterResult::kOk);
        // The address of `from` gives the direction. Client text goes through Run, so server
        // answers are fed back as well; server text goes to the client in one call.
        if (&from == client.get())
            Run(wire);
        else {
            std::string back;
            clientResult = client->FromPeer(reinterpret_cast<const uint8_t*>(wire.data()),
                                            wire.size(), clientPlain, back);
        }
    }
};

// gtest builds a new fixture for each test, so a reload or an overwritten certificate in one test
// does not reach the next.
class TlsFilterTest : public ::testing::Test {
  protected:
    // The order matters: the CA signs the certificate, and both contexts are created from files
    // that must exist by then. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(ca.ok());
        // The tests depend on these entries: two names and one address. "new.example" must stay
        // out of the list, because the reload test uses it to tell the new certificate from this
        // one.
        good = ca.Issue("good", {"localhost", "go.example"}, {"127.0.0.1"});
        ASSERT_FALSE(good.certFile.empty());
        std::string error;
        server = TlsServerContext::Create(good.certFile, good.keyFile, error);
        ASSERT_TRUE(server) << error;
        trusting = TlsClientContext::Create(ca.caFile(), error);
        ASSERT_TRUE(trusting) << error;
    }
    // `host` is the name the client checks the server's certificate against. No bytes move until
    // Start or ToPeer. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    Pair Connect(TlsServerContext& s, TlsClientContext& c, const std::string& host) {
        Pair p;
        p.client = c.Make(host);
        p.server = s.Make();
        EXPECT_TRUE(p.client && p.server);
        return p;
    }

    TestCa ca;
    IssuedCert good;
    std::unique_ptr<TlsServerContext> server;
    std::unique_ptr<TlsClientContext> trusting;
};

TEST_F(TlsFilterTest, HandshakeThenDataBothWays) {
    Pair p = Connect(*server, *trusting, "localhost");
    // Bytes given before the handshake is over wait for it.
    std::string early;
    ASSERT_EQ(p.client->ToPeer(reinterpret_cast<const uint8_t*>("early"), 5, early),
              FilterResult::kOk);
    // Run rather than Start, since the ToPeer call above has already produced the opening bytes.
    // The held text has to reach the server within this exchange.
    p.Run(early);
    ASSERT_TRUE(p.client->Ready()) << p.client->Reason();
    ASSERT_TRUE(p.server->Ready()) << p.server->Reason();
    EXPECT_EQ(p.serverPlain, "early");

    p.Send(*p.client, "hello server");
    // serverPlain collects over the whole life of the pair, so the second text follows the first.
    EXPECT_EQ(p.serverPlain, "earlyhello server");
    // A TLS record holds at most 16384 bytes of plain text, so this takes at least 19 records.
    // Send hands them to the client in one call, which must decode them all.
    const std::string big(300000, 'x');  // many records
    p.Send(*p.server, big);
    EXPECT_EQ(p.clientResult, FilterResult::kOk);
    EXPECT_EQ(p.clientPlain, big);
}

TEST_F(TlsFilterTest, AcceptsTheCertificateForAnAddressOrAName) {
    // The address has to match the certificate's address entry, and the upper-case name has to
    // match "localhost", as host names compare without regard to case.
    for (const char* host : {"127.0.0.1", "go.example", "LOCALHOST"}) {
        Pair p = Connect(*server, *trusting, host);
        p.Start();
        EXPECT_TRUE(p.client->Ready()) << host << ": " << p.client->Reason();
    }
}

TEST_F(TlsFilterTest, RefusesCertificatesWithTheReason) {
    TestCa stranger("another CA");
    ASSERT_TRUE(stranger.ok());
    // The last two arguments bound the validity in seconds from now: it began two days ago and
    // ended one day ago. The next one begins tomorrow.
    IssuedCert expired = ca.Issue("expired", {"localhost"}, {}, -86400 * 2, -86400);
    IssuedCert notYet = ca.Issue("later", {"localhost"}, {}, 86400, 86400 * 2);
    // The name is right and the dates are the defaults, so the unknown issuer is what is left to
    // refuse.
    IssuedCert foreign = stranger.Issue("foreign", {"localhost"}, {});
    // Each row has one thing wrong, so its reason is certain. `reason` is searched for inside
    // Reason(), which may hold more text around it.
    struct Case {
        const char* what;
        IssuedCert cert;
        const char* host;
        const char* reason;
    } cases[] = {
        {"wrong host", good, "evil.example", "hostname mismatch"},
        {"wrong address", good, "127.0.0.2", "IP address mismatch"},
        {"wildcard-free name", good, "sub.go.example", "hostname mismatch"},
        {"expired", expired, "localhost", "certificate has expired"},
        {"not yet valid", notYet, "localhost", "certificate is not yet valid"},
        {"unknown CA", foreign, "localhost", "unable to get local issuer certificate"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto s = TlsServerContext::Create(c.cert.certFile, c.cert.keyFile, error);
        ASSERT_TRUE(s) << c.what << ": " << error;
        Pair p = Connect(*s, *trusting, c.host);
        p.Start();
        EXPECT_EQ(p.clientResult, FilterResult::kError) << c.what;
        EXPECT_FALSE(p.client->Ready()) << c.what;
        EXPECT_NE(std::string(p.client->Reason()).find(c.reason), std::string::npos)
            << c.what << ": " << p.client->Reason();
        EXPECT_EQ(p.serverPlain, "") << c.what;
    }
}

TEST_F(TlsFilterTest, SystemTrustStoreDoesNotKnowTheTestCa) {
    std::string error;
    auto system = TlsClientContext::Create("", error);
    ASSERT_TRUE(system) << error;
    Pair p = Connect(*server, *system, "localhost");
    p.Start();
    EXPECT_EQ(p.clientResult, FilterResult::kError);
    // Only the general part of the message is matched here, unlike the table above, which looks
    // for the exact cause.
    EXPECT_NE(std::string(p.client->Reason()).find("certificate refused"), std::string::npos);
}

TEST_F(TlsFilterTest, StalledHandshakeWaitsAndGarbageFails) {
    std::unique_ptr<StreamFilter> client = trusting->Make("localhost");
    std::string hello;
    ASSERT_EQ(client->ToPeer(nullptr, 0, hello), FilterResult::kOk);
    // Half of more than 20 bytes is at least 10, which is past the 5-byte record header, so the
    // server below gets the start of a real record.
    ASSERT_GT(hello.size(), 20u);
    // Half a ClientHello: the server waits for the rest, sends nothing, is not ready.
    std::unique_ptr<StreamFilter> s = server->Make();
    std::string plain, back;
    // kOk with no output and Ready() false is how a filter says that it needs more bytes; an error
    // here would break slow connections.
    EXPECT_EQ(
        s->FromPeer(reinterpret_cast<const uint8_t*>(hello.data()), hello.size() / 2, plain, back),
        FilterResult::kOk);
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(s->Ready());
    // A plain-text peer on the TLS port.
    std::unique_ptr<StreamFilter> s2 = server->Make();
    const std::string junk = "GET / HTTP/1.0\r\n\r\n";
    // 'G' is not a TLS record type, so the filter can fail at once instead of waiting for a record
    // to fill.
    EXPECT_EQ(s2->FromPeer(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), plain, back),
              FilterResult::kError);
    EXPECT_NE(std::string(s2->Reason()).find("TLS handshake failed"), std::string::npos)
        << s2->Reason();
    EXPECT_TRUE(plain.empty());
}

TEST_F(TlsFilterTest, ClientRefusesAHostThatIsEmpty) {
    EXPECT_FALSE(trusting->Make(""));
    std::string error;
    EXPECT_FALSE(TlsClientContext::Create(ca.dir() + "/missing.pem", error));
    EXPECT_NE(error.find("missing.pem"), std::string::npos);
    // The certificate file is good and only the key is missing, so the message has to speak of the
    // key.
    EXPECT_FALSE(TlsServerContext::Create(good.certFile, ca.dir() + "/none.key", error));
    EXPECT_NE(error.find("private key"), std::string::npos) << error;
}

TEST_F(TlsFilterTest, ReloadServesTheNewCertificateToNewConnections) {
    // The filters are made here but no byte moves until Start, after the reload. The certificate
    // is therefore fixed when the filter is made, not when the handshake runs.
    Pair before = Connect(*server, *trusting, "go.example");
    // The same label "good" gives the same paths, and Reload takes no path: it reads again the
    // files named at Create.
    IssuedCert renamed = ca.Issue("good", {"new.example"}, {});  // overwrites the files
    ASSERT_FALSE(renamed.certFile.empty());
    std::string error;
    ASSERT_TRUE(server->Reload(error)) << error;
    // A connection made before the reload keeps the old certificate.
    before.Start();
    // "go.example" is missing from the new certificate, so a completed handshake proves that the
    // old one was served. "new.example" below proves the reverse.
    EXPECT_TRUE(before.client->Ready()) << before.client->Reason();
    Pair after = Connect(*server, *trusting, "new.example");
    after.Start();
    EXPECT_TRUE(after.client->Ready()) << after.client->Reason();
    // A broken file leaves the last good certificate in use.
    ASSERT_EQ(std::remove(renamed.keyFile.c_str()), 0);
    EXPECT_FALSE(server->Reload(error));
    Pair still = Connect(*server, *trusting, "new.example");
    still.Start();
    EXPECT_TRUE(still.client->Ready()) << still.client->Reason();
}

}  // namespace
