// vexo-server as a program: a game played to a result and one still in play when the
// server is stopped with SIGTERM are both in the archive when it starts again, and
// --export-sgf writes them out. A damaged archive keeps the server from starting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "game/game_net_util.h"
#include "program_runner.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;

namespace {

using apptest::ReadFile;

// vexo-server with its archive at `db`.
int StartServer(std::unique_ptr<apptest::Process>& server, const std::string& db,
                const std::string& log) {
    // The new program is started before the Process already in server is destroyed, so an earlier
    // server on the same archive must have been stopped and waited for first.
    return apptest::StartServer(server, VEXO_SERVER_PATH, {"--db", db}, log);
}

// A client that has asked for the archive extension. The constructor waits for the welcome before
// it returns, so a history request can follow at once.
class ArchivePeer : public RawPeer {
  public:
    ArchivePeer(int port, const char* name) : RawPeer(port) {
        Hello(name);
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtAll | kExtArchive});
        Ev w;
        inbox.Until(kMsgExtWelcome, &w);
    }
};

// Black creates the game, white asks to join under the id from the reply, and black answers the
// offer that reaches it. Both are synced before the id is returned.
unsigned StartGame(RawPeer& black, RawPeer& white) {
    black.SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
    Ev r;
    black.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned id = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    white.Sync();
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    j.gameId = id;
    white.SendRecord(kMsgJoinGame, j);
    Ev offer;
    black.inbox.Until(kMsgJoinGame, &offer);
    const auto o = offer.As<EVENT_JOIN_GAME_T>();
    black.SendRecord(kMsgJoinGameRsp,
                     EVENT_JOIN_GAME_RSP_T{
                         0, o.joinerSide, o.ownerSide, {}, id, 0, o.joinerId, o.ownerId, 1, {}});
    black.Sync();
    white.Sync();
    return id;
}

// Does not look at the server's answer itself: a refused move would show up later, in the move
// count or the exported game.
void Play(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
    p.Sync();
}

}  // namespace

TEST(ServerArchive, GamesSurviveSigtermAndARestartAndExportAsSgf) {
    char pattern[] = "/tmp/vexo-restart-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern, db = dir + "/games.sqlite", log = dir + "/server.log";
    std::unique_ptr<apptest::Process> server;
    int port = StartServer(server, db, log);
    ASSERT_NE(port, 0) << ReadFile(log);
    {
        ArchivePeer ann(port, "ann"), bob(port, "bob"), cat(port, "cat"), dan(port, "dan");
        unsigned t = StartGame(ann, bob);
        Play(ann, t, GO_SIDE_BLACK, 2, 2);
        bob.SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, t});
        bob.Sync();
        // Still in play when the server stops.
        t = StartGame(cat, dan);
        Play(cat, t, GO_SIDE_BLACK, 4, 4);
        Play(dan, t, GO_SIDE_WHITE, 5, 5);
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(), 0) << ReadFile(log);
    }
    port = StartServer(server, db, log);
    ASSERT_NE(port, 0) << ReadFile(log);
    {
        ArchivePeer eve(port, "eve");
        EXT_HISTORY_REQ_T q{kMsgHistory, 0, 10, {}};
        eve.SendRecord(kMsgHistory, q);
        Ev e;
        eve.inbox.Until(kMsgHistoryRsp, &e, std::chrono::seconds(5));
        std::vector<EXT_HISTORY_ENTRY_T> games;
        bool more = false;
        ASSERT_TRUE(DecodeHistory(e.bytes.data(), e.bytes.size(), games, more));
        ASSERT_EQ(games.size(), 2u);
        EXPECT_STREQ(games[0].blackName, "cat");
        EXPECT_EQ(games[0].reason, uint32_t(kEndNone));
        EXPECT_EQ(games[0].moves, 2u);
        EXPECT_STREQ(games[1].whiteName, "bob");
        EXPECT_EQ(games[1].reason, uint32_t(kEndResign));
    }
    {
        // A person at vexo-cli looks at the history and fetches a game.
        const std::string script = dir + "/cli.txt", out = dir + "/cli.out";
        std::ofstream(script) << "hello fay\nhistory\nhistory bob\nfetch 1 " << dir
                              << "/one.sgf\nfetch 9 " << dir << "/nine.sgf\nquit\n";
        const std::string cli = "'" VEXO_CLI_PATH "' --host 127.0.0.1 --port " +
                                std::to_string(port) + " <" + script + " >" + out + " 2>&1";
        EXPECT_NE(std::system(cli.c_str()), 0);  // game 9 is not there
        const std::string said = ReadFile(out);
        for (const char* part :
             {"#2  ", "cat (black) - dan (white)  abandoned", "ann (black) - bob (white)  B+R",
              "game #1 saved to", "there is no archived game #9"}) {
            EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
        }
        EXPECT_NE(ReadFile(dir + "/one.sgf").find("RE[B+R]"), std::string::npos);
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(), 0);

    // While one server holds the archive, another one refuses to start on it.
    port = StartServer(server, db, log);
    ASSERT_NE(port, 0);
    const std::string second = "'" VEXO_SERVER_PATH "' --port 1 --db '" + db + "' 2>" + dir + "/e";
    EXPECT_NE(std::system(second.c_str()), 0);
    EXPECT_NE(ReadFile(dir + "/e").find("locked"), std::string::npos) << ReadFile(dir + "/e");
    // ... but the games can be exported beside it, while it runs.
    const std::string liveExport =
        "'" VEXO_SERVER_PATH "' --db '" + db + "' --export-sgf '" + dir + "/live' 2>" + dir + "/e";
    EXPECT_EQ(std::system(liveExport.c_str()), 0) << ReadFile(dir + "/e");
    EXPECT_NE(ReadFile(dir + "/live/game-1.sgf").find("RE[B+R]"), std::string::npos);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(), 0);

    const std::string exportCmd =
        "'" VEXO_SERVER_PATH "' --db '" + db + "' --export-sgf '" + dir + "/sgf' >/dev/null";
    ASSERT_EQ(std::system(exportCmd.c_str()), 0);
    EXPECT_NE(ReadFile(dir + "/sgf/game-1.sgf").find("RE[B+R]"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "/sgf/game-2.sgf").find(";B[ee];W[ff]"), std::string::npos);

    // A file that is not an archive: a clear message and no server.
    std::ofstream(dir + "/bad.sqlite") << std::string(4096, 'x');
    const std::string bad =
        "'" VEXO_SERVER_PATH "' --port 1 --db '" + dir + "/bad.sqlite' 2>" + dir + "/e";
    EXPECT_EQ(std::system(bad.c_str()) >> 8, 1);
    EXPECT_NE(ReadFile(dir + "/e").find("not an SQLite database"), std::string::npos);
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}
