// vexo-server with a certificate made for the test: vexo-cli over TLS beside a plain
// client, passwords over TLS from another address of this machine (and refused there in
// plain text), a certificate the client does not trust refused with the reason, a peer
// that stalls in its handshake dropped at the deadline while others connect, and the
// certificate read again on SIGHUP without dropping the connections that use the old one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/program_runner.h"
#include "support/frames.h"
#include "support/test_ca.h"
#include "vexo/game/protocol.h"
#include "vexo/net/tls_filter.h"

namespace {

using apptest::ReadFile;
using vexo::net::FilterResult;

// Each test gets its own server process: the fixture issues a certificate from a test CA, starts
// the server with a plain and a TLS port and waits until the log reports TLS. Tests then run
// client programs and judge their output, or use TlsPeer, which drives a TLS filter over a
// blocking socket so that one connection can stay open across other steps. The server's log is the
// second witness, polled after a signal and searched for names and passwords. Certificates,
// database, log and client scripts share the CA's directory, so client runs within a test must
// follow one another.
std::string OutsideAddress() {
    std::string found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char ip[INET_ADDRSTRLEN] = "";
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip) != nullptr &&
            std::string(ip).rfind("127.", 0) != 0)
            found = ip;
    }
    freeifaddrs(list);
    return found;
}

// Returns a connected blocking socket that the caller must close, or -1. The host has to be a
// dotted IPv4 address, because inet_pton resolves no names.
int Connect(const std::string& host, unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A TLS connection by hand: the handshake, then framed messages.
struct TlsPeer {
    int fd = -1;
    std::unique_ptr<vexo::net::StreamFilter> tls;
    ~TlsPeer() {
        if (fd >= 0)
            ::close(fd);
    }
    bool Open(vexo::net::TlsClientContext& ctx, const std::string& verifyAs, unsigned port) {
        fd = Connect("127.0.0.1", port);
        tls = ctx.Make(verifyAs);
        std::string out, plain;
        // The client speaks first in TLS: a write of no data makes the filter put its opening
        // handshake bytes into out.
        if (fd < 0 || !tls || tls->ToPeer(nullptr, 0, out) != FilterResult::kOk)
            return false;
        // With this limit a silent server makes recv fail after 5 seconds instead of hanging the
        // test. It stays on the socket and covers RoundTrip too.
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // One recv may bring part of a handshake message or several at once, so the loop asks the
        // filter whether it is ready and does not count rounds. Pending output goes out before
        // each read, or both sides would wait for each other.
        while (!tls->Ready()) {
            if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0)
                return false;
            out.clear();
            char buf[16384];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || tls->FromPeer(reinterpret_cast<const uint8_t*>(buf), size_t(n), plain,
                                        out) != FilterResult::kOk)
                return false;
        }
        // The filter can become ready while its last handshake bytes are still in out. The loop
        // has ended by then, so they are sent here; without them the server could not finish its
        // side.
        return out.empty() || ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) > 0;
    }
    // A list request and its reply (the connection still carries games).
    bool RoundTrip() {
        vexo::game::EVENT_NAME_T list{};
        list.type = vexo::game::kMsgListGames;
        std::vector<unsigned char> payload(vexo::game::EVENT_NAME_T::kWireSize);
        vexo::game::Encode(list, payload.data());
        const auto frame = vexo::testing::Frame(vexo::game::kMsgListGames, payload);
        std::string wire, plain, back;
        if (tls->ToPeer(frame.data(), frame.size(), wire) != FilterResult::kOk ||
            ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) <= 0)
            return false;
        char buf[16384];
        // Counts decrypted bytes, as the reply may arrive in pieces and TLS adds bytes of its own
        // on the wire. The contents are not examined.
        while (plain.size() < 56) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || tls->FromPeer(reinterpret_cast<const uint8_t*>(buf), size_t(n), plain,
                                        back) != FilterResult::kOk)
                return false;
        }
        return true;
    }
};

