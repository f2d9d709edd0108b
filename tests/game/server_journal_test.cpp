// The game server with a table journal (kept in memory here): nothing is announced that
// the journal could not take, a table is set back to its records when a write fails, the
// games pause and go on, the records set the tables up again, and a client of the base
// protocol receives the same bytes with the journal as without it.
#include "game_net_util.h"
#include "memory_journal.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/table_journal.h"

using namespace gametest;

namespace {

class ExtPeer : public RawPeer {
  public:
    ExtPeer(int port, const char* name, uint32_t features = kExtAll | kExtDurable) : RawPeer(port) {
        Hello(name);
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
        Ev w;
        inbox.Until(kMsgExtWelcome, &w);
        welcome = w.As<EXT_WELCOME_T>();
    }
    EXT_WELCOME_T welcome{};
};

unsigned Open(RawPeer& owner, RawPeer& joiner) {
    owner.SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
    Ev r;
    owner.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned id = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    JoinAndAccept(owner, joiner, id, "joiner");
    return id;
}

void Play(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
    p.Sync();
}

bool Has(const std::vector<Ev>& evs, unsigned type, uint32_t what = 0) {
    for (const Ev& e : evs) {
        if (e.type == type && (what == 0 || e.As<EXT_SERVER_NOTICE_T>().what == what))
            return true;
    }
    return false;
}

}  // namespace

TEST(ServerJournal, AResignationTheJournalCannotTakeIsNeverAnnouncedAndTheGameGoesOn) {
    MemoryJournal journal;
    TestServer ts(true, [&](CWeiQiServer& s) { s.SetJournal(&journal); });
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob");
    const unsigned t = Open(a, b);
    //   0 1 2
    // 0 X O .      two moves on the board
    Play(a, t, GO_SIDE_BLACK, 0, 0);
    Play(b, t, GO_SIDE_WHITE, 1, 0);
    journal.FailNext();
    b.SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, t});
    const std::vector<Ev> toBob = b.Sync();
    EXPECT_FALSE(Has(toBob, kMsgGameResult));
    bool refused = false;
    for (const Ev& e : toBob)
        refused = refused ||
                  (e.type == kMsgExtRefused && e.As<EXT_REFUSED_T>().reason == kWhyStoreFailed);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(Has(toBob, kMsgServerNotice, kNoticeStorePaused));
    const std::vector<Ev> toAlice = a.Sync();
    EXPECT_FALSE(Has(toAlice, kMsgGameResult));
    EXPECT_TRUE(Has(toAlice, kMsgServerNotice, kNoticeStorePaused));
    // While it cannot write: a move is refused, no game can start.
    a.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 2, 0, 0, t, 0});
    EXPECT_FALSE(Has(a.Sync(), kMsgMoveChessMade));
    // Mended: the games go on from where they stood (the table set back to its records).
    journal.Mend();
    Ev back;
    a.inbox.Until(kMsgServerNotice, &back, std::chrono::milliseconds(3000));
    EXPECT_EQ(back.As<EXT_SERVER_NOTICE_T>().what, uint32_t(kNoticeStoreBack));
    a.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 2, 0, 0, t, 0});
    EXPECT_TRUE(Has(a.Sync(), kMsgMoveChessMade));
    EXPECT_TRUE(Has(b.Sync(), kMsgMoveChessMade));

    // The records set the table up again, moves and seats, in another server.
    CWeiQiServer again;
    again.init();
    EXPECT_EQ(again.RestoreTables(journal.Records()), 1u);
    CGoInstance* restored = again.GetGoInstance(int(t));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetMoveCount(), 3u);
    EXPECT_EQ(restored->GetPhase(), uint32_t(kPhasePlay));
    EXPECT_EQ(restored->GetSideToMove(), unsigned(GO_SIDE_WHITE));
    EXPECT_EQ(restored->GetBlackPlayerId(), a.welcome.playerId);
    EXPECT_EQ(restored->GetWhitePlayerId(), b.welcome.playerId);

    b.SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, t});
    // The result waits for its record: it may come after a round trip's reply.
    Ev result;
    a.inbox.Until(kMsgGameResult, &result, std::chrono::milliseconds(3000));
    EXPECT_EQ(result.type, unsigned(kMsgGameResult));
}

// The same base-protocol game, with a capture and passes, is the same bytes to its
// players with the journal as without.
TEST(ServerJournal, ABaseProtocolClientSeesTheSameBytesWithTheJournal) {
    auto run = [](TableJournal* journal) {
        TestServer ts(true, [&](CWeiQiServer& s) { s.SetJournal(journal); });
        RawPeer a(ts.port), b(ts.port);
        a.Hello("alice");
        b.Hello("bob");
        const unsigned t = Open(a, b);
        std::vector<Ev> all;
        auto take = [&all](RawPeer& p) {
            for (Ev& e : p.Sync())
                all.push_back(std::move(e));
        };
        //   0 1 2        white's stone at 1,0 is taken by black's 2,0
        // 0 X O X
        // 1 . X .
        const struct {
            RawPeer* who;
            unsigned side, x, y;
        } moves[] = {{&a, GO_SIDE_BLACK, 1, 1},
                     {&b, GO_SIDE_WHITE, 1, 0},
                     {&a, GO_SIDE_BLACK, 0, 0},
                     {&b, GO_SIDE_WHITE, 5, 5},
                     {&a, GO_SIDE_BLACK, 2, 0}};
        for (const auto& m : moves) {
            m.who->SendRecord(kMsgMoveChess,
                              EVENT_MOVE_CHESS_T{kMsgMoveChess, m.side, m.x, m.y, 0, t, 0});
            take(a);
            take(b);
        }
        b.SendRecord(kMsgPlayerPass, EVENT_PLAYER_PASS_T{0, 0, GO_SIDE_WHITE, t});
        take(b);
        take(a);
        a.SendRecord(kMsgPlayerPass, EVENT_PLAYER_PASS_T{0, 0, GO_SIDE_BLACK, t});
        take(a);
        take(b);
        return all;
    };
    MemoryJournal journal;
    const std::vector<Ev> plain = run(nullptr), journaled = run(&journal);
    ASSERT_EQ(plain.size(), journaled.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].type, journaled[i].type) << i;
        EXPECT_EQ(plain[i].bytes, journaled[i].bytes) << i;
    }
    EXPECT_FALSE(journal.Records().empty());
}
