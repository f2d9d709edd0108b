// Three game servers of one process sharing an in-memory cluster directory, over loopback:
// one lobby and one who list for the players who speak the cluster extension (and each
// node's own for those who do not), a join and a watch through a redirect and its ticket,
// a game played across and rated once, names and ids unique across the nodes, and the
// tables of a node that went taken over by another, where their players reclaim their
// seats and play on.
#include <atomic>
#include <map>
#include <mutex>

#include "game_net_util.h"
#include "memory_journal.h"
#include "vexo/game/cluster_memory.h"
#include "vexo/game/player_names.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;
using vexo::testing::WaitUntil;

namespace {

constexpr uint32_t kFeatures = kExtAll | kExtAccounts | kExtCluster;

// Accounts every node shares (as one database would keep them): any password is right,
// and the rated games are counted.
class SharedBook : public AccountBook {
  public:
    explicit SharedBook(std::vector<std::string> names) : names_(std::move(names)) {}
    bool IsAccount(const std::string& folded) override {
        for (const std::string& n : names_) {
            if (FoldName(n) == folded)
                return true;
        }
        return false;
    }
    bool Ask(AccountJob&& job, ACCOUNT_ANSWER answer, void* context) override {
        AccountAnswer a;
        a.ticket = job.ticket;
        a.type = job.type;
        a.found = true;
        a.entry.name = job.name;
        answer(context, std::move(a));
        return true;
    }
    bool RateGame(const std::string& black, const std::string& white, double, unsigned,
                  ACCOUNT_ANSWER, void*) override {
        std::lock_guard<std::mutex> g(mu_);
        rated_.push_back(black + " v " + white);
        return true;
    }
    void Forget(void*) override {}
    std::vector<std::string> Rated() {
        std::lock_guard<std::mutex> g(mu_);
        return rated_;
    }