class ServerTls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ca.ok());
        outside = OutsideAddress();
        std::vector<std::string> ips{"127.0.0.1"};
        if (!outside.empty())
            ips.push_back(outside);
        cert = ca.Issue("server", {"localhost"}, ips);
        ASSERT_FALSE(cert.certFile.empty());
        // A port free a moment ago may be taken by the time the server listens: the TLS
        // port is chosen again with each try (the plain one is by StartServer).
        for (int attempt = 0; attempt < 4 && port == 0; ++attempt) {
            tlsPort = vexo::testing::FreePort();
            // A result of 0 means the server did not start, and the loop tries again, four times
            // at most. The 700 ms handshake limit keeps the stalled handshake test short.
            port = apptest::StartServer(
                server, VEXO_SERVER_PATH,
                {"--db", ca.dir() + "/server.sqlite", "--tls-cert", cert.certFile, "--tls-key",
                 cert.keyFile, "--tls-port", std::to_string(tlsPort), "--tls-handshake-ms", "700"},
                log());
        }
        ASSERT_NE(port, 0) << ReadFile(log());
        // StartServer hands back the plain port; the TLS port is taken as up once the log mentions
        // it.
        ASSERT_TRUE(vexo::testing::WaitUntil(
            [&] { return ReadFile(log()).find("(TLS)") != std::string::npos; }));
    }
    std::string log() const { return ca.dir() + "/server.log"; }
    // vexo-cli with `flags` and the commands of `script`; its output.
    std::string Cli(const std::string& flags, const std::string& script, int* status = nullptr,
                    const std::string& passwords = "") {
        const std::string in = ca.dir() + "/cli.in", out = ca.dir() + "/cli.out",
                          pw = ca.dir() + "/cli.pw";
        // The temporary streams are closed at the end of their statements, so both files are
        // complete before the shell opens them.
        std::ofstream(in) << script;
        std::ofstream(pw) << passwords;
        // Passwords come on descriptor 3, apart from the commands on standard input. The flags go
        // to the shell as they are, so callers quote paths themselves. Errors land in the same
        // output file as normal text.
        const std::string cmd = "'" VEXO_CLI_PATH "' " + flags + " --password-fd 3 <" + in + " 3<" +
                                pw + " >" + out + " 2>&1";
        // Blocks until vexo-cli ends. The value is the raw status from system(), which the tests
        // compare with 0 and do not read as an exit code.
        const int rc = std::system(cmd.c_str());
        if (status != nullptr)
            *status = rc;
        return ReadFile(out);
    }

    // Declared before server and therefore destroyed after it, so the process object goes while
    // the owner of its directory still exists.
    vexo::testing::TestCa ca;
    vexo::testing::IssuedCert cert;
    std::string outside;
    unsigned tlsPort = 0;
    int port = 0;
    std::unique_ptr<apptest::Process> server;
};

TEST_F(ServerTls, CliOverTlsBesideAPlainClientAndTheUntrustedRefused) {
    const std::string tls = "--tls --ca '" + ca.caFile() + "' --port " + std::to_string(tlsPort);
    std::string said = Cli("--host 127.0.0.1 " + tls + " --name tom", "list\nquit\n");
    EXPECT_NE(said.find("no tables"), std::string::npos) << said;
    said = Cli("--host 127.0.0.1 --port " + std::to_string(port) + " --name pat", "list\nquit\n");
    EXPECT_NE(said.find("no tables"), std::string::npos) << said;
    // The system's store does not know the test's CA.
    int status = 0;
    said = Cli("--host 127.0.0.1 --tls --port " + std::to_string(tlsPort) + " --name sys",
               "list\nquit\n", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find("TLS: certificate refused: unable to get local issuer certificate"),
              std::string::npos)
        << said;
    // Finding tom shows that the server logs names on connecting, which gives the missing sys its
    // meaning: that client gave up in the handshake, before its name reached the server.
    EXPECT_NE(ReadFile(log()).find("connect: \"tom\""), std::string::npos);
    EXPECT_EQ(ReadFile(log()).find("\"sys\""), std::string::npos);
}

TEST_F(ServerTls, PasswordsFromAnotherAddressOnlyOverTls) {
    if (outside.empty())
        GTEST_SKIP() << "this machine has no address outside 127.0.0.0/8";
    int status = 0;
    // The refusal must leave no account behind, since the next step registers the same name over
    // TLS. Registering reads the password twice, logging in once.
    std::string said = Cli("--host " + outside + " --port " + std::to_string(port) + " --name ann",
                           "register\nquit\n", &status, "ann's password\nann's password\n");
    EXPECT_NE(said.find("only over TLS"), std::string::npos) << said;
    said = Cli("--host " + outside + " --tls --ca '" + ca.caFile() + "' --port " +
                   std::to_string(tlsPort) + " --name ann",
               "register\nquit\n", &status, "ann's password\nann's password\n");
    EXPECT_NE(said.find("ann is now an account"), std::string::npos) << said;
    // The account was made as ann: a login as ANN with the same password must find it, and the
    // reply shows the name as typed now.
    said = Cli("--host " + outside + " --tls --ca '" + ca.caFile() + "' --port " +
                   std::to_string(tlsPort) + " --name ANN",
               "login\nquit\n", &status, "ann's password\n");
    EXPECT_NE(said.find("logged in as ANN"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(log()).find("ann's password"), std::string::npos);
}

TEST_F(ServerTls, AStalledHandshakeIsDroppedAtTheDeadline) {
    // Half a ClientHello, then nothing.
    std::string error;
    auto ctx = vexo::net::TlsClientContext::Create(ca.caFile(), error);
    ASSERT_TRUE(ctx) << error;
    auto filter = ctx->Make("localhost");
    std::string hello;
    ASSERT_EQ(filter->ToPeer(nullptr, 0, hello), FilterResult::kOk);
    // Two ways to stall: one peer sends the first 40 bytes of its hello, the other sends nothing
    // at all. Both must be dropped.
    vexo::testing::RawClient stalled, silent;
    ASSERT_TRUE(stalled.Open(tlsPort));
    ASSERT_TRUE(silent.Open(tlsPort));
    ASSERT_TRUE(stalled.Put(std::vector<unsigned char>(hello.begin(), hello.begin() + 40)));
    // Meanwhile an honest client gets through.
    TlsPeer honest;
    ASSERT_TRUE(honest.Open(*ctx, "localhost", tlsPort)) << honest.tls->Reason();
    // Both handshakes are already running against the 700 ms limit when the clock starts, so 4
    // seconds leaves room for a slow machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stalled.ClosedByPeer(5000));
    EXPECT_TRUE(silent.ClosedByPeer(5000));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(4));
    EXPECT_TRUE(honest.RoundTrip());
}

