// The web door as a filter alone, fed the bytes a browser or an attacker would send: files
// and their statuses, the WebSocket handshake, and frames both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "vexo/net/msg.h"
#include "vexo/net/web_door.h"
#include "vexo/net/websocket_client.h"
#include "vexo/net/winsocket.h"

using vexo::net::FilterResult;
using vexo::net::StreamFilter;
using vexo::net::WebDoor;
using vexo::net::WebDoorOptions;

namespace {

// A directory tree for one test, with an entry for each case the door must tell apart: two plain
// files, a compressed twin, a hidden file and a link that leads out of the root.
class WebRoot {
  public:
    WebRoot() {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/vexo-web-XXXXXX";
        root_ = mkdtemp(pattern);
        // Must come before the writes into assets: ofstream does not create directories, and Write
        // does not check whether the file opened.
        mkdir((root_ + "/assets").c_str(), 0755);
        Write("index.html", "<!doctype html><title>vexo</title>");
        Write("assets/app-1234.js", "console.log('hi')");
        // Not real gzip data. The test looks at the Content-Encoding header and does not unpack
        // the body.
        Write("assets/app-1234.js.gz", "GZIPPED");
        Write(".secret", "hidden");
        symlink("/etc/passwd", (root_ + "/passwd").c_str());
    }
    ~WebRoot() { std::system(("rm -rf " + root_).c_str()); }
    const std::string& Path() const { return root_; }

  private:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root_ + "/" + name, std::ios::binary) << text;
    }
    std::string root_;
};

// What one FromPeer call gave: its result, the bytes decoded for the application and the bytes to
// send back. The strings start empty, so a check sees this call's output alone.
struct Exchange {
    FilterResult result;
    std::string plain, toPeer;
};

Exchange Send(StreamFilter& f, const std::string& bytes) {
    Exchange e;
    e.result =
        f.FromPeer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), e.plain, e.toPeer);
    return e;
}

// Each entry in `fields` must bring its own line end; the last "\r\n" is the blank line that ends
// the head. Get("/") gives "GET / HTTP/1.1\r\nHost: example.org\r\n\r\n".
std::string Get(const std::string& target, const std::string& fields = "Host: example.org\r\n",
                const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\n" + fields + "\r\n";
}

int Status(const std::string& response) {
    // "HTTP/1.1 " is 9 characters long, so the status begins at index 9 and atoi stops at the
    // space behind it. A response too short to hold a status gives 0, which no test expects.
    return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
}

// A client frame: FIN, opcode, masked payload.
std::string ClientFrame(int opcode, const std::string& payload, bool masked = true,
                        bool fin = true) {
    std::string f;
    // The top bit marks the last fragment and the low four bits are the opcode: a whole binary
    // message starts with 0x82, an unfinished one with 0x02.
    f += char((fin ? 0x80 : 0) | opcode);
    const size_t n = payload.size();
    const char mask = masked ? char(0x80) : 0;
    // Lengths up to 125 fit in the second byte beside the mask bit. 126 there announces a 16-bit
    // length and 127 a 64-bit one, both with the highest byte first.
    if (n < 126) {
        f += char(mask | char(n));
    } else if (n < 65536) {
        f += char(mask | 126), f += char(n >> 8), f += char(n & 255);
    } else {
        f += char(mask | 127);
        // The oversized message below has 1048776 bytes, 0x1000C8, which goes out as 00 00 00 00
        // 00 10 00 C8.
        for (int i = 7; i >= 0; --i)
            f += char((uint64_t(n) >> (8 * i)) & 255);
    }
    const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked)
        f.append(reinterpret_cast<const char*>(key), 4);
    // The four key bytes repeat over the payload, and the receiver applies the same XOR to undo
    // it. In "hi", 'h' becomes 0x68 ^ 0x12 = 0x7A and 'i' becomes 0x69 ^ 0x34 = 0x5D.
    for (size_t i = 0; i < n; ++i)
        f += masked ? char(payload[i] ^ key[i % 4]) : payload[i];
    return f;
}