  private:
    const std::vector<std::string> names_;
    std::mutex mu_;  // every node's handling thread rates, the test looks
    std::vector<std::string> rated_;
};

// One node: a server on a free port with its view of the cluster.
struct Node {
    Node(MemoryCluster& cluster, const std::string& name, SharedBook& book,
         TableJournal* journal = nullptr)
        : directory(cluster, name, "127.0.0.1", 0), ts(true, [&](CWeiQiServer& s) {
              s.SetAccountBook(&book);
              s.SetClusterDirectory(&directory);
              s.SetJournal(journal);
          }) {
        cluster.Advertise(name, "127.0.0.1", uint32_t(ts.port), 0);
    }
    MemoryClusterDirectory directory;  // declared first: outlives the server
    TestServer ts;
};

// A raw peer that says hello and asks for the extensions, and logs in when its name is
// an account's.
class ClusterPeer : public RawPeer {
  public:
    ClusterPeer(int port, const std::string& name, uint32_t features = kFeatures,
                bool account = false)
        : RawPeer(port) {
        Hello(name.c_str());
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
        Ev w;
        if (inbox.Next(w) && w.type == kMsgExtWelcome)
            welcome = w.As<EXT_WELCOME_T>();
        else
            refused = w;
        if (account)
            Login();
    }
    void Login() {
        SecretBytes pw("secret-pw", 9);
        SecretBytes wire = EncodePasswordRequest(kMsgLogin, welcome.playerId, pw, nullptr);
        Send(kMsgLogin, wire.data(), unsigned(wire.size()));
        Ev e;
        inbox.Until(kMsgAccountRsp, &e);
        EXPECT_EQ(e.As<EXT_ACCOUNT_RSP_T>().status, kAccountOk);
    }
    std::vector<EXT_LOBBY_ENTRY_T> Lobby(uint32_t* total = nullptr) {
        SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
        Ev e;
        inbox.Until(kMsgListExtRsp, &e);
        uint32_t all = 0;
        std::vector<EXT_LOBBY_ENTRY_T> out;
        EXPECT_TRUE(DecodeLobby(e.bytes.data(), e.bytes.size(), all, out));
        if (total != nullptr)
            *total = all;
        return out;
    }
    std::vector<std::string> Who() {
        SendRecord(kMsgWho, EXT_GAME_REQ_T{kMsgWho, 0});
        Ev e;
        inbox.Until(kMsgWhoRsp, &e);
        uint32_t all = 0;
        std::vector<EXT_WHO_ENTRY_T> entries;
        EXPECT_TRUE(DecodeWho(e.bytes.data(), e.bytes.size(), all, entries));
        std::vector<std::string> names;
        for (const EXT_WHO_ENTRY_T& w : entries)
            names.emplace_back(w.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    unsigned Create() {
        SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev r;
        inbox.Until(kMsgCreateGameRsp, &r);
        return r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    }
    void Join(unsigned gameId, const char* name) {
        EVENT_JOIN_GAME_T j{};
        j.type = kMsgJoinGame;
        j.joinerSide = GO_SIDE_WHITE;
        SetName(j.name, name);
        j.gameId = gameId;
        SendRecord(kMsgJoinGame, j);
    }
    EXT_TICKET_RSP_T Redeem(const uint8_t* ticket) {
        EXT_TICKET_T t{kMsgTicket, 0, {}};
        std::memcpy(t.ticket, ticket, kTicketBytes);
        SendRecord(kMsgTicket, t);
        Ev e;
        inbox.Until(kMsgTicketRsp, &e);
        return e.As<EXT_TICKET_RSP_T>();
    }
    EXT_WELCOME_T welcome{};
    Ev refused;
};

bool Has(const std::vector<Ev>& evs, unsigned type) {
    return std::any_of(evs.begin(), evs.end(), [&](const Ev& e) { return e.type == type; });
}

class ServerCluster : public ::testing::Test {
  protected:
    MemoryCluster cluster;
    SharedBook book{{"alice", "bob"}};
    Node a{cluster, "a", book}, b{cluster, "b", book}, c{cluster, "c", book};
};

// True when the server at `port` lists no table (asked on its handling thread, over the
// base protocol's list).
bool NoTablesAt(int port) {
    RawPeer look(port);
    look.Sync();
    return look.lastList.bytes.size() == EVENT_LIST_GAMES_RSP_HDR_T::kWireSize;
}

}  // namespace

TEST_F(ServerCluster, ClusterSpeakersSeeEveryNodesTablesAndPlayersOthersTheirOwnNodes) {
    ClusterPeer alice(a.ts.port, "alice", kFeatures, true);
    ClusterPeer carol(b.ts.port, "carol");
    ClusterPeer dave(c.ts.port, "dave", kExtAll | kExtAccounts);  // no cluster bit
    EXPECT_EQ(carol.welcome.features & kExtCluster, kExtCluster);
    EXPECT_EQ(dave.welcome.features & kExtCluster, 0u);
    const unsigned onA = alice.Create();
    const unsigned onC = dave.Create();
    EXPECT_NE(onA, onC);  // ids are the cluster's
    EXPECT_TRUE(WaitUntil([&] { return carol.Lobby().size() == 2; }));
    uint32_t total = 0;
    const std::vector<EXT_LOBBY_ENTRY_T> seen = carol.Lobby(&total);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(seen[0].gameId, std::min(onA, onC));  // one list in id order
    EXPECT_EQ(seen[1].gameId, std::max(onA, onC));
    EXPECT_EQ(std::string(seen[onA < onC ? 0 : 1].blackName), "alice");
    EXPECT_EQ(carol.Who(), (std::vector<std::string>{"alice", "carol", "dave"}));
    // Dave, who does not speak the cluster, sees node c alone.
    const std::vector<EXT_LOBBY_ENTRY_T> own = dave.Lobby(&total);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].gameId, onC);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(dave.Who(), (std::vector<std::string>{"dave"}));
    // A table that goes leaves every lobby.
    alice.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{kMsgExitGame, onA, 0});
    EXPECT_TRUE(WaitUntil([&] { return carol.Lobby().size() == 1; }));
}

