// The server's connections as a whole: a peer that half-closes its side after its
// requests still gets every answer before the server closes.
#include <sys/socket.h>

#include "game_net_util.h"

using namespace gametest;
using vexo::testing::Message;
using vexo::testing::ReadMessage;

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