// The first server frame in bytes: opcode and payload (server frames are not masked).
bool ServerFrame(const std::string& bytes, int& opcode, std::string& payload) {
    // A masked frame counts as no frame, so a door that masked its output would fail the tests
    // that parse it here.
    if (bytes.size() < 2 || (bytes[1] & 0x80))
        return false;
    opcode = bytes[0] & 0x0f;
    // `at` is where the payload begins: 2 with a short length, 4 after a 16-bit one, 10 after a
    // 64-bit one.
    size_t n = bytes[1] & 0x7f, at = 2;
    if (n == 126) {
        // The uint8_t casts matter where char is signed: a byte of 0x80 or more would turn
        // negative and spoil the upper bits of the sum.
        n = (size_t(uint8_t(bytes[2])) << 8) | uint8_t(bytes[3]);
        at = 4;
    } else if (n == 127) {
        n = 0;
        for (int i = 0; i < 8; ++i)
            n = (n << 8) | uint8_t(bytes[2 + i]);
        at = 10;
    }
    // An incomplete frame gives false with `payload` unchanged, though `opcode` is already set.
    // Bytes after the first frame are ignored, so the caller skips to the next one itself.
    if (bytes.size() < at + n)
        return false;
    payload = bytes.substr(at, n);
    return true;
}

std::string ProtocolFrame(unsigned type, const std::string& payload) {
    CMsg msg(type, unsigned(payload.size()), payload.data());
    std::string frame(size_t(CMsg::FrameSize(unsigned(payload.size()))), '\0');
    // This socket is neither created nor connected. It just carries an endpoint text into
    // WriteFrame, and the frame comes back in the buffer sized by FrameSize.
    winSocketEx socket;
    std::snprintf(socket.localEndpoint, sizeof socket.localEndpoint, "127.0.0.1:1");
    EXPECT_GT(msg.WriteFrame(&socket, reinterpret_cast<unsigned char*>(frame.data())), 0);
    return frame;
}

// A complete, acceptable upgrade request whose Origin names the same host and port as Host.
// RefusesBadHandshakes looks for exact pieces of this text, so a change here must be made there
// too.
const char kUpgrade[] =
    "GET /ws HTTP/1.1\r\nHost: example.org:8080\r\nUpgrade: websocket\r\nConnection: keep-alive, "
    "Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Origin: http://example.org:8080\r\n\r\n";

class WebDoorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WebDoorOptions o;
        o.root = root_.Path();
        ASSERT_TRUE(door_.Open(o)) << door_.Error();
    }
    // Gives a filter already past the handshake, so a test can begin with frames. The 101 answer
    // is checked through the result and Ready() and then dropped.
    std::unique_ptr<StreamFilter> Upgraded() {
        auto f = door_.Make();
        Exchange e = Send(*f, kUpgrade);
        EXPECT_EQ(e.result, FilterResult::kOk);
        EXPECT_TRUE(f->Ready());
        return f;
    }
    // The order of these two members matters: door_ is built after root_ and destroyed before it,
    // so the directory is there for as long as the door is.
    WebRoot root_;
    WebDoor door_;
};

