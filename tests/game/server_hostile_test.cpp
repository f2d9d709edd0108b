// Hostile input to the game server: short and malformed payloads, values out of range,
// forged join answers, garbage bytes and a peer that vanishes mid-frame. The server refuses
// each, keeps running, and a game in progress goes on unharmed.
#include <random>

#include "game_net_util.h"
#include "vexo/game/player_names.h"

using namespace gametest;

namespace {

// Two players in a game on 9 lines, black to move; the fixture checks after each test that
// the game still works.
class Hostile : public ::testing::Test {
  protected:
    void SetUp() override {
        black = std::make_unique<Player>(ts.port, "alice");
        white = std::make_unique<Player>(ts.port, "bob");
        game = StartGame(*black, *white, 9);
    }
    void TearDown() override {
        // The game in progress is unharmed.
        black->Move(game, GO_SIDE_BLACK, nextX_, 4);
        EXPECT_EQ(Types(black->Sync()), (std::vector<unsigned>{34, 13}));
        EXPECT_EQ(Types(white->Sync()), (std::vector<unsigned>{34, 13}));
    }
    // A raw registered peer, and its player id (learned from a table it creates and leaves).
    std::unique_ptr<RawPeer> Intruder(const char* name = "mallory") {
        auto p = std::make_unique<RawPeer>(ts.port);
        p->Hello(name);
        p->Sync();
        return p;
    }
    void ExpectQuiet() {
        EXPECT_TRUE(black->Sync().empty());
        EXPECT_TRUE(white->Sync().empty());
    }

    TestServer ts;
    std::unique_ptr<Player> black, white;
    unsigned game = 0;
    unsigned nextX_ = 0;
};

}  // namespace

TEST_F(Hostile, ShortPayloadsOfEveryTypeAreDropped) {
    auto m = Intruder();
    const struct {
        unsigned type, size;
    } records[] = {{11, 28}, {14, 140}, {16, 152}, {17, 288}, {18, 132},
                   {20, 8},  {22, 12},  {31, 16},  {37, 12},  {38, 132}};
    std::vector<uint8_t> junk(400, 0);
    PutU32LE(junk.data() + 4, 9);  // a plausible size / game id everywhere
    PutU32LE(junk.data() + 8, 2);
    PutU32LE(junk.data() + 20, game);
    for (auto r : records) {
        m->Send(r.type, junk.data(), r.size - 1);
        m->Send(r.type, junk.data(), 0);
    }
    EXPECT_TRUE(m->Sync().empty());
    // Nothing was created or registered by those.
    EXPECT_EQ(m->lastList.As<EVENT_LIST_GAMES_RSP_HDR_T>().count, 1u);
    // Types no handler takes are dropped too.
    m->Send(0, junk.data(), 10);
    m->Send(13, junk.data(), 28);
    m->Send(0xFFFFFFFFu, junk.data(), 300);
    EXPECT_TRUE(m->Sync().empty());
    ExpectQuiet();
}

TEST_F(Hostile, OutOfRangeCoordinatesAndSidesAreRefused) {
    const struct {
        unsigned side, x, y;
    } moves[] = {{2, 9, 0}, {2, 0, 9}, {2, 0xFFFFFFFFu, 0}, {2, 3, 0x80000000u},
                 {0, 1, 1}, {3, 1, 1}, {0xFFFFFFFFu, 1, 1}};
    for (auto mv : moves)
        black->Move(game, mv.side, mv.x, mv.y);
    // Passes with sides nobody sits on.
    black->Pass(game, 0);
    black->Pass(game, 7);
    // A move for a table that does not exist.
    black->Move(999, GO_SIDE_BLACK, 1, 1);
    ExpectQuiet();
}

