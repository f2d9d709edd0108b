// The account records on the wire: password requests and the top list, well-formed and not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexo/game/protocol_accounts.h"

namespace {

using namespace vexo::game;

// Uses size(), so no terminating null enters the record: "correct horse" counts as 13 bytes, not
// 14.
SecretBytes Text(const std::string& s) {
    return SecretBytes(s.data(), s.size());
}

std::string AsString(const SecretBytes& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST(AccountRecords, PasswordRequestsRoundTrip) {
    const SecretBytes old = Text("correct horse"), fresh = Text("battery staple");
    SecretBytes wire = EncodePasswordRequest(kMsgPasswd, 7, old, &fresh);
    // A 12-byte head (type, player id, password length), the 13 password bytes, a 4-byte length
    // and the 14 bytes of the new password: 43 in all.
    ASSERT_EQ(wire.size(), 12u + 13 + 4 + 14);
    PasswordRequest r;
    ASSERT_TRUE(DecodePasswordRequest(wire.data(), wire.size(), r));
    EXPECT_EQ(r.type, kMsgPasswd);
    EXPECT_EQ(r.playerId, 7u);
    EXPECT_EQ(AsString(r.password), "correct horse");
    EXPECT_EQ(AsString(r.newPassword), "battery staple");

    SecretBytes login = EncodePasswordRequest(kMsgLogin, 3, old);
    // Pins the byte layout, which a round trip alone cannot: three little-endian 32-bit fields
    // holding the type 140, player 3 and length 13. With no new password its length field is
    // absent too, hence 25 bytes.
    const uint8_t expected[] = {140, 0, 0, 0, 3, 0, 0, 0, 13, 0, 0, 0};
    ASSERT_EQ(login.size(), 25u);
    EXPECT_EQ(std::memcmp(login.data(), expected, sizeof expected), 0);
    ASSERT_TRUE(DecodePasswordRequest(login.data(), login.size(), r));
    // r still held "battery staple" from the first decode, so this also proves that decoding
    // resets a field the record lacks.
    EXPECT_TRUE(r.newPassword.empty());
}

TEST(AccountRecords, MalformedPasswordRequestsAreRefused) {
    const SecretBytes pw = Text("password1");
    SecretBytes good = EncodePasswordRequest(kMsgRegister, 1, pw);
    std::vector<uint8_t> bytes(good.data(), good.data() + good.size());
    PasswordRequest r;
    auto refused = [&](std::vector<uint8_t> b) {
        return !DecodePasswordRequest(b.data(), b.size(), r);
    };
    // The control case: the unedited copy decodes, so each refusal of an edited copy below comes
    // from its edit.
    EXPECT_FALSE(refused(bytes));
    auto trailing = bytes;
    trailing.push_back(0);
    EXPECT_TRUE(refused(trailing));
    EXPECT_TRUE(refused({bytes.begin(), bytes.end() - 1}));  // cut short
    auto huge = bytes;
    // Bytes 8 to 11 hold the password length, so 9 becomes 0xFFFF, or 65535, with only 9 bytes
    // following.
    huge[8] = 0xFF;
    huge[9] = 0xFF;  // a length far beyond the payload
    EXPECT_TRUE(refused(huge));
    auto otherType = bytes;
    otherType[0] = 143;
    EXPECT_TRUE(refused(otherType));
    // The stated length matches the bytes present, so only the size limit can cause this refusal.
    std::vector<uint8_t> tooLong(12 + kMaxPasswordBytes + 1, 'x');
    PutU32LE(tooLong.data(), kMsgLogin);
    PutU32LE(tooLong.data() + 8, kMaxPasswordBytes + 1);
    EXPECT_TRUE(refused(tooLong));
    EXPECT_FALSE(DecodePasswordRequest(nullptr, 0, r));
}

TEST(AccountRecords, TopListRoundTripAndLimits) {
    std::vector<EXT_RANK_RSP_T> entries(2);
    for (unsigned i = 0; i < 2; ++i) {
        entries[i] = {};
        entries[i].type = kMsgRankRsp;
        entries[i].found = 1;
        entries[i].rating = int32_t(21000 - 600 * i);
        SetRank(entries[i].rank, i == 0 ? "1d" : "1k?");
        SetName(entries[i].name, i == 0 ? "alice" : "bob");
    }
    std::vector<uint8_t> wire = EncodeTop(entries);
    // The entries start after an 8-byte head whose second 32-bit field, at offset 4, is the entry
    // count patched below.
    ASSERT_EQ(wire.size(), 8 + 2 * EXT_RANK_RSP_T::kWireSize);
    std::vector<EXT_RANK_RSP_T> back;
    ASSERT_TRUE(DecodeTop(wire.data(), wire.size(), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_STREQ(back[1].name, "bob");
    EXPECT_STREQ(back[1].rank, "1k?");
    EXPECT_EQ(back[1].rating, 20400);

    PutU32LE(wire.data() + 4, kMaxTopEntries + 1);
    EXPECT_FALSE(DecodeTop(wire.data(), wire.size(), back));
    PutU32LE(wire.data() + 4, 3);  // more entries than bytes
    EXPECT_FALSE(DecodeTop(wire.data(), wire.size(), back));
    // Puts the true count back, so that the next refusal can come only from the name byte.
    PutU32LE(wire.data() + 4, 2);
    wire[8 + 32] = 0x1b;  // an escape in a name
    EXPECT_FALSE(DecodeTop(wire.data(), wire.size(), back));
}

TEST(AccountRecords, SecretBytesMoveAndClear) {
    SecretBytes a = Text("hunter22");
    // Kept to show that the move hands over the same buffer, leaving no second copy of the secret
    // behind.
    const uint8_t* buffer = a.data();
    SecretBytes b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.data(), buffer);  // moved, never copied
    b.Clear();
    EXPECT_TRUE(b.empty());
}

}  // namespace