TEST_F(WebDoorTest, ServesOnlyTheFilesOfItsRoot) {
    EXPECT_EQ(door_.FileCount(), 2u);  // no hidden file, no link, the .gz joins its file
    // The rows go from good targets through absent ones to malformed heads. A query must not hide
    // the file, and "/assets" is a directory, not a file. The 414 row has no blank line, so the
    // door must refuse before the head is complete. The NUL is added as a separate string because
    // a literal would end there.
    struct Case {
        std::string request;
        int status;
        const char* has;
    } cases[] = {
        {Get("/"), 200, "Content-Type: text/html; charset=utf-8"},
        {Get("/index.html?x=1"), 200, "<title>vexo</title>"},
        {Get("/assets/app-1234.js"), 200, "immutable"},
        {Get("/assets/app-1234.js", "Host: h\r\nAccept-Encoding: br, gzip\r\n"), 200,
         "Content-Encoding: gzip"},
        {Get("/.secret"), 404, ""},
        {Get("/passwd"), 404, ""},
        {Get("/../etc/passwd"), 404, ""},
        {Get("/assets/..%2fapp-1234.js"), 404, ""},
        {Get("/assets"), 404, ""},
        {Get("/", "Host: h\r\n", "POST"), 405, "Allow: GET, HEAD"},
        {"GET / HTTP/1.1\r\n\r\n", 400, ""},             // no Host
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 400, ""},  // a version it does not speak
        {"GET /a" + std::string(1, '\0') + "b HTTP/1.1\r\nHost: h\r\n\r\n", 400, ""},  // NUL
        {"GET / HTTP/1.1\r\nHost h\r\n\r\n", 400, ""},   // a field without a colon
        {"GET / HTTP/1.1\r\n folded\r\n\r\n", 400, ""},  // an obsolete folded line
        {"GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n", 414, ""},
        {Get("/", "Host: h\r\nX: " + std::string(9000, 'a') + "\r\n"), 431, ""},
    };
    for (const Case& c : cases) {
        // A new filter for each row, since one filter answers one request: even a 200 ends in
        // kClose below.
        auto f = door_.Make();
        const std::string& request = c.request;
        Exchange e = Send(*f, request);
        // The first 60 characters name the row well enough; some requests run to thousands of
        // bytes.
        EXPECT_EQ(e.result, FilterResult::kClose) << request.substr(0, 60);
        EXPECT_EQ(Status(e.toPeer), c.status) << request.substr(0, 60);
        EXPECT_NE(e.toPeer.find(c.has), std::string::npos) << request.substr(0, 60);
        EXPECT_TRUE(e.plain.empty());
        // Ready() stands for a finished WebSocket upgrade, so serving a file must not set it.
        EXPECT_FALSE(f->Ready());
    }
    // 70 short fields make a head of 577 bytes, far below the 9000-byte field in the table, so
    // this 431 comes from the number of fields and not from their size.
    std::string many = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 70; ++i)
        many += "X" + std::to_string(i) + ": 1\r\n";
    auto f = door_.Make();
    EXPECT_EQ(Status(Send(*f, many + "\r\n").toPeer), 431);
}

TEST_F(WebDoorTest, HeadAndConditionalRequestsSendNoBody) {
    auto f = door_.Make();
    Exchange e = Send(*f, Get("/", "Host: h\r\n", "HEAD"));
    EXPECT_EQ(Status(e.toPeer), 200);
    EXPECT_EQ(e.toPeer.find("<title>"), std::string::npos);
    const size_t tagAt = e.toPeer.find("ETag: ");
    ASSERT_NE(tagAt, std::string::npos);
    // Skips the 6 characters of "ETag: " and stops before the line end. With the tag line at 40
    // and its end at 60, this takes 14 characters from 46. Any quotes stay in, as the tag is sent
    // back unchanged.
    const std::string tag = e.toPeer.substr(tagAt + 6, e.toPeer.find("\r\n", tagAt) - tagAt - 6);
    auto again = door_.Make();
    // The tag came from a HEAD request and is used in a GET, so both must give the same tag for
    // the same file.
    Exchange fresh = Send(*again, Get("/", "Host: h\r\nIf-None-Match: " + tag + "\r\n"));
    EXPECT_EQ(Status(fresh.toPeer), 304);
    EXPECT_EQ(fresh.toPeer.find("<title>"), std::string::npos);
}

TEST_F(WebDoorTest, WaitsForTheWholeHeadAcrossReads) {
    auto f = door_.Make();
    const std::string request = kUpgrade;
    // All bytes but the last go in one at a time, and none may bring an answer or an error. ASSERT
    // stops at the first wrong byte instead of reporting each one after it.
    for (size_t i = 0; i + 1 < request.size(); ++i) {
        Exchange e = Send(*f, request.substr(i, 1));
        ASSERT_EQ(e.result, FilterResult::kOk);
        ASSERT_TRUE(e.toPeer.empty());
    }
    // The last byte is the line feed of the blank line. It completes the head, so the answer has
    // to come from this very call.
    Exchange last = Send(*f, request.substr(request.size() - 1));
    EXPECT_EQ(Status(last.toPeer), 101);
    // The well-known example pair from RFC 6455: this value belongs to the key in kUpgrade, so the
    // computation is checked against an outside result.
    EXPECT_NE(last.toPeer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
              std::string::npos);
    EXPECT_TRUE(f->Ready());
}

