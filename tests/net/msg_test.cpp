// Frames on the wire and their reassembly from 56-byte chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net_test_util.h"
#include "support/frames.h"
#include "vexo/core/memory.h"
#include "vexo/net/msg.h"

namespace {

using vexo::testing::Bytes;
using vexo::testing::Frame;

// A client winSocketEx connected to an accepted plain socket.
struct Link : nettest::LoopbackPair<winSocketEx> {
    std::vector<unsigned char> Read(int n) {
        std::vector<unsigned char> v(n);
        if (accepted.Receive(reinterpret_cast<char*>(v.data()), n) == WSOCK_FAILED) {
            v.clear();
        }
        return v;
    }
    // True when nothing more than what was read had been sent before the client closed.
    bool NothingMore() {
        client.Close();
        char b;
        return accepted.Receive(accepted.socketHandle, &b, 1) == 0;
    }
};

uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(Msg, TokenBytes) {
    const unsigned char* t = CMsg::GetToken();
    const unsigned char unit[8] = {0x55, 0x55, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::memcmp(t + 8 * i, unit, 8), 0);
    }
    const unsigned char tail[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xFF, 0x55, 0x55};
    EXPECT_EQ(std::memcmp(t + 48, tail, 8), 0);
}

TEST(Msg, FrameSizes) {
    const std::pair<unsigned, int> table[] = {{0, 112},  {20, 112}, {21, 168},
                                              {76, 168}, {77, 224}, {1u << 20, 1048712}};
    for (auto [len, size] : table) {
        EXPECT_EQ(CMsg::FrameSize(len), size) << len;
    }
    EXPECT_EQ(CMsg::FrameSize(0xFFFFFFFFu), -1);
}

TEST(Msg, ConstructionAndAccessors) {
    const unsigned char payload[3] = {1, 2, 3};
    CMsg m(42, 3, payload);
    EXPECT_EQ(m.GetMessageType(), 42u);
    EXPECT_EQ(m.header.type, 42u);
    EXPECT_EQ(m.header.length, 3u);
    unsigned char* data = nullptr;
    EXPECT_EQ(m.GetMessageData(data), 3);
    EXPECT_EQ(data, payload);
    EXPECT_EQ(m.GetMessageSender(), nullptr);
    CMsg empty;
    EXPECT_EQ(empty.data, nullptr);
}

// Sends payloads of the interesting sizes and checks every byte of each frame against
// the layout built by hand.
TEST(Msg, SentFramesAreByteExact) {
    Link link;
    ASSERT_TRUE(link.Open());
    for (unsigned len : {0u, 20u, 21u, 76u, 77u, 300u}) {
        const auto payload = Bytes(len, len);
        CMsg m(0x1234, len, payload.data());
        ASSERT_EQ(m.Send(&link.client), WSOCK_SUCCESS);
        const int size = CMsg::FrameSize(len);
        const auto got = link.Read(size);
        ASSERT_EQ(static_cast<int>(got.size()), size);
        const auto want = Frame(0x1234, payload, m.header.sequence, link.client.localEndpoint);
        EXPECT_EQ(got, want) << len;
        EXPECT_EQ(Le32(&got[24]), 0x1234u);
        EXPECT_EQ(Le32(&got[28]), len);
        EXPECT_EQ(got[21] | got[22] | got[23], 0);
    }
    EXPECT_TRUE(link.NothingMore());
}

TEST(Msg, SenderTextIsTheSocketsOwnEndpoint) {
    Link link;
    ASSERT_TRUE(link.Open());
    // Client side: its own address and ephemeral port.
    CMsg m(1, 0, nullptr);
    ASSERT_EQ(m.Send(&link.client), WSOCK_SUCCESS);
    auto got = link.Read(112);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data())), link.client.localEndpoint);
    // Server side: the accepted socket names the server address and the listening port.
    winSocketEx acceptedEx;
    static_cast<winSocket&>(acceptedEx) = link.accepted;
    ASSERT_EQ(m.Send(&acceptedEx), WSOCK_SUCCESS);
    std::vector<unsigned char> back(112);
    ASSERT_NE(link.client.Receive(reinterpret_cast<char*>(back.data()), 112), WSOCK_FAILED);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data())),
              "127.0.0.1:" + std::to_string(link.port));
}

TEST(Msg, SequenceNumbersRiseAcrossSockets) {
    Link a, b;
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    CMsg m1(1, 0, nullptr), m2(1, 0, nullptr);
    ASSERT_EQ(m1.Send(&a.client), WSOCK_SUCCESS);
    ASSERT_EQ(m2.Send(&b.client), WSOCK_SUCCESS);
    EXPECT_EQ(Le32(&a.Read(112)[32]) + 1, Le32(&b.Read(112)[32]));
}

