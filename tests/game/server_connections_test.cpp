// The server's connections as a whole: a peer that half-closes its side after its
// requests still gets every answer before the server closes, and attackers that fill
// the connection table from many addresses (idle registered connections, or connections
// that never say hello) make way for newcomers while an honest pair plays on.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "game_net_util.h"

using namespace gametest;
using vexo::testing::Message;
using vexo::testing::RawClient;
using vexo::testing::ReadMessage;
using vexo::testing::WaitUntil;

namespace {

// A raw connection read on the test thread: requests go out, then the test reads the
// replies it waits for (or, after a half-close, everything until the server closes).
class Requester : public vexo::testing::FrameSender<winSocketEx> {
  public:
    explicit Requester(int port) : FrameSender(sock) {
        sock.Create();
        ok = sock.Connect("127.0.0.1", unsigned(port)) == WSOCK_SUCCESS;
        sock.set_RecvTimeout(5000);
    }
    ~Requester() { sock.Close(); }
    void Hello(const char* name) {
        EVENT_NAME_T h{};
        SetName(h.name, name);
        SendRecord(kMsgHello, h);
    }
    // The next message of `type` (those before it are skipped); type 0 when none came.
    Message Until(unsigned type) {
        Message m;
        while (ReadMessage(sock, m)) {
            if (m.type == type)
                return m;
        }
        return Message{};
    }
    // Half-closes (nothing more is sent) and reads until the server closes: the types of
    // every message that came.
    std::vector<unsigned> HalfCloseAndReadAll() {
        ::shutdown(int(sock.socketHandle), SHUT_WR);
        std::vector<unsigned> types;
        for (Message m; ReadMessage(sock, m);)
            types.push_back(m.type);
        return types;
    }
    bool Has(const std::vector<unsigned>& types, unsigned type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    winSocketEx sock;
    bool ok = false;
};

EVENT_CREATE_GAME_T CreateRequest(unsigned size, unsigned side) {
    EVENT_CREATE_GAME_T c{};
    c.size = size;
    c.side = side;
    SetName(c.name, "half");
    return c;
}

}  // namespace

// Sixty times: a table is asked for and a move is sent, each followed at once by a
// half-close. Every request is carried out and answered, and the server then closes.
TEST(ServerConnections, HalfClosedPeersGetTheirAnswers) {
    TestServer ts;
    for (int cycle = 0; cycle < 60; ++cycle) {
        SCOPED_TRACE(cycle);
        // Hello and a new table, then the half-close: the reply to the table comes.
        Requester creator(ts.port);
        ASSERT_TRUE(creator.ok);
        creator.Hello("creator");
        creator.SendRecord(kMsgCreateGame, CreateRequest(9, GO_SIDE_BLACK));
        const auto created = creator.HalfCloseAndReadAll();
        EXPECT_TRUE(creator.Has(created, kMsgCreateGameRsp));

        // A game between two peers; black moves and half-closes: its move is played and
        // black hears it too.
        Requester black(ts.port), white(ts.port);
        ASSERT_TRUE(black.ok && white.ok);
        black.Hello("black");
        black.SendRecord(kMsgCreateGame, CreateRequest(9, GO_SIDE_BLACK));
        const unsigned id = black.Until(kMsgCreateGameRsp).As<EVENT_CREATE_GAME_RSP_T>().gameId;
        ASSERT_NE(id, 0u);
        white.Hello("white");
        EVENT_JOIN_GAME_T join{};
        SetName(join.name, "white");
        join.gameId = id;
        white.SendRecord(kMsgJoinGame, join);
        const auto offer = black.Until(kMsgJoinGame).As<EVENT_JOIN_GAME_T>();
        ASSERT_EQ(offer.gameId, id);
        EVENT_JOIN_GAME_RSP_T yes{};
        yes.joinerSide = offer.joinerSide;
        yes.ownerSide = offer.ownerSide;
        yes.gameId = id;
        yes.joinerId = offer.joinerId;
        yes.ownerId = offer.ownerId;
        yes.answer = 1;
        black.SendRecord(kMsgJoinGameRsp, yes);
        ASSERT_EQ(black.Until(kMsgNextTurn).type, unsigned(kMsgNextTurn));
        ASSERT_EQ(white.Until(kMsgNextTurn).type, unsigned(kMsgNextTurn));
        black.SendRecord(kMsgMoveChess,
                         EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 2, 2, 0, id, 0});
        const auto played = black.HalfCloseAndReadAll();
        EXPECT_TRUE(black.Has(played, kMsgMoveChessMade));
        EXPECT_EQ(white.Until(kMsgMoveChessMade).type, unsigned(kMsgMoveChessMade));
    }
    EXPECT_TRUE(ts.server.CheckInvariants());
}