TEST_F(WebDoorTest, RefusesBadHandshakes) {
    const std::string base = kUpgrade;
    // `from` must occur in kUpgrade. If it does not, find gives npos and std::string::replace
    // throws, so a stale row shows up as an error.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each row changes one part of a request that would otherwise succeed, so the status belongs
    // to that part alone.
    struct Case {
        std::string request;
        int status;
    } cases[] = {
        {replace("Upgrade: websocket\r\n", ""), 426},
        {replace("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), 426},
        {replace("dGhlIHNhbXBsZSBub25jZQ==", "short"), 400},
        {replace("Origin: http://example.org:8080", "Origin: http://evil.example"), 403},
        {replace("GET /ws", "HEAD /ws"), 400},
    };
    for (const Case& c : cases) {
        auto f = door_.Make();
        Exchange e = Send(*f, c.request);
        EXPECT_EQ(e.result, FilterResult::kClose);
        EXPECT_EQ(Status(e.toPeer), c.status) << c.request;
        EXPECT_FALSE(f->Ready());
    }
    auto f = door_.Make();  // a non-browser client sends no Origin
    EXPECT_EQ(Status(Send(*f, replace("Origin: http://example.org:8080\r\n", "")).toPeer), 101);
}

TEST_F(WebDoorTest, CarriesOneProtocolFrameInEachBinaryMessage) {
    auto f = Upgraded();
    const std::string hello = ProtocolFrame(38, std::string(132, 'a'));
    const std::string list = ProtocolFrame(18, std::string(132, 'b'));
    // Two messages arrive in one read. Both must be decoded, and their payloads joined in order
    // with nothing in between.
    Exchange in = Send(*f, ClientFrame(2, hello) + ClientFrame(2, list));
    EXPECT_EQ(in.result, FilterResult::kOk);
    EXPECT_EQ(in.plain, hello + list);
    // Output: the stream of frames, given in any pieces, leaves as one message each.
    const std::string reply =
        ProtocolFrame(19, std::string(8, '\0')) + ProtocolFrame(26, std::string(8, '\1'));
    std::string out;
    // A payload of 8 bytes makes a frame of 112, so 50 bytes are less than one frame and nothing
    // may leave yet. The other 174 bytes complete both frames.
    EXPECT_EQ(f->ToPeer(reinterpret_cast<const uint8_t*>(reply.data()), 50, out),
              FilterResult::kOk);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(
        f->ToPeer(reinterpret_cast<const uint8_t*>(reply.data()) + 50, reply.size() - 50, out),
        FilterResult::kOk);
    int opcode = 0;
    std::string payload;
    ASSERT_TRUE(ServerFrame(out, opcode, payload));
    EXPECT_EQ(opcode, 2);
    EXPECT_EQ(payload, reply.substr(0, 112));
    // 112 is below 126, so the first message has a 2-byte header and the second one starts at 2 +
    // 112.
    ASSERT_TRUE(ServerFrame(out.substr(2 + 112), opcode, payload));
    EXPECT_EQ(payload, reply.substr(112));
}

TEST_F(WebDoorTest, AnswersPingsAndCloses) {
    auto f = Upgraded();
    Exchange ping = Send(*f, ClientFrame(9, "hi"));
    int opcode = 0;
    std::string payload;
    ASSERT_TRUE(ServerFrame(ping.toPeer, opcode, payload));
    EXPECT_EQ(opcode, 10);  // pong with the same bytes
    EXPECT_EQ(payload, "hi");
    std::string idle;
    // The largest value the type can hold lies past any idle limit, so the ping comes without the
    // test having to wait.
    EXPECT_EQ(f->Idle(~0ull, idle), FilterResult::kOk);
    ASSERT_TRUE(ServerFrame(idle, opcode, payload));
    EXPECT_EQ(opcode, 9);  // the door pings an idle connection
    // The payload of a close frame starts with a status, high byte first: 0x03E8 is 1000, a normal
    // closure. The door answers with its own close frame and reports kClose in the same call, so a
    // caller has to send toPeer before it hangs up.
    Exchange close = Send(*f, ClientFrame(8, std::string("\x03\xe8", 2)));
    EXPECT_EQ(close.result, FilterResult::kClose);
    ASSERT_TRUE(ServerFrame(close.toPeer, opcode, payload));
    EXPECT_EQ(opcode, 8);
}

TEST_F(WebDoorTest, RefusesWhatTheProtocolDoesNotCarry) {
    const std::string frame = ProtocolFrame(38, std::string(132, 'a'));
    // Apart from the text and oversized rows, the bytes come from a valid protocol frame, so the
    // refusal is due to how it is wrapped or cut.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text message", ClientFrame(1, "hello")},
        {"unmasked frame", ClientFrame(2, frame, false)},
        {"not whole chunks", ClientFrame(2, frame.substr(0, 100))},
        {"oversized", ClientFrame(2, std::string((1u << 20) + 200, '\0'))},
        {"continuation without a start", ClientFrame(0, frame)},
        {"reserved opcode", ClientFrame(3, frame)},
    };
    for (const Case& c : cases) {
        auto f = Upgraded();
        Exchange e = Send(*f, c.bytes);
        // Either kClose or kError counts as a refusal, but nothing may have been decoded and a
        // reason must be there.
        EXPECT_NE(e.result, FilterResult::kOk) << c.what;
        EXPECT_TRUE(e.plain.empty()) << c.what;
        EXPECT_STRNE(f->Reason(), "") << c.what;
    }
    // A message in two fragments is one message (RFC 6455 allows it).
    auto f = Upgraded();
    // The first fragment has opcode 2 without the final bit, the second opcode 0 with it. Cut at
    // byte 56, the two payloads must come out joined as the one frame.
    Exchange e = Send(
        *f, ClientFrame(2, frame.substr(0, 56), true, false) + ClientFrame(0, frame.substr(56)));
    EXPECT_EQ(e.result, FilterResult::kOk);
    EXPECT_EQ(e.plain, frame);
}

}  // namespace

