// Game tables and the client's local tables, without a network: seats, expected events,
// the order of a table's send requests, and the client's handling of list and
// information replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vexo/core/trace.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/weiqi_client.h"

using namespace vexo::game;

namespace {

// Hears a table's event-40 send requests (or a client's events) and keeps them.
struct Recorder : CEventDispatcher {
    Recorder() { InitListener(); }
    void InitListener() override {
        listener.callback = [](void* self, ModelEvent* e) {
            auto* r = static_cast<Recorder*>(self);
            std::vector<uint8_t> bytes;
            if (e->length > 0) {
                const auto* p = reinterpret_cast<const uint8_t*>(e->data);
                bytes.assign(p, p + e->length);
            }
            if (e->type == int(kEventSendRequest)) {
                GO_SEND_REQUEST_T req;
                std::memcpy(&req, bytes.data(), sizeof req);
                r->sends.push_back({req.playerId, req.type});
            }
            r->events.push_back({unsigned(e->type), bytes});
        };
        listener.context = this;
    }
    std::vector<std::pair<unsigned, unsigned>> sends;  // (player id, message type)
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> events;
};

CGoPlayer MakePlayer(unsigned side, unsigned id) {
    char name[kNameBytes];
    SetName(name, "p");
    return CGoPlayer(side, name, nullptr, id, 0);
}

// Delivers a received message to the client's dispatcher.
void Deliver(CWeiQiClient& c, unsigned type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> copy = payload;
    CMsg msg(type, unsigned(copy.size()), copy.data());
    c.HandleMsg(nullptr, &msg);
}

std::vector<uint8_t> ListReply(unsigned announced, const std::vector<unsigned>& ids) {
    std::vector<uint8_t> b(8 + 20 * ids.size());
    PutU32LE(b.data(), 19);
    PutU32LE(b.data() + 4, announced);
    for (size_t i = 0; i < ids.size(); ++i) {
        Encode(GO_INSTANCE_STATE_T{ids[i], 1, 0, 0, 0}, b.data() + 8 + 20 * i);
    }
    return b;
}

}  // namespace

TEST(GoInstance, SeatsFollowThePlayersSide) {
    CGoInstance t(9, 2);
    t.Init();
    CGoPlayer none = MakePlayer(0, 1), three = MakePlayer(3, 2), black = MakePlayer(2, 3),
              black2 = MakePlayer(2, 4), white = MakePlayer(1, 5);
    EXPECT_EQ(t.AddPlayer(&none), 0);
    EXPECT_EQ(t.AddPlayer(&three), 0);
    EXPECT_EQ(t.IsAllPlayerExit(), 1);
    EXPECT_EQ(t.AddPlayer(&white), 1);
    EXPECT_EQ(t.GetRemainPlayer(), &white);
    EXPECT_EQ(t.AddPlayer(&black), 1);
    EXPECT_EQ(t.AddPlayer(&black2), 0);
    EXPECT_EQ(t.IsFreeSeatAvaliable(), 0);
    EXPECT_EQ(t.GetRemainPlayer(), &black);
    EXPECT_EQ(t.GetPlayerId(2), 3u);
    EXPECT_EQ(t.GetPlayerId(1), 5u);
    EXPECT_EQ(t.GetPlayerId(0), 0u);
    EXPECT_EQ(t.GetDuiJia(2), &white);
    EXPECT_EQ(t.GetDuiJia(1), &black);
    EXPECT_EQ(t.GetDuiJia(0), &black);
    EXPECT_EQ(t.GetGameSize(), 9u);

    t.SetStatus(kGameWaiting);
    EXPECT_EQ(t.IsEventExpected(kMsgJoinGame), 1);
    EXPECT_EQ(t.IsEventExpected(kMsgMoveChess), 0);
    t.SetStatus(kGamePlaying);
    EXPECT_EQ(t.IsEventExpected(kMsgMoveChess), 1);
    EXPECT_EQ(t.IsEventExpected(kMsgJoinGame), 0);
}

TEST(GoInstance, RepeatedJoinRequestsAreCountedNotStored) {
    CGoInstance t(9, 2);
    for (int i = 0; i < 1000; ++i)
        t.AddPendingJoin(7, 1);
    t.AddPendingJoin(8, 1);
    EXPECT_EQ(t.GetNumPendingJoinPairs(), 2u);
    // Each request can still be answered once.
    EXPECT_FALSE(t.TakePendingJoin(7, 2));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(t.TakePendingJoin(7, 1)) << i;
    EXPECT_FALSE(t.TakePendingJoin(7, 1));
    EXPECT_TRUE(t.TakePendingJoin(8, 1));
    EXPECT_EQ(t.GetNumPendingJoinPairs(), 0u);
}