namespace {

// Black and white play 60 moves on 19 lines (rows that never touch); each move waits for
// its message 13 at both players. Prints and returns the largest gap and the 99th
// percentile, in ms.
std::pair<double, double> PlayMoves(Player& black, Player& white, unsigned game, const char* what) {
    std::vector<double> ms;
    for (unsigned i = 0; i < 60; ++i) {
        const bool blackMoves = i % 2 == 0;
        const unsigned n = i / 2;
        const unsigned x = n % 19, y = blackMoves ? 3 + 2 * (n / 19) : 15 - 2 * (n / 19);
        const auto t0 = std::chrono::steady_clock::now();
        (blackMoves ? black : white).Move(game, blackMoves ? GO_SIDE_BLACK : GO_SIDE_WHITE, x, y);
        black.ui.inbox.Until(kMsgMoveChessMade, nullptr, 10000ms);
        white.ui.inbox.Until(kMsgMoveChessMade, nullptr, 10000ms);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    std::printf("[ figures  ] %s: honest pair largest gap %.1f ms, p99 %.1f ms\n", what, ms.back(),
                p99);
    return {ms.back(), p99};
}

std::vector<unsigned char> HelloBytes(const char* name) {
    EVENT_NAME_T h{};
    SetName(h.name, name);
    std::vector<unsigned char> payload(EVENT_NAME_T::kWireSize);
    Encode(h, payload.data());
    return vexo::testing::Frame(kMsgHello, payload);
}

// Attackers from 127.0.0.2 on, `perAddress` connections each from `addresses` addresses,
// each saying hello or not; every connection the server closes is opened again at once,
// until the attack is told to end.
class SlotAttack {
  public:
    SlotAttack(int port, int addresses, int perAddress, bool hello)
        : port_(port), addresses_(addresses), perAddress_(perAddress), hello_(hello) {
        thread_ = std::thread([this] { Run(); });
    }
    ~SlotAttack() { End(); }
    void End() {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        clients_.clear();
    }
    // Every attacker has been opened once.
    bool WaitOpened() {
        return WaitUntil([&] { return opened_.load() >= addresses_ * perAddress_; }, 20000);
    }
    int Reopened() const { return reopened_.load(); }

  private:
    std::string Source(int i) const { return "127.0.0." + std::to_string(2 + i / perAddress_); }
    std::unique_ptr<RawClient> Open(int i) {
        auto c = std::make_unique<RawClient>();
        if (!c->OpenFrom(Source(i).c_str(), unsigned(port_)))
            return nullptr;
        if (hello_)
            c->Put(HelloBytes("idler"));
        return c;
    }
    void Run() {
        const int total = addresses_ * perAddress_;
        clients_.resize(size_t(total));
        for (int i = 0; i < total && !stop_.load(); ++i) {
            clients_[size_t(i)] = Open(i);
            opened_.fetch_add(1);
        }
        char buffer[4096];
        while (!stop_.load()) {
            for (int i = 0; i < total && !stop_.load(); ++i) {
                auto& c = clients_[size_t(i)];
                if (c != nullptr) {
                    const ssize_t n =
                        ::recv(int(c->s.socketHandle), buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;  // still open
                    if (n > 0)
                        continue;  // a broadcast, not read on purpose beyond this
                }
                c = Open(i);  // closed by the server (or never opened): again
                reopened_.fetch_add(1);
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    const int port_, addresses_, perAddress_;
    const bool hello_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0}, reopened_{0};
    std::vector<std::unique_ptr<RawClient>> clients_;  // the attack's thread only
};

// The connection table full of attackers (opened again as fast as they are closed): an
// honest pair in a game plays on, and two newcomers get in, register, open a table and
// play a first move within 5 s.
void ExpectRoomForNewcomers(bool attackersSayHello) {
    constexpr int kLimit = 256;
    TestServer ts(true, [](CWeiQiServer& s) { s.SetMaxConnections(kLimit); });
    Player black(ts.port, "alice"), white(ts.port, "bob");
    const unsigned game = StartGame(black, white, 19);
    // 300 attackers from 10 or 17 addresses, each address under its limit.
    const int addresses = attackersSayHello ? 17 : 10;
    SlotAttack attack(ts.port, addresses, (300 + addresses - 1) / addresses, attackersSayHello);
    ASSERT_TRUE(attack.WaitOpened());
    ASSERT_TRUE(WaitUntil([&] { return ts.server.GetRoomEvictions() > 0; }));
    const auto [gap, p99] = PlayMoves(
        black, white, game,
        attackersSayHello ? "300 idle registered attackers" : "300 unregistered attackers");
    EXPECT_LT(gap, 2000.0);
    EXPECT_LT(p99, 1000.0);  // loose: the goal is 50 ms, on a loaded machine too

    const auto t0 = std::chrono::steady_clock::now();
    Player nina(ts.port, "nina"), nick(ts.port, "nick");
    ASSERT_TRUE(nina.connected && nick.connected);
    const unsigned second = StartGame(nina, nick, 9);
    nina.Move(second, GO_SIDE_BLACK, 4, 4);
    nick.ui.inbox.Until(kMsgMoveChessMade);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "[ figures  ] newcomers registered and played a first move in %.1f ms; "
        "%llu connections closed to make room, %d attackers reopened\n",
        ms, ts.server.GetRoomEvictions(), attack.Reopened());
    EXPECT_LT(ms, 5000.0);
    EXPECT_LE(ts.server.GetConnectionCount(), kLimit);
    EXPECT_TRUE(ts.server.CheckInvariants());
    // Nobody in a game was closed for the newcomers.
    black.Move(game, GO_SIDE_BLACK, 0, 0);
    white.ui.inbox.Until(kMsgMoveChessMade);
    attack.End();
    EXPECT_TRUE(WaitUntil([&] { return ts.server.GetConnectionCount() == 4; }, 10000));
}

}  // namespace

TEST(ServerConnections, IdleRegisteredAttackersMakeRoomForNewcomers) {
    ExpectRoomForNewcomers(true);
}

TEST(ServerConnections, UnregisteredAttackersMakeRoomForNewcomers) {
    ExpectRoomForNewcomers(false);
}