TEST_F(ServerCluster, AJoinThroughARedirectPlaysOnTheOwnersNodeAndIsRatedOnce) {
    ClusterPeer alice(a.ts.port, "alice", kFeatures, true);
    ClusterPeer bob(b.ts.port, "bob", kFeatures, true);
    const unsigned game = alice.Create();
    ASSERT_TRUE(WaitUntil([&] { return bob.Lobby().size() == 1; }));
    bob.Join(game, "bob");
    Ev e;
    bob.inbox.Until(kMsgRedirect, &e);
    const EXT_REDIRECT_T r = e.As<EXT_REDIRECT_T>();
    EXPECT_EQ(r.what, kRedirectJoin);
    EXPECT_EQ(r.gameId, game);
    EXPECT_EQ(r.port, uint32_t(a.ts.port));
    EXPECT_EQ(r.side, GO_SIDE_WHITE);
    EXPECT_EQ(std::string(r.host), "127.0.0.1");

    // On node a, bob's account is taken on the ticket, without a password.
    ClusterPeer moved(int(r.port), "bob");
    ASSERT_EQ(moved.welcome.type, kMsgExtWelcome);
    const EXT_TICKET_RSP_T answer = moved.Redeem(r.ticket);
    EXPECT_EQ(answer.status, kTicketOk);
    EXPECT_EQ(answer.gameId, game);
    EXPECT_EQ(answer.what, kRedirectJoin);
    bob.Close();
    moved.Join(game, "bob");
    alice.inbox.Until(kMsgJoinGame, &e);
    const EVENT_JOIN_GAME_T offer = e.As<EVENT_JOIN_GAME_T>();
    EVENT_JOIN_GAME_RSP_T yes{};
    yes.joinerSide = offer.joinerSide;
    yes.ownerSide = offer.ownerSide;
    yes.gameId = offer.gameId;
    yes.joinerId = offer.joinerId;
    yes.ownerId = offer.ownerId;
    yes.answer = 1;
    alice.SendRecord(kMsgJoinGameRsp, yes);
    moved.inbox.Until(kMsgGameUpdated);
    //   0 1
    // 0 X .      one move, then white resigns
    alice.SendRecord(kMsgMoveChess,
                     EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 0, 0, 0, game, 0});
    alice.Sync();
    moved.Sync();
    moved.SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, game});
    moved.inbox.Until(kMsgGameResult, &e);
    EXPECT_EQ(e.As<EXT_RESULT_T>().winner, GO_SIDE_BLACK);
    ASSERT_TRUE(WaitUntil([&] { return book.Rated().size() == 1; }));
    std::this_thread::sleep_for(300ms);  // every node's ticks came and went
    EXPECT_EQ(book.Rated(), (std::vector<std::string>{"alice v bob"}));
}

TEST_F(ServerCluster, ATicketServesOnceForItsNameAtItsNode) {
    ClusterPeer alice(a.ts.port, "alice", kFeatures, true);
    ClusterPeer erin(b.ts.port, "erin");
    const unsigned game = alice.Create();
    ASSERT_TRUE(WaitUntil([&] { return erin.Lobby().size() == 1; }));
    struct Case {
        const char* what;
        int node;           // 0: the table's node, 1: another one
        const char* hello;  // the name said on the new connection
        bool again;         // the ticket was taken before
        uint32_t status;
    } cases[] = {
        {"the right name at the right node", 0, "erin", false, kTicketOk},
        {"taken a second time", 0, "erin2", true, kTicketUnknown},
        {"another name", 0, "mallory", false, kTicketWrongName},
        {"at a node it was not made for", 1, "erin3", false, kTicketUnknown},
    };
    EXT_REDIRECT_T used{};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXT_REDIRECT_T r = used;
        if (!k.again) {
            erin.SendRecord(kMsgObserve, EXT_GAME_REQ_T{kMsgObserve, game});
            Ev e;
            erin.inbox.Until(kMsgRedirect, &e);
            r = e.As<EXT_REDIRECT_T>();
            EXPECT_EQ(r.what, kRedirectObserve);
        }
        const int port = k.node == 0 ? int(r.port) : c.ts.port;
        // The name a ticket may bring is free on its node for as long as it is valid.
        ClusterPeer there(port, k.hello);
        EXPECT_EQ(there.Redeem(r.ticket).status, k.status);
        used = r;
    }
}

TEST_F(ServerCluster, ANameOnlineOnOneNodeIsRefusedOnAnotherUntilItGoes) {
    auto frank = std::make_unique<ClusterPeer>(a.ts.port, "frank");
    ASSERT_EQ(frank->welcome.type, kMsgExtWelcome);
    for (const char* lookalike : {"frank", "FRANK"}) {
        ClusterPeer other(b.ts.port, lookalike);
        EXPECT_EQ(other.refused.type, kMsgExtRefused) << lookalike;
        EXPECT_EQ(other.refused.As<EXT_REFUSED_T>().reason, kWhyNameTaken);
    }
    frank.reset();
    unsigned tries = 0;
    EXPECT_TRUE(WaitUntil([&] {
        // A refused hello may still hold its connection's name: a fresh node each try.
        ClusterPeer again(++tries % 2 == 0 ? c.ts.port : b.ts.port, "Frank");
        return again.welcome.type == kMsgExtWelcome;
    }));
}