TEST(GoInstance, DoubleCaptureSendsTwo33ThenTheTurnThenTheMoveWhiteFirst) {
    // . X . X .      black plays the middle of the bottom edge and takes both white
    // X O . O X      stones: 33, 33, 34, 13, each to white (id 5) then black (id 3).
    CGoInstance t(5, 2);
    t.Init();
    Recorder rec;
    t.ConnectDispatcher(&rec);
    CGoPlayer black = MakePlayer(2, 3), white = MakePlayer(1, 5);
    t.AddPlayer(&black);
    t.AddPlayer(&white);
    struct M {
        unsigned side, x, y;
    };
    for (M m : {M{1, 1, 4}, M{1, 3, 4}, M{2, 0, 4}, M{2, 4, 4}, M{2, 1, 3}, M{2, 3, 3}}) {
        EVENT_MOVE_CHESS_T r{11, m.side, m.x, m.y, 0, 2, 0};
        t.HandleSocketUIMoveChess(&r);
    }
    rec.sends.clear();
    EVENT_MOVE_CHESS_T take{11, 2, 2, 4, 0, 2, 0};
    t.HandleSocketUIMoveChess(&take);
    const std::vector<std::pair<unsigned, unsigned>> want = {{5, 33}, {3, 33}, {5, 33}, {3, 33},
                                                             {5, 34}, {3, 34}, {5, 13}, {3, 13}};
    EXPECT_EQ(rec.sends, want);
    // A pass by the side not to move (black just moved) sends nothing; white's goes to
    // black after the turn change.
    rec.sends.clear();
    EVENT_PLAYER_PASS_T pass{0, 0, 2, 2};
    t.HandleSocketPlayerPass(&pass);
    EXPECT_TRUE(rec.sends.empty());
    pass.side = 1;
    t.HandleSocketPlayerPass(&pass);
    EXPECT_EQ(rec.sends, (std::vector<std::pair<unsigned, unsigned>>{{5, 34}, {3, 34}, {3, 31}}));
    // A seat that is free gets nothing.
    t.PlayerExit(nullptr);  // both players use "no connection": both seats are freed
    rec.sends.clear();
    EVENT_REQ_DIANMU_T count{0, 2, 0};
    t.HandleSocketReqDianMu(&count);
    EXPECT_TRUE(rec.sends.empty());
    t.DetachDispatcher(&rec);
    rec.DetachDispatcher(&t);
}

TEST(ClientTables, ListAndInformationRepliesKeepTheLocalTables) {
    CWeiQiClient c;
    EXPECT_STREQ(c.name, "NoName");
    EXPECT_EQ(c.side.load(), 2u);
    EXPECT_EQ(c.gameSize.load(), 19u);
    c.init();
    Recorder ui;
    ui.ConnectDispatcher(&c);

    Deliver(c, 19, ListReply(2, {2, 3}));
    EXPECT_EQ(c.GetNumInstances(), 2u);
    ASSERT_EQ(ui.events.size(), 1u);
    EXPECT_EQ(ui.events[0].first, 19u);
    EXPECT_EQ(ui.events[0].second.size(), 48u);
    // A count larger than the payload holds: only the records present are read.
    Deliver(c, 19, ListReply(1000, {4}));
    EXPECT_EQ(c.GetNumInstances(), 1u);
    ASSERT_NE(c.GetGoInstance(4), nullptr);
    EXPECT_EQ(ui.events.back().second.size(), 28u);
    Deliver(c, 19, ListReply(0, {}));
    EXPECT_EQ(c.GetNumInstances(), 0u);
    EXPECT_EQ(ui.events.back().second, (std::vector<uint8_t>{19, 0, 0, 0, 0, 0, 0, 0}));

    GO_INSTANCE_STATE_T g{7, 1, 0, 0, 5};
    c.UpdateInstance(&g);
    g.whiteId = 2;
    c.UpdateInstance(&g);
    EXPECT_EQ(c.GetNumInstances(), 1u);
    EXPECT_EQ(c.GetGoInstance(7)->whiteId, 2u);

    std::vector<uint8_t> notFound(328, 0);
    PutU32LE(notFound.data(), 21);
    PutU32LE(notFound.data() + 4, 7);
    notFound[8] = 1;
    Deliver(c, 21, notFound);
    EVENT_INFO_GAME_UI_T info;
    ASSERT_EQ(ui.events.back().second.size(), sizeof info);
    std::memcpy(&info, ui.events.back().second.data(), sizeof info);
    EXPECT_EQ(info.notFound, 1);
    EXPECT_EQ(info.game, nullptr);
    EXPECT_EQ(info.black, nullptr);
    EXPECT_EQ(info.white, nullptr);
    EXPECT_EQ(c.GetGoInstance(7), nullptr);  // forgotten afterwards

    // Short payloads raise nothing.
    size_t before = ui.events.size();
    for (unsigned type :
         {13u, 15u, 16u, 17u, 19u, 21u, 23u, 24u, 25u, 26u, 30u, 31u, 33u, 34u, 36u}) {
        Deliver(c, type, std::vector<uint8_t>(7, 0));
    }
    EXPECT_EQ(ui.events.size(), before);
    // The create reply is stored.
    std::vector<uint8_t> created(24);
    Encode(EVENT_CREATE_GAME_RSP_T{15, 13, 1, 4, 9, 0}, created.data());
    Deliver(c, 15, created);
    EXPECT_EQ(c.side.load(), 1u);
    EXPECT_EQ(c.gameSize.load(), 13u);
    EXPECT_EQ(c.playerId.load(), 4u);
    EXPECT_EQ(c.gameId.load(), 9u);
    ui.DetachDispatcher(&c);
    c.DetachDispatcher(&ui);
}

// The game's diagnostic lines go through the library's trace, tagged with the module name.
TEST(GoInstance, DefaultConstructionIsTraced) {
    std::vector<std::string> lines;
    vexo::core::SetTraceHook(
        [](const char* line, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(line);
        },
        &lines);
    { CGoInstance unused; }
    vexo::core::SetTraceHook(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail = "): Error! Unexpected constructed function invoked\n";
    EXPECT_EQ(lines[0].rfind("game/weiqiserver(", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}