namespace {

// Moves bytes between a client filter and a door filter until neither has more to say.
void Pump(StreamFilter& client, StreamFilter& door, std::string& toDoor, std::string& clientPlain,
          std::string& doorPlain) {
    for (int round = 0; round < 8 && !toDoor.empty(); ++round) {
        std::string toClient, back;
        door.FromPeer(reinterpret_cast<const uint8_t*>(toDoor.data()), toDoor.size(), doorPlain,
                      toClient);
        toDoor.clear();
        if (!toClient.empty()) {
            client.FromPeer(reinterpret_cast<const uint8_t*>(toClient.data()), toClient.size(),
                            clientPlain, toDoor);
        }
    }
}

}  // namespace

TEST_F(WebDoorTest, TheClientFilterSpeaksToTheDoor) {
    auto client = vexo::net::MakeWebSocketClient("example.org:8080");
    auto door = door_.Make();
    const std::string hello = ProtocolFrame(38, std::string(132, 'c'));
    std::string toDoor, clientPlain, doorPlain;
    // Bytes given before the upgrade is done wait for it.
    ASSERT_EQ(client->ToPeer(reinterpret_cast<const uint8_t*>(hello.data()), hello.size(), toDoor),
              FilterResult::kOk);
    // rfind with position 0 tests for a prefix. The request goes first while the frame is held
    // back.
    EXPECT_EQ(toDoor.rfind("GET /ws HTTP/1.1\r\nHost: example.org:8080\r\n", 0), 0u);
    Pump(*client, *door, toDoor, clientPlain, doorPlain);
    EXPECT_TRUE(client->Ready());
    EXPECT_TRUE(door->Ready());
    EXPECT_EQ(doorPlain, hello);
    const std::string reply = ProtocolFrame(19, std::string(8, '\0'));
    std::string toClient;
    // Done by hand because Pump starts from bytes that the client has to send.
    ASSERT_EQ(door->ToPeer(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), toClient),
              FilterResult::kOk);
    std::string back;
    EXPECT_EQ(client->FromPeer(reinterpret_cast<const uint8_t*>(toClient.data()), toClient.size(),
                               clientPlain, back),
              FilterResult::kOk);
    EXPECT_EQ(clientPlain, reply);
}

TEST_F(WebDoorTest, TheClientFilterRefusesAWrongAnswer) {
    // The first answer refuses the upgrade. The second has the right status but an accept value
    // that does not belong to the client's key, so the status alone must not be enough.
    for (const std::string& answer :
         {std::string("HTTP/1.1 403 Forbidden\r\n\r\n"),
          std::string("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: nope\r\n\r\n")}) {
        auto client = vexo::net::MakeWebSocketClient("h");
        std::string request, plain, back;
        // An empty read draws out the upgrade request, so the answer below meets a client that has
        // already asked.
        client->FromPeer(nullptr, 0, plain, request);
        EXPECT_FALSE(request.empty());
        EXPECT_EQ(client->FromPeer(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(),
                                   plain, back),
                  FilterResult::kError);
        EXPECT_FALSE(client->Ready());
    }
}