TEST_F(ServerCluster, ABaseClientNeverHearsOfAnotherNodesTable) {
    ClusterPeer alice(a.ts.port, "alice", kFeatures, true);
    const unsigned game = alice.Create();
    RawPeer base(b.ts.port);
    base.Hello("gina");
    unsigned looks = 0;
    ASSERT_TRUE(WaitUntil([&] {
        ClusterPeer look(c.ts.port, "look" + std::to_string(++looks));
        return look.Lobby().size() == 1;
    }));
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, "gina");
    j.gameId = game;
    base.SendRecord(kMsgJoinGame, j);
    const std::vector<Ev> heard = base.Sync();
    EXPECT_FALSE(Has(heard, kMsgRedirect));
    EXPECT_EQ(base.lastList.bytes.size(), EVENT_LIST_GAMES_RSP_HDR_T::kWireSize);  // no table
}

namespace {

// A reclaim with `token` on a fresh connection to `port`: the first answer.
Ev ReclaimAt(int port, const uint8_t* token, std::unique_ptr<RawPeer>& peer) {
    peer = std::make_unique<RawPeer>(port);
    EXT_RECLAIM_T r{kMsgReclaim, {}};
    std::memcpy(r.token, token, kSeatTokenBytes);
    peer->SendRecord(kMsgReclaim, r);
    Ev e;
    peer->inbox.Next(e);
    return e;
}

void Play(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
    p.Sync();
}

}  // namespace

TEST(ServerClusterFailover, ATableOfANodeThatWentGoesOnWhereItWasTakenOver) {
    MemoryCluster cluster;
    SharedBook book{{}};
    MemoryJournal journal;  // the store every node shares
    Node a{cluster, "a", book, &journal}, b{cluster, "b", book, &journal};
    Node c{cluster, "c", book, &journal};
    ClusterPeer ann(a.ts.port, "ann"), ben(a.ts.port, "ben");
    const unsigned game = ann.Create();
    JoinAndAccept(ann, ben, game, "ben");
    //   0 1 2
    // 0 . . .
    // 1 . X O     two moves before node a goes
    Play(ann, game, GO_SIDE_BLACK, 1, 1);
    Play(ben, game, GO_SIDE_WHITE, 2, 1);
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<ClusterTable> seen = c.directory.OtherTables();
        return seen.size() == 1 && seen[0].seatHash[1][0] != 0;  // both seats published
    }));

    cluster.Lapse("a");
    std::unique_ptr<RawPeer> back;
    // Nobody has the table yet: ask again.
    Ev e = ReclaimAt(b.ts.port, ann.welcome.token, back);
    ASSERT_EQ(e.type, kMsgExtRefused);
    EXPECT_EQ(e.As<EXT_REFUSED_T>().reason, kWhyTableMoving);

    ASSERT_EQ(cluster.TakeOver("a", "b", journal), 1u);
    // Node c sends the player to node b once b shows the table.
    EXPECT_TRUE(WaitUntil([&] {
        e = ReclaimAt(c.ts.port, ann.welcome.token, back);
        return e.type == kMsgRedirect;
    }));
    const EXT_REDIRECT_T r = e.As<EXT_REDIRECT_T>();
    EXPECT_EQ(r.what, kRedirectReclaim);
    EXPECT_EQ(r.gameId, game);
    EXPECT_EQ(r.port, uint32_t(b.ts.port));

    // On node b both seats are reclaimed and the game goes on from its two moves.
    e = ReclaimAt(int(r.port), ann.welcome.token, back);
    ASSERT_EQ(e.type, kMsgExtWelcome);
    EXPECT_EQ(e.As<EXT_WELCOME_T>().playerId, ann.welcome.playerId);
    Ev snap;
    back->inbox.Until(kMsgSnapshot, &snap);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    EXPECT_EQ(s.moves.size(), 2u);
    std::unique_ptr<RawPeer> benBack;
    ASSERT_EQ(ReclaimAt(int(r.port), ben.welcome.token, benBack).type, kMsgExtWelcome);
    back->Sync();
    back->SendRecord(kMsgMoveChess,
                     EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 3, 3, 0, game, 0});
    EXPECT_EQ(Types(back->Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
    benBack->Sync();
    // The old node keeps nothing of it.
    EXPECT_TRUE(WaitUntil([&] { return NoTablesAt(a.ts.port); }));
}
