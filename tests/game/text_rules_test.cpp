// Names and chat lines that the server refuses: controls, format characters (zero-width,
// byte-order mark, bidirectional controls), line and paragraph separators and unassigned
// code points, besides text that is not strict UTF-8; then the same refusals over loopback
// for a hello, a join request and a chat line.
#include <random>

#include "game_net_util.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/text_rules.h"

using namespace gametest;

namespace {

std::string Utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

TEST(TextRules, CodePointsShownAndRefused) {
    const struct {
        uint32_t c;
        bool shown;
        const char* what;
    } cases[] = {
        {'a', true, "ASCII"},
        {' ', true, "space"},
        {0xE9, true, "e acute"},
        {0x4E2D, true, "a CJK ideograph"},
        {0x1F600, true, "an emoji"},
        {0xE000, true, "private use"},
        {0x00, false, "NUL"},
        {0x1B, false, "ESC"},
        {0x07, false, "BEL"},
        {0x7F, false, "DEL"},
        {0x9B, false, "C1 CSI"},
        {0xAD, false, "soft hyphen (format)"},
        {0x200B, false, "zero-width space"},
        {0x200D, false, "zero-width joiner"},
        {0x200E, false, "left-to-right mark"},
        {0x202A, false, "left-to-right embedding"},
        {0x202E, false, "right-to-left override"},
        {0x2066, false, "left-to-right isolate"},
        {0x2069, false, "pop directional isolate"},
        {0x2028, false, "line separator"},
        {0x2029, false, "paragraph separator"},
        {0xFEFF, false, "byte-order mark"},
        {0xFFFE, false, "noncharacter"},
        {0xFDD0, false, "noncharacter"},
        {0x0378, false, "unassigned (Greek block)"},
        {0xE0001, false, "language tag (format)"},
        {0x10FFFF, false, "last code point, a noncharacter"},
        {0x110000, false, "beyond Unicode"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexo::game::IsShownCodePoint(c.c), c.shown) << c.what;
    // The same through the text check, inside an ordinary name.
    for (const auto& c : cases) {
        if (c.c > 0x10FFFF)
            continue;
        const std::string name = "ab" + Utf8(c.c) + "cd";
        EXPECT_EQ(vexo::game::IsShownText(name.data(), name.size()), c.shown) << c.what;
    }
}

TEST(TextRules, StrictUtf8) {
    const char* bad[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\xE2\x82", "\x80",         "\xFF"};
    for (const char* b : bad)
        EXPECT_FALSE(vexo::game::IsShownText(b, std::strlen(b))) << b;
    EXPECT_TRUE(vexo::game::IsShownText("", 0));
}

// The decoder against a plain one built from the encoder above, on random code points
// and random bytes.
TEST(TextRules, DecoderAgreesWithTheEncoderOnRandomInput) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint32_t c = rng() % 0x110000;
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string s = Utf8(c);
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        uint32_t got = 0;
        ASSERT_EQ(vexo::game::DecodeUtf8(p, p + s.size(), got), s.size());
        EXPECT_EQ(got, c);
    }
    for (int i = 0; i < 20000; ++i) {
        uint8_t b[4];
        for (uint8_t& x : b)
            x = uint8_t(rng());
        uint32_t got = 0;
        const size_t n = vexo::game::DecodeUtf8(b, b + 4, got);
        if (n != 0) {
            // Whatever it took is exactly the encoding of what it says.
            EXPECT_EQ(Utf8(got), std::string(reinterpret_cast<char*>(b), n));
        }
    }
}

namespace {

// A raw peer that said hello with `name` and asked for every extension.
std::unique_ptr<RawPeer> Speaker(int port, const std::string& name) {
    auto p = std::make_unique<RawPeer>(port);
    EVENT_NAME_T h{};
    std::memcpy(h.name, name.data(), std::min<size_t>(name.size(), kNameBytes - 1));
    p->SendRecord(kMsgHello, h);
    p->SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtAll});
    p->Sync();
    return p;
}

}  // namespace

TEST(TextRules, ServerRefusesSpoofingNamesAndChat) {
    TestServer ts;
    const std::string spoofs[] = {"evil\xE2\x80\xAEnimda", "zero\xE2\x80\x8Bwidth",
                                  "line\xE2\x80\xA8sep",
                                  "\xEF\xBB\xBF"
                                  "bom",
                                  "un\xCD\xB8"};
    for (const std::string& name : spoofs) {
        const unsigned before = ts.server.GetRegisteredCount();
        auto p = Speaker(ts.port, name);
        EXPECT_EQ(ts.server.GetRegisteredCount(), before) << name;
    }
    auto honest = Speaker(ts.port, "honest \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(ts.server.GetRegisteredCount(), 1u);
    // Chat lines with the same characters are refused as bad text.
    for (const std::string& text : spoofs) {
        const auto wire = EncodeSay(0, text);
        honest->Send(kMsgSay, wire.data(), unsigned(wire.size()));
        bool refused = false;
        for (const Ev& e : honest->Sync()) {
            EXPECT_NE(e.type, unsigned(kMsgChat)) << text;
            refused = refused ||
                      (e.type == kMsgExtRefused && e.As<EXT_REFUSED_T>().reason == kWhyBadText);
        }
        EXPECT_TRUE(refused) << text;
    }
    // A join request whose name spoofs is dropped: the owner hears nothing.
    auto owner = Speaker(ts.port, "owner");
    owner->SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
    Ev created;
    owner->inbox.Until(kMsgCreateGameRsp, &created);
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    std::memcpy(j.name, spoofs[0].data(), spoofs[0].size());
    j.gameId = created.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    honest->SendRecord(kMsgJoinGame, j);
    honest->Sync();
    for (const Ev& e : owner->Sync())
        EXPECT_NE(e.type, unsigned(kMsgJoinGame));
}
