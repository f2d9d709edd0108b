// No std::bad_alloc leaves an exported function: each row calls the library with every
// one of its allocations failing in turn (tests/support/fail_alloc.h) and checks that no
// exception escapes; the call must report the failure its own way instead.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include <fstream>
#include <iterator>
#include <vector>

#include "support/fail_alloc.h"
#include "support/test_ca.h"
#include "vexo/bitmap/picture.h"
#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/core/event.h"
#include "vexo/core/trace.h"
#include "vexo/display/draw_html.h"
#include "vexo/display/tile_command.h"
#include "vexo/game/login_throttle.h"
#include "vexo/game/player_names.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/handicap.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/rating.h"
#include "vexo/game/sgf.h"
#include "vexo/net/proxy_address.h"
#include "vexo/net/tls_filter.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/font.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/resource.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/logic_go.h"
#include "vexo/rules/weiqi_model.h"

using vexo::testsupport::AllocationFailed;
using vexo::testsupport::FailAllocation;
using vexo::testsupport::FirstEscape;

namespace {

struct Row {
    const char* name;
    std::function<void()> call;
};

void Hook(const char*, void*) {}

const std::string kCorpus = std::string(VEXO_SOURCE_DIR) + "/fuzz/corpus/";
const std::string kGifPath = kCorpus + "fuzz_gif/transparent.gif";
// The count's areas, made before any allocation fails.
CDragon gBlackArea(GO_SIDE_BLACK, 9), gWhiteArea(GO_SIDE_WHITE, 9);

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The handicap list of a lobby reply encoded and decoded (inputs made beforehand).
std::function<void()> LobbyHandicaps() {
    using vexo::game::EXT_LOBBY_HANDICAP_T;
    auto list = std::make_shared<std::vector<EXT_LOBBY_HANDICAP_T>>(
        std::vector<EXT_LOBBY_HANDICAP_T>{{1, 2}, {3, 9}});
    auto wire = std::make_shared<std::vector<uint8_t>>(vexo::game::EncodeLobbyHandicaps(*list));
    auto out = std::make_shared<std::vector<EXT_LOBBY_HANDICAP_T>>();
    return [=] {
        (void)vexo::game::EncodeLobbyHandicaps(*list);
        (void)vexo::game::DecodeLobbyHandicaps(wire->data(), wire->size(), *out);
    };
}

// The archive's records encoded and decoded (the inputs made before any allocation fails).
std::function<void()> ArchiveRecords() {
    auto entries = std::make_shared<std::vector<vexo::game::EXT_HISTORY_ENTRY_T>>(3);
    for (auto& e : *entries) {
        e.archiveId = 1;
        e.size = 9;
    }
    auto history =
        std::make_shared<std::vector<uint8_t>>(vexo::game::EncodeHistory(*entries, true));
    auto sgf = std::make_shared<std::string>("(;FF[4]GM[1]SZ[9]PB[alice]PW[bob];B[cc];W[gg])");
    auto fetched = std::make_shared<std::vector<uint8_t>>(vexo::game::EncodeFetched(1, true, *sgf));
    auto out = std::make_shared<std::vector<vexo::game::EXT_HISTORY_ENTRY_T>>();
    auto text = std::make_shared<std::string>();
    out->reserve(3);
    text->reserve(64);
    return [=] {
        (void)vexo::game::EncodeHistory(*entries, true);
        (void)vexo::game::EncodeFetched(1, true, *sgf);
        bool more = false, found = false;
        uint32_t id = 0;
        (void)vexo::game::DecodeHistory(history->data(), history->size(), *out, more);
        (void)vexo::game::DecodeFetched(fetched->data(), fetched->size(), id, found, *text);
    };
}

// Account records, ratings, names and the password back-off.
std::function<void()> AccountPieces() {
    auto pw = std::make_shared<vexo::game::SecretBytes>("password1", 9);
    auto wire = std::make_shared<vexo::game::SecretBytes>(
        vexo::game::EncodePasswordRequest(vexo::game::kMsgPasswd, 3, *pw, pw.get()));
    auto top = std::make_shared<std::vector<vexo::game::EXT_RANK_RSP_T>>(2);
    for (auto& e : *top)
        e.type = vexo::game::kMsgRankRsp;
    auto topWire = std::make_shared<std::vector<uint8_t>>(vexo::game::EncodeTop(*top));
    auto who = std::make_shared<std::vector<vexo::game::EXT_WHO_ENTRY_T>>(3);
    auto whoWire = std::make_shared<std::vector<uint8_t>>(vexo::game::EncodeWho(3, *who));
    auto whoBack = std::make_shared<std::vector<vexo::game::EXT_WHO_ENTRY_T>>();
    whoBack->reserve(3);
    auto games = std::make_shared<std::vector<vexo::game::RatedGame>>(3);
    auto throttle = std::make_shared<vexo::game::LoginThrottle>();
    auto words = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"Some Player Name Longer Than SSO", "bob", "192.0.2.1",
                                 "192.0.2.2", "an account name longer than sso"});
    auto back = std::make_shared<std::vector<vexo::game::EXT_RANK_RSP_T>>();
    back->reserve(2);
    return [=] {
        const std::vector<std::string>& w = *words;
        (void)vexo::game::EncodePasswordRequest(vexo::game::kMsgPasswd, 3, *pw, pw.get());
        vexo::game::PasswordRequest r;
        (void)vexo::game::DecodePasswordRequest(wire->data(), wire->size(), r);
        (void)vexo::game::EncodeTop(*top);
        (void)vexo::game::EncodeWho(3, *who);
        uint32_t total = 0;
        (void)vexo::game::DecodeWho(whoWire->data(), whoWire->size(), total, *whoBack);
        (void)vexo::game::DecodeTop(topWire->data(), topWire->size(), *back);
        vexo::game::Rating black, white;
        vexo::game::RateGame(black, white, 1.0, 3);
        (void)vexo::game::UpdateRating(black, *games);
        (void)vexo::game::RankText(black);
        (void)vexo::game::FoldName(w[0]);
        (void)vexo::game::NameRefusal(w[1]);
        for (int i = 0; i < 5; ++i) {
            (void)throttle->WaitMs(w[2], w[4], i);
            throttle->Failed(w[2], w[4], i);
        }
        throttle->Succeeded(w[3], w[4], 9);
    };
}

