// Filtered connections over loopback: one server with a plain port and extra listeners
// whose connections pass through test filters (a byte XOR, a made-up greeting handshake,
// one that ends the stream), and clients whose one connection takes a filter too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net_test_util.h"
#include "support/frames.h"
#include "support/wait.h"
#include "vexo/net/event_socket.h"
#include "vexo/net/stream_filter.h"

namespace {

using nettest::Recorder;
using vexo::net::FilterResult;
using vexo::net::StreamFilter;
using vexo::net::StreamFilterFactory;
using vexo::testing::Bytes;
using vexo::testing::Frame;
using vexo::testing::FreePort;
using vexo::testing::RawClient;
using vexo::testing::WaitUntil;

using Wire = std::vector<unsigned char>;

constexpr unsigned char kXor = 0x5A;

Wire Xored(Wire bytes) {
    for (unsigned char& b : bytes) {
        b ^= kXor;
    }
    return bytes;
}

// Every byte XORed both ways; ready from the start.
class XorFilter : public StreamFilter {
  public:
    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string&) override {
        for (size_t i = 0; i < size; ++i) {
            plain.push_back(static_cast<char>(data[i] ^ kXor));
        }
        return FilterResult::kOk;
    }
    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        for (size_t i = 0; i < size; ++i) {
            toPeer.push_back(static_cast<char>(data[i] ^ kXor));
        }
        return FilterResult::kOk;
    }
    bool Ready() const override { return true; }
    const char* Reason() const override { return ""; }
};

// A made-up handshake. The side that speaks first (the server) says `first` when the
// connection starts; the other side's bytes must begin with `expect`; then `answer` goes
// back and plain bytes flow unchanged. Protocol bytes given before are held until then.
// Anything else where `expect` should be is an error.
class GreetingFilter : public StreamFilter {
  public:
    GreetingFilter(std::string first, std::string expect, std::string answer)
        : first_(std::move(first)), expect_(std::move(expect)), answer_(std::move(answer)) {}

    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string& toPeer) override {
        if (size == 0 && !started_) {  // the start of the connection
            started_ = true;
            toPeer += first_;
            return FilterResult::kOk;
        }
        std::string bytes(reinterpret_cast<const char*>(data), size);
        if (!ready_) {
            const size_t take = std::min(bytes.size(), expect_.size() - got_);
            if (bytes.compare(0, take, expect_, got_, take) != 0) {
                reason_ = "bad greeting";
                return FilterResult::kError;
            }
            got_ += take;
            bytes.erase(0, take);
            if (got_ < expect_.size()) {
                return FilterResult::kOk;
            }
            ready_ = true;
            toPeer += answer_ + held_;
            held_.clear();
        }
        plain += bytes;
        return FilterResult::kOk;
    }
    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        (ready_ ? toPeer : held_).append(reinterpret_cast<const char*>(data), size);
        return FilterResult::kOk;
    }
    bool Ready() const override { return ready_; }
    const char* Reason() const override { return reason_; }

  private:
    std::string first_, expect_, answer_, held_;
    size_t got_ = 0;
    bool started_ = false, ready_ = false;
    const char* reason_ = "";
};

// Answers the first bytes with a goodbye and ends the stream.
class ClosingFilter : public XorFilter {
  public:
    FilterResult FromPeer(const uint8_t*, size_t size, std::string&, std::string& toPeer) override {
        if (size == 0) {
            return FilterResult::kOk;
        }
        toPeer += "BYE\n";
        return FilterResult::kClose;
    }
};

template <class Filter, class... Args>
class Factory : public StreamFilterFactory {
  public:
    explicit Factory(Args... args) : make_([=] { return std::make_unique<Filter>(args...); }) {}
    std::unique_ptr<StreamFilter> Make() override {
        ++made;
        return make_();
    }
    std::atomic<int> made{0};

  private:
    std::function<std::unique_ptr<StreamFilter>()> make_;
};

const char kServerFirst[] = "HI?\n";
const char kHello[] = "HELLO\n";
const char kWelcome[] = "WELCOME\n";

// A server that answers every message with type + 1 and the same payload, on a plain
// port and three filtered ones.
struct FilteredServer {
    Recorder server;
    Factory<XorFilter> xorFactory;
    Factory<GreetingFilter, std::string, std::string, std::string> greetingFactory{
        kServerFirst, kHello, kWelcome};
    Factory<ClosingFilter> closingFactory;
    unsigned plainPort = 0, xorPort = 0, greetingPort = 0, closingPort = 0;

    explicit FilteredServer(unsigned handshakeMs = 10000) {
        server.SetFilterDeadline(handshakeMs);
        server.onMessage = [this](winSocketEx* s, CMsg* m) {
            unsigned char* data = nullptr;
            const int n = m->GetMessageData(data);
            server.SendMsgToClient(s, m->GetMessageType() + 1, data, n);
        };
    }
    bool Start() {
        plainPort = vexo::testing::StartOnFreePort(server);
        return plainPort != 0 && Add(xorPort, &xorFactory) && Add(greetingPort, &greetingFactory) &&
               Add(closingPort, &closingFactory);
    }
    bool Add(unsigned& port, StreamFilterFactory* factory) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            port = FreePort();
            if (port != 0 && server.AddListener(static_cast<int>(port), factory) == 1) {
                return true;
            }
        }
        return false;
    }
};