TEST_F(ServerTls, SighupReadsTheCertificateAgainWithoutDroppingConnections) {
    std::string error;
    auto ctx = vexo::net::TlsClientContext::Create(ca.caFile(), error);
    ASSERT_TRUE(ctx) << error;
    TlsPeer before;
    ASSERT_TRUE(before.Open(*ctx, "localhost", tlsPort)) << before.tls->Reason();
    TlsPeer refused;
    // The first certificate must not pass for the new name, or the later success would not prove
    // that anything was read again.
    EXPECT_FALSE(refused.Open(*ctx, "renamed.example", tlsPort));

    // The same files, now for another name.
    const auto renamed = ca.Issue("server", {"renamed.example"}, {});
    // The server knows only the paths from its command line, so the new certificate must have been
    // written to the same ones.
    ASSERT_EQ(renamed.certFile, cert.certFile);
    server->Signal(SIGHUP);
    // The signal is handled in another process at its own pace; connecting before the log line
    // appears could still meet the old certificate.
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadFile(log()).find("certificate read again") != std::string::npos; }));
    TlsPeer after;
    EXPECT_TRUE(after.Open(*ctx, "renamed.example", tlsPort)) << after.tls->Reason();
    EXPECT_TRUE(before.RoundTrip());  // the old connection goes on

    // A broken file: the server says so and keeps the certificate it has.
    std::ofstream(cert.keyFile) << "not a key";
    server->Signal(SIGHUP);
    // The log still holds the message of the first reload, so this wait needs a different text to
    // look for.
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadFile(log()).find("certificate stays") != std::string::npos; }));
    TlsPeer still;
    // Verifying the new name shows that the certificate from the first reload is in use, not the
    // one from startup.
    EXPECT_TRUE(still.Open(*ctx, "renamed.example", tlsPort)) << still.tls->Reason();
}

}  // namespace

namespace {

TEST_F(ServerTls, GtpBridgeOverTls) {
    if (::access("/usr/games/gnugo", X_OK) != 0)
        GTEST_SKIP() << "gnugo is not installed";
    const std::string gtpLog = ca.dir() + "/gtp.log";
    // There is no --tls here: --ca alone makes the bridge use TLS, as the port it is given speaks
    // nothing else. What follows the bare -- is the engine's command line.
    apptest::Process gtp({VEXO_GTP_PATH, "--host", "127.0.0.1", "--port", std::to_string(tlsPort),
                          "--ca", ca.caFile(), "--name", "engine", "--create", "9", "--",
                          "/usr/games/gnugo", "--mode", "gtp", "--level", "1"},
                         gtpLog);
    EXPECT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(gtpLog).find("table 2 created") != std::string::npos;
    })) << ReadFile(gtpLog);
    // Needs no wait of its own: the table can be created only after the bridge has connected under
    // its name.
    EXPECT_NE(ReadFile(log()).find("connect: \"engine\""), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ServerTls, CliOverTlsThroughASocksProxy) {
    if (::access("/usr/bin/microsocks", X_OK) != 0)
        GTEST_SKIP() << "microsocks is not installed";
    const unsigned socksPort = vexo::testing::FreePort();
    apptest::Process proxy(
        {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(socksPort)},
        ca.dir() + "/socks.log");
    std::string said;
    // The proxy needs a moment to listen: a few tries.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Each try has its own name, viaproxy0, viaproxy1 and so on, so it cannot clash with a
        // session left from the try before. Twenty failed tries sleep for one second in total.
        said = Cli("--host 127.0.0.1 --port " + std::to_string(tlsPort) + " --ca '" + ca.caFile() +
                       "' --proxy socks5://127.0.0.1:" + std::to_string(socksPort) + " --name " +
                       "viaproxy" + std::to_string(attempt),
                   "list\nquit\n");
        if (said.find("no tables") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(said.find("no tables"), std::string::npos) << said;
}

}  // namespace