// A TLS handshake and a frame each way through two filters (certificates made first).
std::function<void()> TlsPair() {
    auto ca = std::make_shared<vexo::testing::TestCa>();
    const auto cert = ca->Issue("oom", {"localhost"}, {});
    std::string error;
    std::shared_ptr<vexo::net::TlsServerContext> server =
        vexo::net::TlsServerContext::Create(cert.certFile, cert.keyFile, error);
    std::shared_ptr<vexo::net::TlsClientContext> client =
        vexo::net::TlsClientContext::Create(ca->caFile(), error);
    return [=] {
        auto c = client->Make("localhost");
        auto s = server->Make();
        if (!c || !s)
            return;
        std::string toServer, toClient, plain;
        c->ToPeer(reinterpret_cast<const uint8_t*>("hello"), 5, toServer);
        for (int i = 0; i < 4; ++i) {
            toClient.clear();
            s->FromPeer(reinterpret_cast<const uint8_t*>(toServer.data()), toServer.size(), plain,
                        toClient);
            toServer.clear();
            c->FromPeer(reinterpret_cast<const uint8_t*>(toClient.data()), toClient.size(), plain,
                        toServer);
        }
        std::string e;
        server->Reload(e);
    };
}

// Decodes one picture of the fuzz corpus (read before any allocation fails).
std::function<void()> Decode(const char* file) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(ReadFile(kCorpus + file));
    return [bytes] {
        EXPECT_FALSE(bytes->empty());
        vexo::DecodedImage img;
        vexo::DecodePicture(bytes->data(), bytes->size(), &img);
    };
}