// Exactly n bytes from a raw client (empty when the connection ends first).
Wire ReadExactly(RawClient& c, size_t n) {
    Wire bytes(n);
    c.s.set_RecvTimeout(5000);
    if (n > 0 && c.s.Receive(reinterpret_cast<char*>(bytes.data()), static_cast<int>(n)) !=
                     static_cast<int>(n)) {
        return {};
    }
    return bytes;
}

Wire ToWire(const char* text) {
    return Wire(text, text + std::strlen(text));
}

TEST(StreamFilter, MessagesRoundTripThroughEachListenersFilter) {
    FilteredServer fs;
    ASSERT_TRUE(fs.Start());
    const Wire payload = Bytes(300, 3);
    const Wire answer = Frame(2, payload, 7);  // the server's reply, compared without header
    RawClient plain, xored, greeted;
    ASSERT_TRUE(plain.Open(fs.plainPort));
    ASSERT_TRUE(xored.Open(fs.xorPort));
    ASSERT_TRUE(greeted.Open(fs.greetingPort));

    // The filter that speaks first has spoken before the peer said anything.
    EXPECT_EQ(ReadExactly(greeted, 4), ToWire(kServerFirst));
    ASSERT_TRUE(plain.Put(Frame(1, payload)));
    ASSERT_TRUE(xored.Put(Xored(Frame(1, payload))));
    Wire hello = ToWire(kHello);
    const Wire frame = Frame(1, payload);
    hello.insert(hello.end(), frame.begin(), frame.end());
    ASSERT_TRUE(greeted.Put(hello));
    ASSERT_TRUE(fs.server.WaitSeen(3));
    {
        CLockGuard lock(fs.server.mutex);
        for (const nettest::Seen& s : fs.server.seen) {
            EXPECT_EQ(s.type, 1u);
            EXPECT_EQ(s.payload, payload);
        }
    }
    // Replies: plain as it is, XORed, and the welcome before the first reply.
    const Wire fromPlain = ReadExactly(plain, answer.size());
    const Wire fromXor = Xored(ReadExactly(xored, answer.size()));
    EXPECT_EQ(ReadExactly(greeted, std::strlen(kWelcome)), ToWire(kWelcome));
    const Wire fromGreeted = ReadExactly(greeted, answer.size());
    for (const Wire* got : {&fromPlain, &fromXor, &fromGreeted}) {
        ASSERT_EQ(got->size(), answer.size());
        // Header from byte 24 on (type, length) and the payload; sender and sequence
        // are the server's.
        EXPECT_TRUE(std::equal(answer.begin() + 24, answer.begin() + 32, got->begin() + 24));
        EXPECT_TRUE(std::equal(answer.begin() + 36, answer.end(), got->begin() + 36));
    }
    EXPECT_TRUE(fs.server.CheckInvariants());
    EXPECT_EQ(fs.xorFactory.made.load(), 1);
}

TEST(StreamFilter, AFailedOrStalledHandshakeDropsOnlyThatConnection) {
    FilteredServer fs(300);
    ASSERT_TRUE(fs.Start());
    RawClient plain, xored, stalled, wrong;
    ASSERT_TRUE(plain.Open(fs.plainPort));
    ASSERT_TRUE(xored.Open(fs.xorPort));
    ASSERT_TRUE(stalled.Open(fs.greetingPort));
    ASSERT_TRUE(wrong.Open(fs.greetingPort));
    ASSERT_TRUE(plain.Put(Frame(1, {1})));
    ASSERT_TRUE(xored.Put(Xored(Frame(1, {2}))));
    ASSERT_TRUE(fs.server.WaitSeen(2));

    // A wrong greeting is an error: that connection goes at once, like a broken one.
    ASSERT_TRUE(wrong.Put(ToWire("HELP!\n")));
    EXPECT_TRUE(wrong.ClosedByPeer(3000));
    ASSERT_TRUE(fs.server.WaitDowns(1));
    // One that says nothing goes once the handshake deadline has passed.
    EXPECT_TRUE(stalled.ClosedByPeer(5000));
    ASSERT_TRUE(fs.server.WaitDowns(2));

    // The others, past the deadline too, still talk (the XOR filter was ready at once).
    ASSERT_TRUE(plain.Put(Frame(3, {3})));
    ASSERT_TRUE(xored.Put(Xored(Frame(3, {4}))));
    ASSERT_TRUE(fs.server.WaitSeen(4));
    const size_t reply = Frame(2, {1}).size();
    EXPECT_EQ(ReadExactly(plain, reply).size(), reply);
    EXPECT_EQ(ReadExactly(xored, reply).size(), reply);
    EXPECT_TRUE(fs.server.CheckInvariants());
    CLockGuard lock(fs.server.mutex);
    EXPECT_EQ(fs.server.downs.size(), 2u);
}