TEST(Msg, ForwardKeepsTheHeader) {
    Link link;
    ASSERT_TRUE(link.Open());
    const auto payload = Bytes(30);
    const auto original = Frame(9, payload, 777, "10.0.0.8:4000");
    MSG_HDR hdr;
    std::memcpy(&hdr, original.data(), sizeof hdr);
    auto* copy = static_cast<unsigned char*>(VEXO_MALLOC(30));
    std::memcpy(copy, payload.data(), 30);
    CMsg* received = CMsg::RestoreMsg(&hdr, copy);
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->ForwardMsg(&link.client), WSOCK_SUCCESS);
    EXPECT_EQ(link.Read(static_cast<int>(original.size())), original);
    VEXO_FREE(received->data);
    delete received;
}

TEST(Msg, SendRefusals) {
    CMsg m(1, 10, nullptr);  // announces a payload it does not have
    winSocketEx s;
    EXPECT_EQ(m.Send(nullptr), WSOCK_BADARG);
    EXPECT_EQ(m.Send(&s), WSOCK_BADARG);
    CMsg huge(1, 0xFFFFFFF0u, "x");
    EXPECT_EQ(huge.Send(&s), WSOCK_BADARG);
}

// A payload whose chunk on a 56-byte boundary of the frame equals the terminator would end
// the frame early at the receiver and make the rest read as a header of the payload's
// choosing: such a frame is refused whole. The same bytes off the boundary go out.
TEST(Msg, PayloadThatWouldForgeAFrameEndIsRefused) {
    Link link;
    ASSERT_TRUE(link.Open());
    const struct {
        unsigned length, tokenAt;  // the token's offset in the payload
        bool refused;
    } cases[] = {
        {20 + 56, 20, true},           // the second chunk of the frame
        {20 + 56 * 3, 20 + 56, true},  // the third, with payload after it
        {20 + 56 + 10, 20, true},      // a chunk followed by a partial one
        {20 + 56, 19, false},          // one byte off the boundary
        {20 + 56 + 1, 21, false},
        {56, 0, false},  // inside the header chunk: never read as a terminator
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> payload(c.length, 0x11);
        std::memcpy(payload.data() + c.tokenAt, MSG_TOKEN, MSG_TOKEN_SIZE);
        CMsg m(7, c.length, payload.data());
        if (c.refused) {
            EXPECT_EQ(m.Send(&link.client), WSOCK_BADARG) << c.length << " " << c.tokenAt;
            continue;
        }
        ASSERT_EQ(m.Send(&link.client), WSOCK_SUCCESS) << c.length << " " << c.tokenAt;
        const auto got = link.Read(CMsg::FrameSize(c.length));
        EXPECT_EQ(got, Frame(7, payload, m.header.sequence, link.client.localEndpoint));
    }
    // Nothing of a refused frame reached the wire.
    EXPECT_TRUE(link.NothingMore());
}

// ---- reassembly -------------------------------------------------------------------

struct Fed {
    std::vector<CMsg*> messages;
    int refusal = 0;
    ~Fed() {
        for (CMsg* m : messages) {
            VEXO_FREE(m->data);
            delete m;
        }
    }
};

void Feed(CMsgAssembler& a, const std::vector<unsigned char>& stream, Fed& out) {
    for (size_t at = 0; at + 56 <= stream.size(); at += 56) {
        const int r = a.PutChunk(stream.data() + at);
        if (r == CMsgAssembler::kComplete) {
            out.messages.push_back(a.TakeMessage());
        } else if (r < 0) {
            out.refusal = r;
            return;
        }
    }
}

TEST(MsgAssembler, RebuildsEveryPayloadSize) {
    for (unsigned len : {0u, 1u, 20u, 21u, 75u, 76u, 77u, 132u, 133u, 1000u}) {
        const auto payload = Bytes(len, len);
        const auto frame = Frame(5, payload, 3, "127.0.0.1:9");
        CMsgAssembler a;
        Fed fed;
        Feed(a, frame, fed);
        ASSERT_EQ(fed.messages.size(), 1u) << len;
        CMsg* m = fed.messages[0];
        EXPECT_EQ(m->GetMessageType(), 5u);
        EXPECT_EQ(m->length, len);
        EXPECT_EQ(std::vector<unsigned char>(m->data, m->data + len), payload);
        EXPECT_EQ(std::memcmp(&m->header, frame.data(), 36), 0);
        EXPECT_FALSE(a.InProgress());
    }
}

