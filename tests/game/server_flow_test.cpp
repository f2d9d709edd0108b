// The game server and client end to end over loopback: registration, tables, joining,
// leaving, dropping out, list and information replies.
#include "game_net_util.h"

using namespace gametest;

namespace {

class GameFlow : public ::testing::Test {
  protected:
    TestServer ts;
    std::unique_ptr<Player> Make(const std::string& name) {
        return std::make_unique<Player>(ts.port, name);
    }
};

std::vector<unsigned> GameIds(const Ev& list) {
    std::vector<unsigned> ids;
    auto head = list.As<EVENT_LIST_GAMES_RSP_HDR_T>();
    for (unsigned i = 0; i < head.count; ++i) {
        GO_INSTANCE_STATE_T r;
        std::memcpy(&r, list.bytes.data() + 8 + 20 * i, sizeof r);
        ids.push_back(r.gameId);
    }
    return ids;
}

}  // namespace

TEST_F(GameFlow, RegistrationIdsCreateRepliesAndBroadcasts) {
    auto a = Make("alice");
    auto b = Make("bob");
    auto reply = a->CreateAndWait(19, GO_SIDE_BLACK);
    EXPECT_EQ(reply.type, 15u);
    EXPECT_EQ(reply.size, 19u);
    EXPECT_EQ(reply.side, 2u);
    EXPECT_EQ(reply.playerId, 1u);  // the first hello
    EXPECT_EQ(reply.gameId, 2u);    // the first table
    EXPECT_EQ(reply.zero, 0u);
    EXPECT_EQ(a->client->gameId.load(), 2u);
    EXPECT_EQ(a->client->playerId.load(), 1u);
    for (Player* p : {a.get(), b.get()}) {
        Ev u;
        p->ui.inbox.Until(kMsgGameUpdated, &u);
        EXPECT_EQ(u.As<EVENT_GAME_UPDATED_T>().gameId, 2u);
    }
    EXPECT_EQ(b->CreateAndWait(9, GO_SIDE_WHITE).gameId, 3u);

    // A player already waiting cannot create; side 0 makes no table and no message.
    a->Create(9, GO_SIDE_WHITE);
    auto c = Make("carol");
    c->Create(9, 0);
    auto before = c->Sync();
    EXPECT_EQ(Types(before), std::vector<unsigned>{});
    EXPECT_EQ(GameIds(c->lastList), (std::vector<unsigned>{2, 3}));
    auto aSeen = a->Sync();
    for (const Ev& e : aSeen)
        EXPECT_NE(e.type, 15u);
    EXPECT_EQ(c->CreateAndWait(9, GO_SIDE_WHITE).gameId, 5u);  // id 4 went to the side-0 try
}

TEST_F(GameFlow, AcceptedJoinStartsTheGameAndRemovesTheJoinersOwnTable) {
    auto a = Make("alice");
    auto b = Make("bob");
    unsigned t2 = a->CreateAndWait(19, GO_SIDE_BLACK).gameId;
    unsigned t3 = b->CreateAndWait(13, GO_SIDE_BLACK).gameId;
    a->Sync();
    b->Sync();
    b->Join(t2);
    Ev offerEv;
    a->ui.inbox.Until(kMsgJoinGame, &offerEv);
    auto offer = offerEv.As<EVENT_JOIN_GAME_T>();
    EXPECT_EQ(offer.type, 16u);
    EXPECT_EQ(offer.joinerSide, 1u);
    EXPECT_EQ(offer.ownerSide, 2u);
    EXPECT_STREQ(offer.name, "bob");
    EXPECT_EQ(offer.gameId, t2);
    EXPECT_EQ(offer.joinerId, 2u);
    EXPECT_EQ(offer.ownerId, 1u);
    a->Answer(offer, 1);

    auto aEvents = a->Sync();  // the answer has been handled
    auto bEvents = b->Sync();
    ASSERT_EQ(Types(bEvents), (std::vector<unsigned>{30, 34, 26, 26}));
    auto bs = bEvents[0].As<EVENT_START_GAME_T>();
    EXPECT_EQ(bs.playerId, 2u);
    EXPECT_EQ(bs.ownerId, 1u);
    EXPECT_EQ(bs.gameId, t2);
    EXPECT_EQ(bs.side, 1u);
    EXPECT_EQ(bs.size, 19u);
    auto turn = bEvents[1].As<EVENT_NEXT_TURN_T>();
    EXPECT_EQ(turn.zero, 0u);
    EXPECT_EQ(turn.side, 2u);
    EXPECT_EQ(bEvents[2].As<EVENT_GAME_UPDATED_T>().gameId, t3);  // b's own table removed
    EXPECT_EQ(bEvents[3].As<EVENT_GAME_UPDATED_T>().gameId, t2);
    EXPECT_EQ(GameIds(b->lastList), std::vector<unsigned>{t2});

    ASSERT_EQ(Types(aEvents), (std::vector<unsigned>{30, 34, 26, 26}));
    auto as = aEvents[0].As<EVENT_START_GAME_T>();
    EXPECT_EQ(as.playerId, 1u);
    EXPECT_EQ(as.ownerId, 1u);
    EXPECT_EQ(as.side, 2u);
    auto list = b->lastList;
    GO_INSTANCE_STATE_T g;
    std::memcpy(&g, list.bytes.data() + 8, sizeof g);
    EXPECT_EQ(g.blackId, 1u);
    EXPECT_EQ(g.whiteId, 2u);
    EXPECT_EQ(g.status, 0u);  // not filled in list replies

    // The table is full now: another join request gets no message.
    auto c = Make("carol");
    c->Join(t2);
    EXPECT_TRUE(c->Sync().empty());
    EXPECT_TRUE(a->Sync().empty());
}