TEST(StreamFilter, ACloseSendsItsLastBytesThenEndsTheConnection) {
    FilteredServer fs;
    ASSERT_TRUE(fs.Start());
    RawClient c;
    ASSERT_TRUE(c.Open(fs.closingPort));
    ASSERT_TRUE(c.Put(ToWire("anything")));
    EXPECT_EQ(ReadExactly(c, 4), ToWire("BYE\n"));
    EXPECT_TRUE(c.ClosedByPeer(3000));
    EXPECT_TRUE(fs.server.WaitDowns(1));
}

TEST(StreamFilter, FilteredConnectionsCountAgainstTheSameLimits) {
    FilteredServer fs;
    fs.server.SetMaxConnections(1);
    ASSERT_TRUE(fs.Start());
    RawClient plain, xored;
    ASSERT_TRUE(plain.Open(fs.plainPort));
    ASSERT_TRUE(plain.Put(Frame(1, {1})));
    ASSERT_TRUE(fs.server.WaitSeen(1));
    ASSERT_TRUE(xored.Open(fs.xorPort));
    EXPECT_TRUE(xored.ClosedByPeer(3000));  // accepted and closed at once
    EXPECT_EQ(fs.server.GetConnectionCount(), 1);
}

struct FilteredClient : Recorder {
    ~FilteredClient() override { Stop(); }
};

TEST(StreamFilter, AClientConnectionTakesAFilterBothWays) {
    FilteredServer fs;
    ASSERT_TRUE(fs.Start());
    Factory<XorFilter> xorFactory;
    // The client's side of the greeting: it says hello first, expects the server's
    // opening and its welcome.
    Factory<GreetingFilter, std::string, std::string, std::string> greetingFactory{
        kHello, std::string(kServerFirst) + kWelcome, ""};
    struct Case {
        StreamFilterFactory* factory;
        unsigned port;
    };
    for (const Case& k : {Case{&xorFactory, fs.xorPort}, Case{&greetingFactory, fs.greetingPort}}) {
        FilteredClient client;
        client.SetStreamFilterFactory(k.factory);
        ASSERT_EQ(client.Connect("127.0.0.1", k.port), 1);
        const Wire payload = Bytes(500, k.port);
        // Sent at once: a filter that is not ready yet holds it until it is.
        ASSERT_EQ(client.SendMsgToServer(5, payload.data(), static_cast<int>(payload.size())),
                  WSOCK_SUCCESS);
        ASSERT_TRUE(client.WaitSeen(1));
        CLockGuard lock(client.mutex);
        EXPECT_EQ(client.seen[0].type, 6u);
        EXPECT_EQ(client.seen[0].payload, payload);
    }
    CLockGuard lock(fs.server.mutex);
    EXPECT_EQ(fs.server.seen.size(), 2u);
}

TEST(StreamFilter, AClientWhoseServerNeverAnswersTheHandshakeGivesUpAtTheDeadline) {
    // The kernel takes the connection; nobody ever reads or answers it.
    vexo::testing::LoopbackListener silent;
    ASSERT_TRUE(silent.ok());
    Factory<XorFilter> xorFactory;
    Factory<GreetingFilter, std::string, std::string, std::string> greetingFactory{
        kHello, std::string(kServerFirst) + kWelcome, ""};
    FilteredClient ready, waiting;
    ready.SetStreamFilterFactory(&xorFactory);
    waiting.SetStreamFilterFactory(&greetingFactory);
    for (FilteredClient* c : {&ready, &waiting}) {
        c->SetFilterDeadline(300);
        ASSERT_EQ(c->Connect("127.0.0.1", silent.port()), 1);
    }
    EXPECT_TRUE(waiting.WaitDowns(1));
    // A filter that was ready at once has no handshake to wait for.
    CLockGuard lock(ready.mutex);
    EXPECT_TRUE(ready.downs.empty());
}

TEST(StreamFilter, AClientWhoseFactoryRefusesDoesNotConnect) {
    FilteredServer fs;
    ASSERT_TRUE(fs.Start());
    struct Refusing : StreamFilterFactory {
        std::unique_ptr<StreamFilter> Make() override { return nullptr; }
    } refusing;
    FilteredClient client;
    client.SetStreamFilterFactory(&refusing);
    EXPECT_EQ(client.Connect("127.0.0.1", fs.xorPort), 0);
    // A server whose factory refuses closes the connection at once.
    Recorder server;
    server.SetStreamFilterFactory(&refusing);
    const unsigned port = vexo::testing::StartOnFreePort(server);
    ASSERT_NE(port, 0u);
    RawClient c;
    ASSERT_TRUE(c.Open(port));
    EXPECT_TRUE(c.ClosedByPeer(3000));
}

}  // namespace