TEST_F(Hostile, BoardSizesOutsideOneToTwentySevenMakeNoTable) {
    auto m = Intruder();
    for (unsigned size : {0u, 28u, 29u, 1000u, 0xFFFFFFFFu}) {
        EVENT_CREATE_GAME_T c{};
        c.type = kMsgCreateGame;
        c.size = size;
        c.side = GO_SIDE_BLACK;
        m->SendRecord(kMsgCreateGame, c);
    }
    EXPECT_TRUE(m->Sync().empty());
    EXPECT_EQ(m->lastList.As<EVENT_LIST_GAMES_RSP_HDR_T>().count, 1u);
    ExpectQuiet();
    // The edges of the range are fine: 1 and 27.
    for (unsigned size : {1u, 27u}) {
        auto p = Intruder("edge");
        EVENT_CREATE_GAME_T c{};
        c.type = kMsgCreateGame;
        c.size = size;
        c.side = GO_SIDE_WHITE;
        p->SendRecord(kMsgCreateGame, c);
        Ev reply;
        p->inbox.Until(kMsgCreateGameRsp, &reply);
        EXPECT_EQ(reply.As<EVENT_CREATE_GAME_RSP_T>().size, size);
        p->Close();
        for (Player* q : {black.get(), white.get()}) {
            q->ui.inbox.Until(kMsgGameUpdated);  // created
            q->ui.inbox.Until(kMsgGameUpdated);  // removed with its owner
            EXPECT_TRUE(q->Sync().empty());
        }
    }
}

TEST(HostileJoin, ForgedJoinAnswersAreIgnored) {
    TestServer ts;
    Player owner(ts.port, "owner");    // id 1
    Player joiner(ts.port, "joiner");  // id 2
    Player third(ts.port, "third");    // id 3
    unsigned t = owner.CreateAndWait(9, GO_SIDE_BLACK).gameId;
    unsigned t3 = third.CreateAndWait(9, GO_SIDE_BLACK).gameId;
    owner.Sync();
    joiner.Sync();
    third.Sync();

    EVENT_JOIN_GAME_RSP_T a{};
    a.joinerSide = GO_SIDE_WHITE;
    a.ownerSide = GO_SIDE_BLACK;
    a.gameId = t;
    a.joinerId = 2;
    a.ownerId = 1;
    a.answer = 1;
    // The sender syncs first, so its message has been handled before the others look.
    auto quiet = [&](Player* sender = nullptr) {
        if (sender != nullptr) {
            EXPECT_TRUE(sender->Sync().empty());
        }
        EXPECT_TRUE(owner.Sync().empty());
        EXPECT_TRUE(joiner.Sync().empty());
        EXPECT_TRUE(third.Sync().empty());
    };
    // Nobody asked yet: the owner cannot pull a registered player into its game.
    owner.client->JoinGameRsp(&a);
    quiet();

    joiner.Join(t);
    Ev offer;
    owner.ui.inbox.Until(kMsgJoinGame, &offer);
    auto real = offer.As<EVENT_JOIN_GAME_T>();
    ASSERT_EQ(real.joinerId, 2u);

    struct Forgery {
        const char* what;
        Player* sender;
        EVENT_JOIN_GAME_RSP_T answer;
    };
    auto with = [&](auto edit) {
        EVENT_JOIN_GAME_RSP_T f = a;
        edit(f);
        return f;
    };
    const Forgery forgeries[] = {
        {"sent by a player not at the table", &third, a},
        {"sent by the joiner", &joiner, a},
        {"naming a third player as owner", &owner, with([](auto& f) { f.ownerId = 3; })},
        {"a joiner who did not ask", &owner, with([](auto& f) { f.joinerId = 3; })},
        {"offering the owner's own seat", &owner,
         with([](auto& f) { f.joinerSide = GO_SIDE_BLACK; })},
        {"offering side 0", &owner, with([](auto& f) { f.joinerSide = 0; })},
        {"naming the wrong owner side", &owner, with([](auto& f) { f.ownerSide = GO_SIDE_WHITE; })},
        {"for another table", &owner, with([&](auto& f) { f.gameId = t3; })},
        {"for the other owner's table, by that owner", &third, with([&](auto& f) {
             f.gameId = t3;
             f.ownerId = 3;
         })},
    };
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        f.sender->client->JoinGameRsp(&f.answer);
        quiet(f.sender);
    }
    // A table that does not exist: ignored too.
    EVENT_JOIN_GAME_RSP_T none = with([](auto& f) { f.gameId = 4242; });
    owner.client->JoinGameRsp(&none);
    quiet();

    // The genuine answer still works after all that.
    owner.Answer(real, 1);
    owner.Sync();
    auto j = joiner.Sync();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j[0].type, kMsgStartGame);
    EXPECT_EQ(j[0].As<EVENT_START_GAME_T>().side, GO_SIDE_WHITE);
}