const Row kRows[] = {
    {"TraceAt",
     [] {
         vexo::core::SetTraceHook(&Hook, nullptr);
         vexo::core::TraceAt(__FILE__, __LINE__, "%s %d", "text", 1);
         vexo::core::SetTraceHook(nullptr, nullptr);
     }},
    {"NotifyEvent",
     [] {
         CModel model;
         const char record[4] = {1, 2, 3, 4};
         model.NotifyEvent(9, reinterpret_cast<intptr_t>(record), 4);
     }},
    {"FontCreate",
     [] {
         vexo::platform::LogFont d;
         d.height = -17;
         (void)vexo::platform::Font::Create(d);
     }},
    {"TextOnHeadlessWindow",
     [] {
         vexo::platform::CHeadlessWindow win(64, 32);
         vexo::platform::CDrawContext dc(&win);
         dc.TextOut(1, 1, "Go \xe5\x9b\xb4\xe6\xa3\x8b", -1);
         vexo::platform::Rect r{0, 0, 60, 30};
         dc.DrawText("a few words to break", -1, &r, vexo::platform::kDtWordBreak);
         (void)dc.GetTextExtent("measure", -1);
         (void)win.TakeFrames();
         (void)win.TakeChangedRects();
     }},
    {"DrawHTML",
     [] {
         vexo::platform::CHeadlessWindow win(96, 48);
         vexo::platform::CDrawContext dc(&win);
         vexo::platform::Rect r{0, 0, 90, 40};
         DrawHTML(&dc, "<b>bold</b> and <i>slanted</i><br>words that wrap", -1, &r, 0x10);
     }},
    {"ParseMaskBlocks",
     [] {
         (void)vexo::display::ParseMaskBlocks("BMP_MASK:2,1,2,3,4,5,6,7,8,");
         (void)vexo::display::ParseTileCommand("TILE:1,2,3,4,");
     }},
    {"Resources",
     [] {
         auto m = vexo::platform::GetModuleByName("oom-module");
         const char data[3] = {1, 2, 3};
         vexo::platform::RegisterResource(m, "name", "TYPE", data, 3);
         size_t size = 0;
         vexo::platform::FindResourceSize(m, "name", "TYPE", &size);
         vexo::platform::UnregisterResource(m, "name", "TYPE");
     }},
    {"StartTimer",
     [] {
         auto id = vexo::platform::StartTimer(1000, [] {});
         vexo::platform::CancelTimer(id);
     }},
    {"HostLoop",
     [] {
         vexo::platform::CHostLoop loop;
         int ran = 0;
         loop.Post([&ran] { ++ran; });
         auto id = loop.StartTimer(1000, [] {});
         loop.CancelTimer(id);
         loop.RunUntilIdle();
     }},
    {"ParseProxyAddress",
     [] {
         PROXY_ADDRESS_T a{};
         ParseProxyAddress("socks5://user:secret@proxy.example:1080", &a);
         ClearProxyAddress(&a);
     }},
    {"FormatGoPoint", [] { (void)vexo::game::FormatGoPoint(3, 3, 19); }},
    {"ArchiveRecords", ArchiveRecords()},
    {"AccountPieces", AccountPieces()},
    {"TlsFilters", TlsPair()},
    {"CSgfRecord",
     [] {
         vexo::game::CSgfRecord r(9);
         r.SetPlayers("alice", "bob");
         r.AddMove(2, 2, 2);
         r.AddPass(1);
         r.SetAreaResult(41, 40);
         r.SetHandicap(4);
         (void)r.ToString();
     }},
    {"HandicapPoints", [] { (void)vexo::game::HandicapPoints(19, 9); }},
    {"LobbyHandicaps", LobbyHandicaps()},
    {"DecodeBmp", Decode("fuzz_bmp/rle8.bmp")},
    {"DecodeGif", Decode("fuzz_gif/anim.gif")},
    {"DecodeJpeg", Decode("fuzz_jpeg/prog.jpg")},
    {"DecodePng", Decode("fuzz_png/alpha.png")},
    {"CVexoBitmapLoad",
     [] {
         CVexoBitmap b;
         b.LoadImageA(kGifPath.c_str(), 0xFFFFFFFF);
     }},
    {"CWeiQiModelGroups",
     [] {
         CWeiQiModel m(9);
         if (m.GetGameSize() != 9)
             return;  // out of memory: the board without size
         m.SetSide(2, 2, 2);
         m.SetSide(2, 3, 2);
         m.SetSide(5, 5, 1);
         m.CalDragons();
         gBlackArea.ClearDragon();
         gWhiteArea.ClearDragon();
         m.CalNULLDragons(&gBlackArea, &gWhiteArea);
     }},
    {"CLogicGo",
     [] {
         CLogicGo go(9);
         go.StartGame(9);
         go.Move(2, 2, 2);
         go.Move(3, 3, 1);
         go.UserPass(2);
     }},
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class NoAllocationEscape : public ::testing::TestWithParam<Row> {};

TEST_P(NoAllocationEscape, FailingEachAllocationInTurn) {
    EXPECT_EQ(FirstEscape(GetParam().call), "");
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Exported, NoAllocationEscape, ::testing::ValuesIn(kRows), RowName);

// A record that lost a move for lack of memory writes nothing rather than a wrong game.
TEST(AllocationFailure, SgfRecordThatLostAMoveWritesNothing) {
    vexo::game::CSgfRecord r(9);
    r.AddMove(2, 2, 2);
    for (int i = 0; i < 64 && r.IsComplete(); ++i) {
        FailAllocation(0);
        r.AddMove(1, 3, 3);  // fails when the move list has to grow
        FailAllocation(-1);
    }
    ASSERT_FALSE(r.IsComplete());
    EXPECT_EQ(r.ToString(), "");
    const std::string path = ::testing::TempDir() + "/lost_move.sgf";
    std::remove(path.c_str());
    EXPECT_FALSE(r.Save(path));
    EXPECT_TRUE(ReadFile(path).empty());
}

// An engine whose board could not be made refuses moves until the next init.
TEST(AllocationFailure, RulesEngineWithoutBoardRefusesMoves) {
    CLogicGo go;
    FailAllocation(0);
    go.StartGame(9);
    ASSERT_TRUE(AllocationFailed());
    FailAllocation(-1);
    EXPECT_EQ(go.GetModel(), nullptr);
    EXPECT_EQ(go.Move(2, 2, 2), 0);
    go.StartGame(9);
    ASSERT_NE(go.GetModel(), nullptr);
    EXPECT_EQ(go.Move(2, 2, 2), 1);
}

}  // namespace
