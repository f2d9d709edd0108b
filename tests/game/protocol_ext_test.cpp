// The variable-sized extension records: round trips, and refusals of malformed bytes.
#include <gtest/gtest.h>

#include <functional>

#include "vexo/game/protocol_ext.h"

using namespace vexo::game;

namespace {

// A small snapshot that agrees with itself: the cells holding 2 and 1 are the points (0, 0) and
// (1, 1) of the first two moves, and the third move is a pass. The refusals below start from this
// record, so it must stay decodable.
EXT_SNAPSHOT_T Sample() {
    EXT_SNAPSHOT_T s;
    s.gameId = 7;
    s.size = 3;
    s.status = kGamePlaying;
    s.sideToMove = GO_SIDE_WHITE;
    s.komi = -35;
    SetName(s.blackName, "Zo\xc3\xab");
    SetName(s.whiteName, "bob");
    s.board = {2, 0, 0, 0, 1, 0, 0, 0, 0};
    s.moves = {{2, 0, 0, 0}, {1, 1, 1, 0}, {2, 0, 0, 1}};
    s.clock.mainTimeS = 60;
    return s;
}

}  // namespace

TEST(ProtocolExt, SnapshotRoundTripAndRefusals) {
    const auto wire = EncodeSnapshot(Sample());
    // After the fixed part come one byte for each of the 3 x 3 = 9 points and four bytes for each
    // of the 3 moves, 12 in all.
    ASSERT_EQ(wire.size(), EXT_SNAPSHOT_T::kFixedSize + 9 + 12);
    EXPECT_EQ(GetU32LE(wire.data()), uint32_t(kMsgSnapshot));
    EXT_SNAPSHOT_T back;
    ASSERT_TRUE(DecodeSnapshot(wire.data(), wire.size(), back));
    EXPECT_EQ(back.komi, -35);
    EXPECT_STREQ(back.blackName, "Zo\xc3\xab");
    EXPECT_EQ(back.board, Sample().board);
    ASSERT_EQ(back.moves.size(), 3u);
    EXPECT_EQ(back.moves[2].pass, 1);
    EXPECT_EQ(back.clock.mainTimeS, 60u);
    // Edits work at raw offsets, so moving a field or changing the size in Sample means recounting
    // them. The move count sits at 360, the nine board bytes at 364 to 372 and the first move at
    // 373, its side before its x. Writing x = 3 is one past the last column of a 3-line board.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } bad[] = {
        {"short", [](auto& w) { w.resize(100); }},
        {"one byte more", [](auto& w) { w.push_back(0); }},
        {"one byte less", [](auto& w) { w.pop_back(); }},
        {"size 0", [](auto& w) { PutU32LE(w.data() + 8, 0); }},
        {"size 28", [](auto& w) { PutU32LE(w.data() + 8, 28); }},
        {"move count past the bytes", [](auto& w) { PutU32LE(w.data() + 360, 1000000); }},
        {"board value 3", [](auto& w) { w[364] = 3; }},
        {"move off the board", [](auto& w) { w[364 + 9 + 1] = 3; }},
        {"move of side 0", [](auto& w) { w[364 + 9] = 0; }},
        {"komi out of range", [](auto& w) { PutU32LE(w.data() + 40, 5000); }},
        {"ko point off the board", [](auto& w) { PutU32LE(w.data() + 24, 5); }},
        {"control character in a name", [](auto& w) { w[52] = 0x1b; }},
        {"phase 3", [](auto& w) { PutU32LE(w.data() + 16, 3); }},
        {"wrong type", [](auto& w) { PutU32LE(w.data(), 101); }},
    };
    for (const auto& b : bad) {
        // A fresh copy for each case, so that one edit cannot cause the refusal of the next.
        auto w = wire;
        b.edit(w);
        EXT_SNAPSHOT_T out;
        EXPECT_FALSE(DecodeSnapshot(w.data(), w.size(), out)) << b.what;
    }
    EXT_SNAPSHOT_T out;
    EXPECT_FALSE(DecodeSnapshot(nullptr, 0, out));
}

TEST(ProtocolExt, LobbyAndChatRoundTripsAndRefusals) {
    EXT_LOBBY_ENTRY_T e;
    e.gameId = 2;
    e.size = 19;
    e.komi = 65;
    e.observers = 3;
    SetName(e.blackName, "alice");
    auto wire = EncodeLobby(5, {e, e});
    // Twelve bytes precede the entries. The total of 5 is larger than the two entries sent, which
    // is allowed.
    ASSERT_EQ(wire.size(), 12u + 2 * EXT_LOBBY_ENTRY_T::kWireSize);
    uint32_t total = 0;
    std::vector<EXT_LOBBY_ENTRY_T> back;
    ASSERT_TRUE(DecodeLobby(wire.data(), wire.size(), total, back));
    EXPECT_EQ(total, 5u);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].observers, 3u);
    EXPECT_STREQ(back[1].blackName, "alice");
    wire.pop_back();
    EXPECT_FALSE(DecodeLobby(wire.data(), wire.size(), total, back));
    auto more = EncodeLobby(1, {e, e});  // more listed than there are
    EXPECT_FALSE(DecodeLobby(more.data(), more.size(), total, back));

    EXT_CHAT_T c;
    c.gameId = 4;
    c.fromId = 9;
    SetName(c.fromName, "bob");
    c.text = "gg \xe2\x98\xba";
    auto chat = EncodeChat(c);
    EXT_CHAT_T got;
    ASSERT_TRUE(DecodeChat(chat.data(), chat.size(), got));
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.fromId, 9u);
    chat.back() = 0x07;  // a control character
    EXPECT_FALSE(DecodeChat(chat.data(), chat.size(), got));
    // The limit is inclusive and counts bytes: exactly kMaxChatBytes passes, one more is refused.
    auto say = EncodeSay(0, std::string(kMaxChatBytes, 'x'));
    EXPECT_TRUE(DecodeSay(say.data(), say.size(), got));
    say = EncodeSay(0, std::string(kMaxChatBytes + 1, 'x'));
    EXPECT_FALSE(DecodeSay(say.data(), say.size(), got));
}