TEST_F(Hostile, NamesWithoutTerminatorAreCutInsideTheirField) {
    auto m = std::make_unique<RawPeer>(ts.port);
    std::vector<uint8_t> hello(132, 'A');
    PutU32LE(hello.data(), 0);
    m->Send(kMsgHello, hello.data(), 132);  // 127 letters: too long a name, refused
    // The longest name allowed, with no terminator before the field's end but the last byte.
    std::fill(hello.begin() + 4, hello.end(), 0);
    std::fill(hello.begin() + 4, hello.begin() + 4 + kMaxNameChars, 'A');
    m->Send(kMsgHello, hello.data(), 132);
    std::vector<uint8_t> create(140, 'B');
    PutU32LE(create.data(), 14);
    PutU32LE(create.data() + 4, 9);
    PutU32LE(create.data() + 8, 1);
    m->Send(kMsgCreateGame, create.data(), 140);
    Ev reply;
    m->inbox.Until(kMsgCreateGameRsp, &reply);
    unsigned t = reply.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    m->SendRecord(kMsgInfoGame, EVENT_INFO_GAME_T{20, t});
    Ev info;
    m->inbox.Until(kMsgInfoGameRsp, &info);
    auto r = info.As<EVENT_INFO_GAME_RSP_T>();
    EXPECT_EQ(std::strlen(r.white.name), kMaxNameChars);
    // A join request with an unterminated name reaches the owner terminated.
    std::vector<uint8_t> join(152, 'C');
    PutU32LE(join.data(), 16);
    PutU32LE(join.data() + 140, t);
    auto j = std::make_unique<RawPeer>(ts.port);
    j->Hello("j");
    j->Send(kMsgJoinGame, join.data(), 152);
    Ev fwd;
    m->inbox.Until(kMsgJoinGame, &fwd);
    auto f = fwd.As<EVENT_JOIN_GAME_T>();
    EXPECT_EQ(std::strlen(f.name), 127u);
    EXPECT_EQ(f.joinerSide, GO_SIDE_BLACK);
    m->Close();
    j->Close();
    for (Player* q : {black.get(), white.get()}) {
        q->ui.inbox.Until(kMsgGameUpdated);  // created
        q->ui.inbox.Until(kMsgGameUpdated);  // removed with its owner
        EXPECT_TRUE(q->Sync().empty());
    }
}