TEST_F(GameFlow, DeclinedJoinSendsNothingAndCannotBeAnsweredTwice) {
    auto a = Make("alice");
    auto b = Make("bob");
    unsigned t = a->CreateAndWait(9, GO_SIDE_WHITE).gameId;
    b->Sync();
    b->Join(t);
    Ev offerEv;
    a->ui.inbox.Until(kMsgJoinGame, &offerEv);
    auto offer = offerEv.As<EVENT_JOIN_GAME_T>();
    EXPECT_EQ(offer.joinerSide, 2u);
    a->Answer(offer, 0);
    EXPECT_TRUE(a->Sync().empty());  // handled before b asks
    EXPECT_TRUE(b->Sync().empty());
    // The request was answered: a late accept of it is ignored.
    a->Answer(offer, 1);
    EXPECT_TRUE(a->Sync().empty());
    EXPECT_TRUE(b->Sync().empty());
    // Asked again, it can be accepted.
    b->Join(t);
    a->ui.inbox.Until(kMsgJoinGame, &offerEv);
    a->Answer(offerEv.As<EVENT_JOIN_GAME_T>(), 1);
    EXPECT_EQ(Types(a->Sync()), (std::vector<unsigned>{30, 34, 26}));
    EXPECT_EQ(Types(b->Sync()), (std::vector<unsigned>{30, 34, 26}));
}

TEST_F(GameFlow, AnOwnerWhoAskedElsewhereIsOfferedItsOwnSeatsSides) {
    // alice waits at her black table and asks to join bob's black table (where she would
    // play white); carol's request for alice's table still names alice as black.
    auto a = Make("alice");
    auto b = Make("bob");
    auto c = Make("carol");
    unsigned ta = a->CreateAndWait(9, GO_SIDE_BLACK).gameId;
    unsigned tb = b->CreateAndWait(9, GO_SIDE_BLACK).gameId;
    a->Join(tb);
    Ev offerEv;
    b->ui.inbox.Until(kMsgJoinGame, &offerEv);
    EXPECT_EQ(offerEv.As<EVENT_JOIN_GAME_T>().joinerSide, GO_SIDE_WHITE);
    a->Sync();
    c->Join(ta);
    a->ui.inbox.Until(kMsgJoinGame, &offerEv);
    auto offer = offerEv.As<EVENT_JOIN_GAME_T>();
    EXPECT_EQ(offer.ownerSide, GO_SIDE_BLACK);
    EXPECT_EQ(offer.joinerSide, GO_SIDE_WHITE);
    // Answered with the sides offered, the game starts.
    a->Answer(offer, 1);
    Ev start;
    c->ui.inbox.Until(kMsgStartGame, &start);
    EXPECT_EQ(start.As<EVENT_START_GAME_T>().side, GO_SIDE_WHITE);
    EXPECT_EQ(start.As<EVENT_START_GAME_T>().gameId, ta);
}

TEST_F(GameFlow, OwnerLeavesAndTheOpponentWaitsAgain) {
    auto a = Make("alice");
    auto b = Make("bob");
    unsigned t = StartGame(*a, *b, 9);
    a->Leave(t);
    auto aEvents = a->Sync();
    ASSERT_EQ(Types(aEvents), (std::vector<unsigned>{23, 26}));
    auto left = aEvents[0].As<EVENT_GAME_NOTICE_T>();
    EXPECT_EQ(left.gameId, t);
    EXPECT_EQ(left.playerId, 1u);
    auto bEvents = b->Sync();
    ASSERT_EQ(Types(bEvents), (std::vector<unsigned>{25, 26}));
    EXPECT_EQ(bEvents[0].As<EVENT_GAME_NOTICE_T>().playerId, 1u);
    // Waiting again with b seated: a (free again) may join, and a move is not expected.
    b->Move(t, GO_SIDE_WHITE, 4, 4);
    EXPECT_TRUE(b->Sync().empty());
    a->Join(t);
    Ev offer;
    b->ui.inbox.Until(kMsgJoinGame, &offer);
    EXPECT_EQ(offer.As<EVENT_JOIN_GAME_T>().joinerSide, 2u);
    // Leaving a table one does not sit at is ignored.
    auto c = Make("carol");
    c->Leave(t);
    EXPECT_TRUE(c->Sync().empty());
    // The last player leaves: the table goes.
    b->Leave(t);
    EXPECT_EQ(Types(b->Sync()), (std::vector<unsigned>{23, 26}));
    EXPECT_TRUE(GameIds(b->lastList).empty());
}

