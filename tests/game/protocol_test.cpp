// Wire form of the game records: sizes, offsets, byte order, name termination and the
// dropping of short payloads.
#include <gtest/gtest.h>

#include <vector>

#include "vexo/game/protocol.h"

using namespace vexo::game;

namespace {

// Encodes into a buffer of 0xEE rather than zeros, so a byte that Encode leaves unwritten, padding
// included, shows up as 0xEE.
template <class T>
std::vector<uint8_t> Wire(const T& r) {
    std::vector<uint8_t> out(T::kWireSize, 0xEE);
    Encode(r, out.data());
    return out;
}

// Does no bounds check: off + 4 must not exceed the size of b.
uint32_t At(const std::vector<uint8_t>& b, size_t off) {
    return GetU32LE(b.data() + off);
}

}  // namespace

TEST(GameProtocol, LittleEndianHelpersAreByteExact) {
    uint8_t b[4];
    PutU32LE(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    EXPECT_EQ(GetU32LE(b), 0x11223344u);
}

// userData fills bytes 12 to 267, so marking its first and last byte pins both ends of the field.
// The answer takes the single byte 284, and the three bytes after it must be written as zero to
// reach 288.
TEST(GameProtocol, JoinAnswerFieldsSitAtTheirOffsets) {
    EVENT_JOIN_GAME_RSP_T r{};
    r.joinerSide = 1;
    r.ownerSide = 2;
    r.userData[0] = 0xAB;
    r.userData[255] = 0xCD;
    r.gameId = 0x0102;
    r.joinerId = 7;
    r.ownerId = 9;
    r.answer = 1;
    auto b = Wire(r);
    ASSERT_EQ(b.size(), 288u);
    EXPECT_EQ(At(b, 4), 1u);
    EXPECT_EQ(At(b, 8), 2u);
    EXPECT_EQ(b[12], 0xAB);
    EXPECT_EQ(b[267], 0xCD);
    EXPECT_EQ(At(b, 268), 0x0102u);
    EXPECT_EQ(At(b, 276), 7u);
    EXPECT_EQ(At(b, 280), 9u);
    EXPECT_EQ(b[284], 1);
    EXPECT_EQ(b[285] | b[286] | b[287], 0);
}

// The expected 21 and 6 are literals, so renumbering kMsgInfoGameRsp or kGamePlaying fails here
// instead of silently changing the wire. The game record starts at 12 and its status is at 28.
// Each player takes 148 bytes: black from 32, white from 180, ending at 328.
TEST(GameProtocol, InfoReplyLayout) {
    EVENT_INFO_GAME_RSP_T r{};
    r.type = kMsgInfoGameRsp;
    r.gameId = 5;
    r.notFound = 0;
    r.game = {5, 1, 2, 0, kGamePlaying};
    r.black.playerId = 1;
    SetName(r.black.name, "alice");
    r.white.playerId = 2;
    SetName(r.white.name, "bob");
    auto b = Wire(r);
    ASSERT_EQ(b.size(), 328u);
    EXPECT_EQ(At(b, 0), 21u);
    EXPECT_EQ(At(b, 12), 5u);
    EXPECT_EQ(At(b, 28), 6u);
    EXPECT_EQ(At(b, 32), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 36)), "alice");
    EXPECT_EQ(At(b, 180), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 184)), "bob");
}

TEST(GameProtocol, RoundTripKeepsEveryField) {
    EVENT_DIANMU_RESULT_T r{};
    r.gameId = 3;
    // Each word gets its own value and white is the complement of black, so a lost, shifted or
    // swapped word breaks the comparison after the round trip.
    for (unsigned i = 0; i < kBitmapWords; ++i) {
        r.black[i] = 0x01010101u * i;
        r.white[i] = ~r.black[i];
    }
    auto b = Wire(r);
    EXPECT_EQ(At(b, 104), r.white[0]);
    EVENT_DIANMU_RESULT_T back{};
    ASSERT_TRUE(Decode(b.data(), b.size(), back));
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

TEST(GameProtocol, ShortPayloadsAreDroppedLongerOnesReadToTheRecord) {
    std::vector<uint8_t> b(EVENT_MOVE_CHESS_T::kWireSize + 10, 0);
    PutU32LE(b.data() + 8, 4);
    EVENT_MOVE_CHESS_T m{};
    // A marker value: the refused 27-byte payload, one short of the record, must leave it alone.
    m.x = 99;
    EXPECT_FALSE(Decode(b.data(), 27, m));
    EXPECT_EQ(m.x, 99u);  // untouched
    EXPECT_FALSE(Decode<EVENT_MOVE_CHESS_T>(nullptr, 28, m));
    EXPECT_TRUE(Decode(b.data(), b.size(), m));
    EXPECT_EQ(m.x, 4u);
}

TEST(GameProtocol, NamesAreReadWithinTheirFieldAndAlwaysTerminated) {
    // No zero byte anywhere, even past the record, so a decoder that searched for the end of the
    // name would run out of its field.
    std::vector<uint8_t> b(EVENT_CREATE_GAME_T::kWireSize + 16, 'A');
    EVENT_CREATE_GAME_T c{};
    ASSERT_TRUE(Decode(b.data(), b.size(), c));
    EXPECT_EQ(std::strlen(c.name), kNameBytes - 1);
    char buf[kNameBytes];
    std::memset(buf, 'Z', sizeof buf);
    char dst[kNameBytes];
    CopyName(dst, buf);
    EXPECT_EQ(std::strlen(dst), kNameBytes - 1);
    SetName(dst, std::string(300, 'q').c_str());
    EXPECT_EQ(std::strlen(dst), kNameBytes - 1);
}

TEST(GameProtocol, ChecksOnNetworkValues) {
    struct Case {
        uint32_t n;
        bool ok;
    };
    // Valid sizes are 1 to 27. The last case is what -1 becomes as an unsigned value.
    for (Case c : {Case{0, false}, Case{1, true}, Case{19, true}, Case{27, true}, Case{28, false},
                   Case{0xFFFFFFFFu, false}}) {
        EXPECT_EQ(IsValidBoardSize(c.n), c.ok) << c.n;
    }
    EXPECT_FALSE(IsValidSide(0));
    EXPECT_TRUE(IsValidSide(1));
    EXPECT_TRUE(IsValidSide(2));
    EXPECT_FALSE(IsValidSide(3));
    EXPECT_TRUE(IsOnBoard(18, 18, 19));
    EXPECT_FALSE(IsOnBoard(19, 0, 19));
    EXPECT_FALSE(IsOnBoard(0, 0xFFFFFFFFu, 19));
    // One bit per point, rounded up to whole 32-bit words: 361 points fill 11 words and leave 9
    // bits, hence 12; 729 points fill 22 and leave 25, hence 23.
    EXPECT_EQ(BitmapWordCount(19), 12u);
    EXPECT_EQ(BitmapWordCount(27), 23u);
}