// The frame-injection attack: a name carrying the terminator at name bytes 40..95 lands on a
// chunk boundary of the information reply (black's name starts at payload offset 36), so an
// asker's reader would end the frame there and read the next name bytes as a header of the
// attacker's choosing (here a forged "opponent left"). The server registers only names that
// are valid UTF-8 without control characters, which can never hold the terminator.
TEST_F(Hostile, NamesThatCouldForgeFramesOrControlTerminalsAreRefused) {
    std::string attack(40, 'A');
    attack.append(reinterpret_cast<const char*>(MSG_TOKEN), MSG_TOKEN_SIZE);
    uint8_t forged[36] = {};
    PutU32LE(forged + 24, kMsgPlayerExit);
    PutU32LE(forged + 28, 12);
    attack.append(reinterpret_cast<const char*>(forged), 20);  // no zero byte before 24
    const struct {
        std::string name;
        bool accepted;
    } names[] = {
        {attack, false},
        {"bell\a", false},
        {"tab\there", false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},        // U+0085, a C1 control
        {"overlong\xc0\xaf", false},  // '/' in two bytes
        {"cut\xe6\x9d", false},       // a sequence cut short by the terminator
        {"surrogate\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},        // above U+10FFFF
        {"Zo\xc3\xab \xe6\x9d\x8e", true},  // "Zoë 李"
        {std::string(kMaxNameChars, 'n'), true},
        {std::string(kMaxNameChars + 1, 'n'), false},
        {std::string(127, 'n'), false},
    };
    auto asker = Intruder("asker");
    for (const auto& c : names) {
        auto p = std::make_unique<RawPeer>(ts.port);
        std::vector<uint8_t> hello(132, 0);
        std::memcpy(hello.data() + 4, c.name.data(), std::min<size_t>(c.name.size(), 128));
        p->Send(kMsgHello, hello.data(), 132);
        EVENT_CREATE_GAME_T create{kMsgCreateGame, 9, GO_SIDE_BLACK, {}};
        p->SendRecord(kMsgCreateGame, create);
        std::vector<Ev> got = p->Sync();
        if (!c.accepted) {
            // Not registered, so no table either.
            EXPECT_TRUE(got.empty()) << c.name;
            EXPECT_EQ(p->lastList.As<EVENT_LIST_GAMES_RSP_HDR_T>().count, 1u) << c.name;
            continue;
        }
        ASSERT_FALSE(got.empty()) << c.name;
        unsigned t = got[0].As<EVENT_CREATE_GAME_RSP_T>().gameId;
        asker->SendRecord(kMsgInfoGame, EVENT_INFO_GAME_T{kMsgInfoGame, t});
        std::vector<Ev> before = asker->Sync();
        ASSERT_EQ(Types(before), (std::vector<unsigned>{26, 21})) << c.name;
        EXPECT_EQ(std::string(before[1].As<EVENT_INFO_GAME_RSP_T>().black.name), c.name);
        p->Close();
        asker->inbox.Until(kMsgGameUpdated);  // removed with its owner
        for (Player* q : {black.get(), white.get()}) {
            q->ui.inbox.Until(kMsgGameUpdated);
            q->ui.inbox.Until(kMsgGameUpdated);
        }
    }
    EXPECT_TRUE(asker->Sync().empty());
    ExpectQuiet();
}

TEST_F(Hostile, GarbageBytesAndAPeerThatVanishesMidFrame) {
    std::mt19937 rng(7);
    for (int i = 0; i < 4; ++i) {
        RawPeer g(ts.port);
        std::vector<uint8_t> bytes(56 * (1 + i * 5));
        for (auto& b : bytes)
            b = uint8_t(rng());
        g.SendBytes(bytes.data(), int(bytes.size()));
    }
    {
        // Registered, seated at its own table, then gone in the middle of a frame.
        auto m = Intruder();
        EVENT_CREATE_GAME_T c{};
        c.type = kMsgCreateGame;
        c.size = 9;
        c.side = GO_SIDE_WHITE;
        m->SendRecord(kMsgCreateGame, c);
        m->inbox.Until(kMsgCreateGameRsp);
        uint8_t frame[112] = {};
        PutU32LE(frame + 24, kMsgMoveChess);
        PutU32LE(frame + 28, 28);
        m->SendBytes(frame, 70);
        m->Close();
    }
    // Its table went with it (announced), and the server still answers.
    Ev u;
    black->ui.inbox.Until(kMsgGameUpdated, &u);  // created
    black->ui.inbox.Until(kMsgGameUpdated, &u);  // removed
    black->Sync();
    EXPECT_EQ(black->lastList.As<EVENT_LIST_GAMES_RSP_HDR_T>().count, 1u);
    white->ui.inbox.Until(kMsgGameUpdated);
    white->ui.inbox.Until(kMsgGameUpdated);
    white->Sync();
}

TEST_F(Hostile, EveryPlayerOfABrokenConnectionIsFreed) {
    // Peers register (one of them twice) and vanish without sitting anywhere: the server
    // keeps neither their players nor their connections.
    for (int i = 0; i < 20; ++i) {
        auto m = Intruder();
        if (i == 0) {
            m->Hello("again");
            m->Sync();
        }
        m->Close();
    }
    vexo::testing::WaitUntil(
        [&] { return ts.server.GetRegisteredCount() == 2 && ts.server.GetConnectionCount() == 2; });
    EXPECT_EQ(ts.server.GetRegisteredCount(), 2u);
    EXPECT_EQ(ts.server.GetConnectionCount(), 2);
    auto c = std::make_unique<Player>(ts.port, "carol");
    c->CreateAndWait(9, GO_SIDE_BLACK);
    c->Drop();
    black->ui.inbox.Until(kMsgGameUpdated);
    black->ui.inbox.Until(kMsgGameUpdated);
    white->ui.inbox.Until(kMsgGameUpdated);
    white->ui.inbox.Until(kMsgGameUpdated);
    black->Sync();
    white->Sync();
}