TEST_F(GameFlow, DroppedPlayerLeavesTheOpponentWaiting) {
    auto a = Make("alice");
    auto b = Make("bob");
    auto c = Make("carol");
    unsigned t = StartGame(*a, *b, 9);
    c->Sync();
    b->Drop();
    Ev down;
    auto aEvents = a->ui.inbox.Until(kMsgPlayerDisconnect, &down);
    EXPECT_TRUE(aEvents.empty());
    auto notice = down.As<EVENT_GAME_NOTICE_T>();
    EXPECT_EQ(notice.type, 24u);
    EXPECT_EQ(notice.gameId, t);
    EXPECT_EQ(notice.playerId, 2u);
    Ev upd;
    c->ui.inbox.Until(kMsgGameUpdated, &upd);
    EXPECT_EQ(upd.As<EVENT_GAME_UPDATED_T>().gameId, t);

    c->client->InfoGame(t);
    Ev info;
    c->ui.inbox.Until(kMsgInfoGameRsp, &info);
    auto ui = info.As<EVENT_INFO_GAME_UI_T>();
    ASSERT_NE(ui.game, nullptr);
    EXPECT_EQ(ui.game->status, 5u);
    EXPECT_EQ(ui.game->blackId, 1u);
    EXPECT_EQ(ui.game->whiteId, 0u);
    EXPECT_EQ(ui.white, nullptr);

    // The last player drops: the table disappears from the next list.
    a->Drop();
    c->ui.inbox.Until(kMsgGameUpdated, &upd);
    c->Sync();
    EXPECT_TRUE(GameIds(c->lastList).empty());
}

TEST_F(GameFlow, ListAndInfoRepliesIncludingNotFound) {
    auto a = Make("alice");
    auto b = Make("bob");
    a->CreateAndWait(19, GO_SIDE_BLACK);
    b->CreateAndWait(9, GO_SIDE_WHITE);
    auto c = Make("carol");
    c->CreateAndWait(13, GO_SIDE_BLACK);
    c->Sync();
    ASSERT_EQ(c->lastList.bytes.size(), 68u);
    EXPECT_EQ(GameIds(c->lastList), (std::vector<unsigned>{2, 3, 4}));
    EXPECT_EQ(c->client->GetNumInstances(), 3u);

    c->client->InfoGame(3);
    Ev info;
    c->ui.inbox.Until(kMsgInfoGameRsp, &info);
    ASSERT_EQ(info.bytes.size(), sizeof(EVENT_INFO_GAME_UI_T));
    auto ui = info.As<EVENT_INFO_GAME_UI_T>();
    EXPECT_EQ(ui.type, 21u);
    EXPECT_EQ(ui.gameId, 3u);
    EXPECT_EQ(ui.notFound, 0);
    ASSERT_NE(ui.game, nullptr);
    EXPECT_EQ(ui.game->status, 5u);
    EXPECT_EQ(ui.game->whiteId, 2u);
    EXPECT_EQ(ui.black, nullptr);
    ASSERT_NE(ui.white, nullptr);
    EXPECT_STREQ(ui.white->name, "bob");

    c->client->InfoGame(77);
    c->ui.inbox.Until(kMsgInfoGameRsp, &info);
    ui = info.As<EVENT_INFO_GAME_UI_T>();
    EXPECT_EQ(ui.notFound, 1);
    EXPECT_EQ(ui.gameId, 77u);
    EXPECT_EQ(ui.game, nullptr);
    EXPECT_EQ(ui.black, nullptr);
    EXPECT_EQ(ui.white, nullptr);

    // The raw reply: 328 bytes, flag 1, zeros from offset 12.
    RawPeer raw(ts.port);
    raw.SendRecord(kMsgInfoGame, EVENT_INFO_GAME_T{20, 77});
    Ev r;
    raw.inbox.Until(kMsgInfoGameRsp, &r);
    ASSERT_EQ(r.bytes.size(), 328u);
    EXPECT_EQ(r.bytes[8], 1);
    for (size_t i = 12; i < r.bytes.size(); ++i)
        ASSERT_EQ(r.bytes[i], 0) << i;

    // Empty list: {19, 0}.
    TestServer empty;
    RawPeer raw2(empty.port);
    raw2.Sync();
    EXPECT_EQ(raw2.lastList.bytes, (std::vector<uint8_t>{19, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(GamePacing, LibraryDefaultHandlesOneMessageEvery50ms) {
    TestServer ts(false);
    EXPECT_EQ(ts.server.GetHandleInterval(), 50u);
    RawPeer raw(ts.port);
    EVENT_NAME_T l{};
    l.type = kMsgListGames;
    // Measured from before the first request: the fifth reply cannot leave before four
    // pauses have passed, however late this thread hears of the first one.
    auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        raw.SendRecord(kMsgListGames, l);
    Ev e;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(raw.inbox.Next(e));
    EXPECT_GE(std::chrono::steady_clock::now() - first, 190ms);
}