TEST(MsgAssembler, FirstChunkIsNeverTheTerminator) {
    // Read as a header, the terminator announces about 4 GiB: refused, never taken for
    // the end of an empty message.
    CMsgAssembler a(0xFFFFFFFFu);
    EXPECT_EQ(a.PutChunk(MSG_TOKEN), CMsgAssembler::kTooLarge);
    EXPECT_EQ(a.TakeMessage(), nullptr);
    // An empty message needs its header chunk and then the terminator.
    const auto frame = Frame(3, {});
    ASSERT_EQ(frame.size(), 112u);
    EXPECT_EQ(a.PutChunk(frame.data()), CMsgAssembler::kNeedMore);
    EXPECT_TRUE(a.InProgress());
    EXPECT_EQ(a.PutChunk(frame.data() + 56), CMsgAssembler::kComplete);
    CMsg* m = a.TakeMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->length, 0u);
    delete m;
}

TEST(MsgAssembler, EarlyTerminatorLeavesZerosNotStaleBytes) {
    // Header announces 100 bytes but the terminator follows the first chunk.
    auto frame = Frame(5, Bytes(100));
    std::vector<unsigned char> stream(frame.begin(), frame.begin() + 56);
    stream.insert(stream.end(), MSG_TOKEN, MSG_TOKEN + 56);
    CMsgAssembler a;
    Fed fed;
    Feed(a, stream, fed);
    ASSERT_EQ(fed.messages.size(), 1u);
    const CMsg* m = fed.messages[0];
    ASSERT_EQ(m->length, 100u);
    for (unsigned i = 20; i < 100; ++i) {
        ASSERT_EQ(m->data[i], 0) << i;
    }
}

TEST(MsgAssembler, AFrameEndedFarBeforeItsAnnouncedPayloadKeepsOnlyWhatCame) {
    // A header announcing 1 MiB, the terminator right after it: the receiver must not
    // allocate (and zero) the announced megabyte for 112 bytes received.
    const struct {
        unsigned announced, chunksOfPayload, delivered;
    } cases[] = {
        {1u << 20, 0, 20},           // ended at once
        {1u << 20, 3, 20 + 3 * 56},  // ended after a few chunks
        {20 + 2 * 56 + MSG_EARLY_END_FILL, 2, 20 + 2 * 56 + MSG_EARLY_END_FILL},  // zeros
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> stream(56, 0);
        MSG_HDR hdr{};
        hdr.type = 4;
        hdr.length = c.announced;
        std::memcpy(stream.data(), &hdr, sizeof hdr);
        stream.insert(stream.end(), size_t(c.chunksOfPayload) * 56, 0x11);
        stream.insert(stream.end(), MSG_TOKEN, MSG_TOKEN + 56);
        CMsgAssembler a;
        Fed fed;
        Feed(a, stream, fed);
        ASSERT_EQ(fed.messages.size(), 1u) << c.announced;
        EXPECT_EQ(fed.messages[0]->length, c.delivered) << c.announced;
        EXPECT_EQ(fed.messages[0]->header.length, c.delivered) << c.announced;
    }
}

TEST(MsgAssembler, RefusesOversizedHeadersBeforeAllocating) {
    CMsgAssembler a(1000);
    const auto ok = Frame(1, Bytes(1000));
    const auto big = Frame(1, Bytes(1001));
    Fed fed;
    Feed(a, ok, fed);
    EXPECT_EQ(fed.messages.size(), 1u);
    EXPECT_EQ(a.PutChunk(big.data()), CMsgAssembler::kTooLarge);
    EXPECT_FALSE(a.InProgress());
    // A header announcing 4 GiB.
    auto huge = Frame(1, {});
    huge[28] = huge[29] = huge[30] = huge[31] = 0xFF;
    CMsgAssembler b(0xFFFFFFFFu);
    EXPECT_EQ(b.PutChunk(huge.data()), CMsgAssembler::kTooLarge);
}

TEST(MsgAssembler, SkipsFillAndKeepsMessagesApart) {
    // Two frames back to back, the first with a payload that ends mid-chunk.
    auto stream = Frame(1, Bytes(30, 1));
    const auto second = Frame(2, Bytes(90, 2));
    stream.insert(stream.end(), second.begin(), second.end());
    CMsgAssembler a;
    Fed fed;
    Feed(a, stream, fed);
    ASSERT_EQ(fed.messages.size(), 2u);
    EXPECT_EQ(fed.messages[0]->GetMessageType(), 1u);
    EXPECT_EQ(fed.messages[1]->GetMessageType(), 2u);
    EXPECT_EQ(std::vector<unsigned char>(fed.messages[1]->data, fed.messages[1]->data + 90),
              Bytes(90, 2));
}

}  // namespace
