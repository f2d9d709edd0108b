// vexo-server keeps its games in play across crashes and restarts: killed with SIGKILL at
// random moments while games are played, stopped with SIGTERM under load, its table
// journal on a filesystem that fills up, its journal damaged. The players are raw peers
// that keep their own record of every move they were told of, come back with their seat
// tokens and check what the server serves against it; the archive's file is read at the
// end with SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <shared_mutex>
#include <thread>

#include "apps/archive/pg_test_db.h"
#include "apps/board/child_process.h"
#include "apps/program_runner.h"
#include "archive/game_archive.h"
#include "game/game_net_util.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;
using apptest::ReadFile;

namespace {

constexpr uint32_t kFeatures = kExtAll | kExtDurable;

unsigned EnvOr(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

// The moves of every test game on 9 lines: black fills the four columns on the left,
// white the four on the right; the middle column stays empty, so nothing is ever taken
// and every move is legal.
struct Point {
    unsigned x, y;
};
std::vector<Point> Sequence() {
    std::vector<Point> moves;
    for (unsigned i = 0; i < 36; ++i) {
        moves.push_back({i % 4, i / 4});
        moves.push_back({5 + i % 4, i / 4});
    }
    return moves;
}

// The server process, restarted on the same port and files.
class ServerRun {
  public:
    ServerRun(std::string dir, std::vector<std::string> extra)
        : dir_(std::move(dir)), extra_(std::move(extra)) {}
    std::string Log() const { return dir_ + "/server.log"; }
    std::string Db() const { return db.empty() ? dir_ + "/games.sqlite" : db; }
    // Starts it; false when it never said it listens.
    bool Start() {
        std::unique_lock<std::shared_mutex> hold(gate);
        return StartLocked();
    }
    // Kills it with SIGKILL, checks the archive's integrity while it is down, starts it
    // again. The players wait meanwhile.
    bool KillAndRestart(std::string& integrity) {
        std::unique_lock<std::shared_mutex> hold(gate);
        server_->Signal(SIGKILL);
        server_->Wait();
        integrity = IntegrityCheck(Db());
        logs_ += ReadFile(Log());
        return StartLocked();
    }
    int Stop(int sig) {
        std::unique_lock<std::shared_mutex> hold(gate);
        server_->Signal(sig);
        const int status = server_->Wait();
        logs_ += ReadFile(Log());
        return status;
    }
    std::string AllLogs() const { return logs_ + ReadFile(Log()); }
    static std::string IntegrityCheck(const std::string& db) {
        sqlite3* h = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(h);
        return result;
    }
    int port = 0;
    std::string db;  // --db when not the folder's SQLite file
    // Held shared while a player connects, exclusively while the server is down.
    std::shared_mutex gate;

  private:
    bool StartLocked() {
        std::vector<std::string> args{VEXO_SERVER_PATH,
                                      "--handle-interval-ms",
                                      "0",
                                      "--db",
                                      Db(),
                                      "--grace-s",
                                      "60",
                                      "--commit-interval-ms",
                                      "50"};
        args.insert(args.end(), extra_.begin(), extra_.end());
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (port == 0)
                port = int(vexo::testing::FreePort());
            std::vector<std::string> withPort = args;
            withPort.insert(withPort.end(), {"--port", std::to_string(port)});
            server_ = std::make_unique<apptest::Process>(withPort, Log());
            if (vexo::testing::WaitUntil([&] {
                    const std::string log = ReadFile(Log());
                    return log.find("listening on") != std::string::npos ||
                           log.find("cannot listen") != std::string::npos;
                }) &&
                ReadFile(Log()).find("listening on") != std::string::npos) {
                started_ = true;
                return true;
            }
            server_->Wait();
            if (!started_)
                port = 0;                        // taken by somebody else meanwhile: another one
            std::this_thread::sleep_for(100ms);  // the port may still be held
        }
        return false;
    }
    std::string dir_;
    std::vector<std::string> extra_;
    std::unique_ptr<apptest::Process> server_;
    std::string logs_;
    bool started_ = false;  // once it ran, it comes back on the same port
};

// One player of a test game over raw frames.
struct Seat {
    std::string name;
    unsigned side = 0;
    std::unique_ptr<RawPeer> peer;
    uint8_t token[kSeatTokenBytes] = {};
    unsigned playerId = 0;
    std::vector<Ev> notices;  // server notices (160) heard

    // The next message of `type` (others are looked at and dropped; notices kept).
    bool Wait(unsigned type, Ev* out, std::chrono::milliseconds timeout,
              const std::function<bool(const Ev&)>& match = nullptr) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        Ev e;
        while (std::chrono::steady_clock::now() < until) {
            if (!peer->inbox.Next(e, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         until - std::chrono::steady_clock::now()) +
                                         1ms))
                return false;
            if (e.type == kMsgServerNotice)
                notices.push_back(e);
            if ((e.type == type || type == 0) && (!match || match(e))) {
                if (out != nullptr)
                    *out = e;
                return true;
            }
        }
        return false;
    }
    // Plays p at the table: the move made (13 for it), or the refusal (its reason in
    // `why`); false when neither came.
    bool Move(unsigned table, Point p, bool& made, uint32_t* why = nullptr) {
        peer->SendRecord(kMsgMoveChess,
                         EVENT_MOVE_CHESS_T{kMsgMoveChess, side, p.x, p.y, 0, table, 0});
        Ev e;
        const bool answered = Wait(0, &e, 3000ms, [&](const Ev& m) {
            if (m.type == kMsgExtRefused)
                return m.As<EXT_REFUSED_T>().request == kMsgMoveChess;
            const auto mv = m.As<EVENT_MOVE_CHESS_T>();
            return m.type == kMsgMoveChessMade && mv.x == p.x && mv.y == p.y;
        });
        made = answered && e.type == kMsgMoveChessMade;
        if (answered && !made && why != nullptr)
            *why = e.As<EXT_REFUSED_T>().reason;
        return answered;
    }
    // Connects and says hello; with reclaim, takes its seat back instead (no hello: the
    // name is still online, held by the kept seat): false when the server refuses (or is
    // not there). The snapshot of the table goes to `snap`.
    bool Connect(ServerRun& run, bool reclaim, EXT_SNAPSHOT_T* snap) {
        std::shared_lock<std::shared_mutex> hold(run.gate);
        peer = std::make_unique<RawPeer>(run.port);
        if (!peer->ok)
            return false;
        if (reclaim) {
            EXT_RECLAIM_T r{kMsgReclaim, {}};
            std::memcpy(r.token, token, sizeof token);
            peer->SendRecord(kMsgReclaim, r);
            peer->SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kFeatures});
        } else {
            peer->Hello(name.c_str());
            peer->SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kFeatures});
            Ev w;
            if (!Wait(kMsgExtWelcome, &w, 3000ms))
                return false;
            const auto welcome = w.As<EXT_WELCOME_T>();
            std::memcpy(token, welcome.token, sizeof token);
            playerId = welcome.playerId;
            return true;
        }
        Ev e;
        const auto until = std::chrono::steady_clock::now() + 3000ms;
        while (std::chrono::steady_clock::now() < until) {
            if (!peer->inbox.Next(e, 500ms))
                continue;
            if (e.type == kMsgExtRefused)
                return false;
            if (e.type == kMsgSnapshot) {
                return snap == nullptr || DecodeSnapshot(e.bytes.data(), e.bytes.size(), *snap);
            }
        }
        return false;
    }
};

// One game between two seats, driven by its own thread; the record of the moves the
// players were told of is kept here and checked against what the server serves.
struct TestGame {
    Seat black, white;
    unsigned table = 0;
    std::vector<Point> announced;
    bool finished = false;
    std::string fault;  // the first thing that went wrong
    unsigned reconnects = 0;

    void Fail(const std::string& what) {
        if (fault.empty())
            fault = what;
    }
    bool Open(ServerRun& run) {
        if (!black.Connect(run, false, nullptr) || !white.Connect(run, false, nullptr))
            return false;
        black.peer->SendRecord(kMsgCreateGame,
                               EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev r;
        if (!black.Wait(kMsgCreateGameRsp, &r, 3000ms))
            return false;
        table = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
        EVENT_JOIN_GAME_T j{};
        j.type = kMsgJoinGame;
        j.gameId = table;
        SetName(j.name, white.name.c_str());
        white.peer->SendRecord(kMsgJoinGame, j);
        Ev offer;
        if (!black.Wait(kMsgJoinGame, &offer, 3000ms))
            return false;
        const auto o = offer.As<EVENT_JOIN_GAME_T>();
        black.peer->SendRecord(
            kMsgJoinGameRsp,
            EVENT_JOIN_GAME_RSP_T{
                0, o.joinerSide, o.ownerSide, {}, table, 0, o.joinerId, o.ownerId, 1, {}});
        return black.Wait(kMsgStartGame, nullptr, 3000ms) &&
               white.Wait(kMsgStartGame, nullptr, 3000ms);
    }
    // Both players come back; what the server serves must hold every announced move, in
    // order, and nothing else. False when the table is gone (its game ended).
    bool Reconnect(ServerRun& run, bool& gone) {
        gone = false;
        ++reconnects;
        for (int attempt = 0; attempt < 400; ++attempt) {
            EXT_SNAPSHOT_T snap;
            if (!black.Connect(run, true, &snap)) {
                if (black.peer && black.peer->ok && !announced.empty() &&
                    announced.size() == Sequence().size()) {
                    gone = true;  // resigned and archived
                    return false;
                }
                std::this_thread::sleep_for(50ms);
                continue;
            }
            Check(snap);
            EXT_SNAPSHOT_T other;
            if (!white.Connect(run, true, &other)) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            if (snap.phase == kPhaseEnded)
                gone = true;
            return true;
        }
        Fail("could not reconnect");
        return false;
    }
    void Check(const EXT_SNAPSHOT_T& snap) {
        const std::vector<Point> seq = Sequence();
        if (snap.moves.size() < announced.size())
            Fail("table " + std::to_string(table) + " lost announced moves: " +
                 std::to_string(snap.moves.size()) + " < " + std::to_string(announced.size()));
        if (snap.moves.size() > seq.size())
            Fail("table " + std::to_string(table) + " has more moves than were played");
        for (size_t i = 0; i < snap.moves.size() && i < seq.size(); ++i) {
            const unsigned side = i % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE;
            if (snap.moves[i].x != seq[i].x || snap.moves[i].y != seq[i].y ||
                snap.moves[i].side != side || snap.moves[i].pass != 0) {
                Fail("table " + std::to_string(table) + " move " + std::to_string(i) + " differs");
                break;
            }
        }
        // The moves the server kept but nobody was told of count from now on.
        announced.assign(seq.begin(),
                         seq.begin() + ptrdiff_t(std::min(snap.moves.size(), seq.size())));
    }
    void Play(ServerRun& run, unsigned paceMs, const std::atomic<bool>& abandon) {
        const std::vector<Point> seq = Sequence();
        while (!finished && fault.empty() && !abandon.load()) {
            if (announced.size() < seq.size()) {
                const size_t k = announced.size();
                Seat& mover = k % 2 == 0 ? black : white;
                const Point p = seq[k];
                std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
                mover.peer->SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, mover.side,
                                                                         p.x, p.y, 0, table, 0});
                Ev made;
                const bool told = mover.Wait(kMsgMoveChessMade, &made, 1500ms, [&](const Ev& e) {
                    const auto m = e.As<EVENT_MOVE_CHESS_T>();
                    return m.x == p.x && m.y == p.y;
                });
                if (told) {
                    announced.push_back(p);
                    continue;
                }
            } else {
                black.peer->SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, table});
                if (black.Wait(kMsgGameResult, nullptr, 1500ms)) {
                    finished = true;
                    break;
                }
            }
            bool gone = false;
            if (!Reconnect(run, gone) && !gone)
                return;
            if (gone)
                finished = true;
        }
    }
};

std::string TempDir() {
    char pattern[] = "/tmp/vexo-durable-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    return pattern;
}

// The archived games by table id: their reason and moves.
struct Archived {
    uint32_t reason = 0;
    std::vector<EXT_MOVE_T> moves;
    int rows = 0;
};
std::map<unsigned, Archived> ReadArchive(const std::string& db) {
    std::map<unsigned, Archived> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT table_id, reason, moves FROM games", -1, &st, nullptr);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        Archived& a = out[unsigned(sqlite3_column_int(st, 0))];
        a.reason = uint32_t(sqlite3_column_int(st, 1));
        const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
        const int n = sqlite3_column_bytes(st, 2);
        a.moves.clear();
        for (int i = 0; i + 4 <= n; i += 4)
            a.moves.push_back({b[i], b[i + 1], b[i + 2], b[i + 3]});
        ++a.rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

void ExpectArchivedWhole(const std::map<unsigned, Archived>& archive,
                         const std::vector<std::unique_ptr<TestGame>>& games) {
    const std::vector<Point> seq = Sequence();
    for (const auto& g : games) {
        auto at = archive.find(g->table);
        ASSERT_NE(at, archive.end()) << "table " << g->table << " is not archived";
        EXPECT_EQ(at->second.rows, 1) << "table " << g->table << " archived more than once";
        EXPECT_EQ(at->second.reason, uint32_t(kEndResign)) << "table " << g->table;
        ASSERT_EQ(at->second.moves.size(), seq.size()) << "table " << g->table;
        for (size_t i = 0; i < seq.size(); ++i) {
            EXPECT_EQ(at->second.moves[i].x, seq[i].x) << "table " << g->table << " move " << i;
            EXPECT_EQ(at->second.moves[i].y, seq[i].y) << "table " << g->table << " move " << i;
        }
    }
}

std::vector<std::unique_ptr<TestGame>> OpenGames(ServerRun& run, unsigned count) {
    std::vector<std::unique_ptr<TestGame>> games;
    for (unsigned i = 0; i < count; ++i) {
        auto g = std::make_unique<TestGame>();
        g->black.name = "b" + std::to_string(i);
        g->black.side = GO_SIDE_BLACK;
        g->white.name = "w" + std::to_string(i);
        g->white.side = GO_SIDE_WHITE;
        EXPECT_TRUE(g->Open(run)) << "game " << i << " did not start";
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace

TEST(DurableServer, KillNineAtRandomMomentsLosesNoAnnouncedMove) {
    const unsigned gameCount = EnvOr("VEXO_DURABLE_GAMES", 16);
    const unsigned rounds = EnvOr("VEXO_DURABLE_ROUNDS", 3);
    const unsigned paceMs = EnvOr("VEXO_DURABLE_PACE_MS", 8);
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto games = OpenGames(run, gameCount);
    std::atomic<bool> abandon{false};
    std::vector<std::thread> players;
    for (auto& g : games)
        players.emplace_back([&run, &g, paceMs, &abandon] { g->Play(run, paceMs, abandon); });
    std::mt19937 random(EnvOr("VEXO_DURABLE_SEED", 7));
    for (unsigned round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
        std::string integrity;
        ASSERT_TRUE(run.KillAndRestart(integrity)) << run.AllLogs();
        EXPECT_EQ(integrity, "ok") << "after kill " << round;
    }
    for (std::thread& t : players)
        t.join();
    unsigned reconnects = 0;
    for (auto& g : games) {
        EXPECT_TRUE(g->fault.empty()) << g->fault;
        EXPECT_TRUE(g->finished) << "table " << g->table << " did not finish";
        reconnects += g->reconnects;
    }
    EXPECT_GT(reconnects, 0u);
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    EXPECT_EQ(ServerRun::IntegrityCheck(run.Db()), "ok");
    ExpectArchivedWhole(ReadArchive(run.Db()), games);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DurableServer, SigtermTellsEveryPlayerAndEveryGameGoesOnAfterTheRestart) {
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto games = OpenGames(run, 8);
    // A few moves each, then the planned restart.
    for (auto& g : games) {
        for (unsigned k = 0; k < 5; ++k) {
            Seat& mover = k % 2 == 0 ? g->black : g->white;
            bool made = false;
            ASSERT_TRUE(mover.Move(g->table, Sequence()[k], made) && made);
            g->announced.push_back(Sequence()[k]);
        }
    }
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    for (auto& g : games) {
        for (Seat* s : {&g->black, &g->white}) {
            Ev notice;
            ASSERT_TRUE(s->Wait(kMsgServerNotice, &notice, 1000ms) || !s->notices.empty())
                << s->name << " was not told";
            const auto n =
                (s->notices.empty() ? notice : s->notices.back()).As<EXT_SERVER_NOTICE_T>();
            EXPECT_EQ(n.what, uint32_t(kNoticeRestarting));
            EXPECT_EQ(n.seconds, 60u);
        }
    }
    EXPECT_NE(run.AllLogs().find("tables adjourned"), std::string::npos);
    ASSERT_TRUE(run.Start());
    EXPECT_NE(ReadFile(run.Log()).find("restore: 8 tables in play"), std::string::npos)
        << ReadFile(run.Log());
    std::atomic<bool> abandon{false};
    std::vector<std::thread> players;
    for (auto& g : games) {
        players.emplace_back([&run, &g, &abandon] {
            bool gone = false;
            if (g->Reconnect(run, gone))
                g->Play(run, 0, abandon);
        });
    }
    for (std::thread& t : players)
        t.join();
    for (auto& g : games) {
        EXPECT_TRUE(g->fault.empty()) << g->fault;
        EXPECT_TRUE(g->finished);
    }
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    ExpectArchivedWhole(ReadArchive(run.Db()), games);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DurableServer, AFullDiskPausesTheGamesAndTheyGoOnWhenThereIsRoomAgain) {
    const std::string dir = TempDir(), mnt = dir + "/small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small filesystem can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mnt};
    ServerRun run(dir, {"--journal", mnt + "/tables"});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto games = OpenGames(run, 3);
    // Fill the filesystem.
    {
        std::ofstream fill(mnt + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 64 && fill; ++i)
            fill << block << std::flush;
    }
    // Play on until the journal cannot take a move: that move is refused with the reason,
    // both players hear that the game waits, and no new game can start.
    const std::vector<Point> seq = Sequence();
    bool refused = false;
    for (size_t k = 0; k < seq.size() && !refused; ++k) {
        for (auto& g : games) {
            Seat& mover = k % 2 == 0 ? g->black : g->white;
            bool made = false;
            uint32_t why = 0;
            ASSERT_TRUE(mover.Move(g->table, seq[k], made, &why));
            if (made) {
                g->announced.push_back(seq[k]);
                continue;
            }
            EXPECT_EQ(why, uint32_t(kWhyStoreFailed));
            refused = true;
            break;
        }
    }
    ASSERT_TRUE(refused) << "the journal never filled the disk";
    for (auto& g : games) {
        for (Seat* s : {&g->black, &g->white}) {
            const bool told = std::any_of(s->notices.begin(), s->notices.end(), [](const Ev& e) {
                return e.As<EXT_SERVER_NOTICE_T>().what == kNoticeStorePaused;
            });
            EXPECT_TRUE(told || s->Wait(kMsgServerNotice, nullptr, 2000ms, [](const Ev& e) {
                return e.As<EXT_SERVER_NOTICE_T>().what == kNoticeStorePaused;
            })) << s->name;
        }
    }
    {
        Seat newcomer;
        newcomer.name = "newcomer";
        ASSERT_TRUE(newcomer.Connect(run, false, nullptr));
        newcomer.peer->SendRecord(kMsgCreateGame,
                                  EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev no;
        ASSERT_TRUE(newcomer.Wait(kMsgExtRefused, &no, 3000ms));
        EXPECT_EQ(no.As<EXT_REFUSED_T>().reason, uint32_t(kWhyStoreFailed));
    }
    EXPECT_NE(ReadFile(run.Log()).find("No space left on device"), std::string::npos)
        << ReadFile(run.Log());
    // Room again: the games go on by themselves.
    ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
    for (auto& g : games) {
        EXPECT_TRUE(g->black.Wait(kMsgServerNotice, nullptr, 5000ms, [](const Ev& e) {
            return e.As<EXT_SERVER_NOTICE_T>().what == kNoticeStoreBack;
        })) << ReadFile(run.Log());
    }
    // Nothing that was announced is lost: a crash now, and every table comes back whole.
    std::string integrity;
    ASSERT_TRUE(run.KillAndRestart(integrity));
    std::atomic<bool> abandon{false};
    for (auto& g : games) {
        bool gone = false;
        ASSERT_TRUE(g->Reconnect(run, gone));
        g->Play(run, 0, abandon);
        EXPECT_TRUE(g->fault.empty()) << g->fault;
        EXPECT_TRUE(g->finished);
    }
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    ExpectArchivedWhole(ReadArchive(run.Db()), games);
    ::umount2(mnt.c_str(), MNT_DETACH);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DurableServer, ADamagedJournalIsRefusedOrReadToItsLastGoodRecord) {
    const std::string dir = TempDir(), journal = dir + "/games.sqlite.tables";
    // Not a journal at all: a clear message and no server.
    std::ofstream(journal) << std::string(300, 'x');
    const std::string bad = "'" VEXO_SERVER_PATH "' --port 1 --db '" + dir + "/games.sqlite' 2>" +
                            dir + "/e >/dev/null";
    EXPECT_EQ(std::system(bad.c_str()) >> 8, 1);
    EXPECT_NE(ReadFile(dir + "/e").find("not a vexo table journal"), std::string::npos)
        << ReadFile(dir + "/e");
    ::unlink(journal.c_str());

    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start());
    auto games = OpenGames(run, 2);
    const std::vector<Point> seq = Sequence();
    for (auto& g : games) {
        for (unsigned k = 0; k < 10; ++k) {
            Seat& mover = k % 2 == 0 ? g->black : g->white;
            bool made = false;
            ASSERT_TRUE(mover.Move(g->table, seq[k], made) && made);
        }
    }
    EXPECT_EQ(run.Stop(SIGKILL), 128 + SIGKILL);
    const std::string whole = ReadFile(journal);
    ASSERT_GT(whole.size(), 600u);
    struct Damage {
        const char* what;
        std::function<std::string(const std::string&)> apply;
    };
    const Damage damages[] = {
        {"cut in a record", [](const std::string& f) { return f.substr(0, f.size() - 7); }},
        {"random bytes in the middle",
         [](const std::string& f) {
             std::string d = f;
             std::mt19937 random(3);
             for (size_t i = d.size() / 2; i < d.size() / 2 + 40; ++i)
                 d[i] = char(random());
             return d;
         }},
    };
    for (const Damage& d : damages) {
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << d.apply(whole);
        ASSERT_TRUE(run.Start()) << d.what << ": " << ReadFile(run.Log());
        const std::string log = ReadFile(run.Log());
        EXPECT_NE(log.find("is damaged at byte"), std::string::npos) << d.what << ": " << log;
        // Whatever it set up holds only moves that were played, in order.
        for (auto& g : games) {
            g->announced.clear();
            EXT_SNAPSHOT_T snap;
            if (g->black.Connect(run, true, &snap))
                g->Check(snap);
            EXPECT_TRUE(g->fault.empty()) << d.what << ": " << g->fault;
        }
        EXPECT_EQ(run.Stop(SIGKILL), 128 + SIGKILL);
    }
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// A game left with moves ends and its table starts afresh with a newcomer; a crash right
// after: the first game is archived exactly once, the second is set up again and goes on.
TEST(DurableServer, ATableThatStartedAfreshKeepsBothGamesAcrossACrash) {
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto games = OpenGames(run, 1);
    TestGame& first = *games[0];
    const std::vector<Point> seq = Sequence();
    for (unsigned k = 0; k < 3; ++k) {
        Seat& mover = k % 2 == 0 ? first.black : first.white;
        bool made = false;
        ASSERT_TRUE(mover.Move(first.table, seq[k], made) && made);
    }
    // White leaves: the game is black's by resignation, and the table waits again.
    first.white.peer->SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{kMsgExitGame, first.table, 0});
    ASSERT_TRUE(first.black.Wait(kMsgGameResult, nullptr, 3000ms));
    // A newcomer sits down and the new game has two moves.
    TestGame second;
    second.table = first.table;
    second.black = std::move(first.black);
    second.white.name = "newcomer";
    second.white.side = GO_SIDE_WHITE;
    ASSERT_TRUE(second.white.Connect(run, false, nullptr));
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    j.gameId = second.table;
    SetName(j.name, "newcomer");
    second.white.peer->SendRecord(kMsgJoinGame, j);
    Ev offer;
    ASSERT_TRUE(second.black.Wait(kMsgJoinGame, &offer, 3000ms));
    const auto o = offer.As<EVENT_JOIN_GAME_T>();
    second.black.peer->SendRecord(
        kMsgJoinGameRsp,
        EVENT_JOIN_GAME_RSP_T{
            0, o.joinerSide, o.ownerSide, {}, second.table, 0, o.joinerId, o.ownerId, 1, {}});
    ASSERT_TRUE(second.white.Wait(kMsgStartGame, nullptr, 3000ms));
    for (unsigned k = 0; k < 2; ++k) {
        Seat& mover = k % 2 == 0 ? second.black : second.white;
        bool made = false;
        ASSERT_TRUE(mover.Move(second.table, seq[k], made) && made);
        second.announced.push_back(seq[k]);
    }
    std::string integrity;
    ASSERT_TRUE(run.KillAndRestart(integrity));
    EXPECT_EQ(integrity, "ok");
    bool gone = false;
    ASSERT_TRUE(second.Reconnect(run, gone)) << second.fault << run.AllLogs();
    EXPECT_TRUE(second.fault.empty()) << second.fault;
    std::atomic<bool> abandon{false};
    second.Play(run, 0, abandon);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    // Both games of the table, each once, each whole.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(run.Db().c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT move_count, reason FROM games WHERE table_id = ? ORDER BY id", -1,
                       &st, nullptr);
    sqlite3_bind_int(st, 1, int(second.table));
    std::vector<std::pair<int, int>> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.emplace_back(sqlite3_column_int(st, 0), sqlite3_column_int(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(h);
    const std::vector<std::pair<int, int>> want{{3, int(kEndResign)},
                                                {int(seq.size()), int(kEndResign)}};
    EXPECT_EQ(rows, want) << run.AllLogs();
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// What a table holds besides its moves comes back too: komi, the clock as it stood when
// the server went down (the time it was down is nobody's), the scoring phase and the
// stones marked dead, which the players' acceptance of the same marking then counts.
TEST(DurableServer, KomiClockAndScoringMarksSurviveACrash) {
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto open = [&](TestGame& g, uint32_t mainS) {
        g.black.side = GO_SIDE_BLACK;
        g.white.side = GO_SIDE_WHITE;
        ASSERT_TRUE(g.black.Connect(run, false, nullptr));
        ASSERT_TRUE(g.white.Connect(run, false, nullptr));
        g.black.peer->SendRecord(kMsgCreateGameExt,
                                 EXT_CREATE_GAME_T{kMsgCreateGameExt, 9, GO_SIDE_BLACK, 65, mainS,
                                                   mainS != 0 ? 30u : 0u, mainS != 0 ? 3u : 0u});
        Ev r;
        ASSERT_TRUE(g.black.Wait(kMsgCreateGameRsp, &r, 3000ms));
        g.table = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
        EVENT_JOIN_GAME_T j{};
        j.type = kMsgJoinGame;
        j.gameId = g.table;
        g.white.peer->SendRecord(kMsgJoinGame, j);
        Ev offer;
        ASSERT_TRUE(g.black.Wait(kMsgJoinGame, &offer, 3000ms));
        const auto o = offer.As<EVENT_JOIN_GAME_T>();
        g.black.peer->SendRecord(
            kMsgJoinGameRsp,
            EVENT_JOIN_GAME_RSP_T{
                0, o.joinerSide, o.ownerSide, {}, g.table, 0, o.joinerId, o.ownerId, 1, {}});
        ASSERT_TRUE(g.white.Wait(kMsgStartGame, nullptr, 3000ms));
    };
    TestGame timed, scored;
    timed.black.name = "tb";
    timed.white.name = "tw";
    scored.black.name = "sb";
    scored.white.name = "sw";
    open(timed, 600);
    open(scored, 0);
    const std::vector<Point> seq = Sequence();
    // The timed game: two moves, a while apart; black's clock as the last 119 said.
    uint32_t blackMs = 0;
    for (unsigned k = 0; k < 2; ++k) {
        std::this_thread::sleep_for(300ms);
        Seat& mover = k % 2 == 0 ? timed.black : timed.white;
        bool made = false;
        ASSERT_TRUE(mover.Move(timed.table, seq[k], made) && made);
        Ev clock;
        ASSERT_TRUE(timed.black.Wait(kMsgClock, &clock, 3000ms));
        blackMs = clock.As<EXT_CLOCK_T>().clock.blackMainMs;
    }
    // The scored game: black C3, white G3, both pass; white marks C3 dead.
    bool made = false;
    ASSERT_TRUE(scored.black.Move(scored.table, {2, 6}, made) && made);
    ASSERT_TRUE(scored.white.Move(scored.table, {6, 6}, made) && made);
    for (Seat* s : {&scored.black, &scored.white}) {
        s->peer->SendRecord(kMsgPlayerPass, EVENT_PLAYER_PASS_T{0, 0, s->side, scored.table});
        std::this_thread::sleep_for(50ms);
    }
    Ev scoring;
    ASSERT_TRUE(scored.white.Wait(kMsgScoring, &scoring, 3000ms));
    scored.white.peer->SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, scored.table, 2, 6, 1});
    ASSERT_TRUE(scored.white.Wait(kMsgScoring, &scoring, 3000ms, [](const Ev& e) {
        return e.As<EXT_SCORING_T>().dead[1] != 0 || e.As<EXT_SCORING_T>().dead[0] != 0 ||
               e.As<EXT_SCORING_T>().dead[2] != 0;
    }));
    const uint32_t serial = scoring.As<EXT_SCORING_T>().serial;

    // Killed, and down for 1.5 s.
    EXPECT_EQ(run.Stop(SIGKILL), 128 + SIGKILL);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    EXT_SNAPSHOT_T snap;
    ASSERT_TRUE(timed.black.Connect(run, true, &snap)) << run.AllLogs();
    EXPECT_EQ(snap.komi, 65);
    EXPECT_EQ(snap.clock.mainTimeS, 600u);
    EXPECT_EQ(snap.sideToMove, uint32_t(GO_SIDE_BLACK));
    EXPECT_LE(snap.clock.blackMainMs, blackMs);
    EXPECT_GE(snap.clock.blackMainMs + 200, blackMs) << "the time the server was down counted";
    EXPECT_EQ(snap.moves.size(), 2u);

    EXT_SNAPSHOT_T counted;
    ASSERT_TRUE(scored.black.Connect(run, true, &counted));
    ASSERT_TRUE(scored.white.Connect(run, true, nullptr));
    EXPECT_EQ(counted.phase, uint32_t(kPhaseScoring));
    // Both accept the marking they saw before the crash: C3 counts as dead.
    for (Seat* s : {&scored.black, &scored.white})
        s->peer->SendRecord(kMsgAcceptScore, EXT_ACCEPT_T{kMsgAcceptScore, scored.table, serial});
    Ev result;
    ASSERT_TRUE(scored.black.Wait(kMsgGameResult, &result, 3000ms)) << run.AllLogs();
    const auto r = result.As<EXT_RESULT_T>();
    EXPECT_EQ(r.reason, uint32_t(kEndScore));
    EXPECT_EQ(r.blackArea, 0u);
    EXPECT_EQ(r.whiteArea, 81u);
    EXPECT_EQ(r.winner, uint32_t(GO_SIDE_WHITE));
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// The journal's file removed under the running server: it is written again from what the
// server keeps, play goes on, and a crash after that loses nothing that was announced.
TEST(DurableServer, AJournalRemovedUnderTheServerIsWrittenAgain) {
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto games = OpenGames(run, 2);
    const std::vector<Point> seq = Sequence();
    auto play = [&](unsigned from, unsigned to) {
        for (unsigned k = from; k < to; ++k) {
            for (auto& g : games) {
                Seat& mover = k % 2 == 0 ? g->black : g->white;
                bool made = false;
                ASSERT_TRUE(mover.Move(g->table, seq[k], made) && made);
                g->announced.push_back(seq[k]);
            }
        }
    };
    play(0, 6);
    const std::string journal = run.Db() + ".tables";
    ASSERT_EQ(::unlink(journal.c_str()), 0);
    play(6, 10);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadFile(run.Log()).find("was removed; writing it again") != std::string::npos;
    })) << ReadFile(run.Log());
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return ::access(journal.c_str(), F_OK) == 0; }));
    play(10, 12);
    std::string integrity;
    ASSERT_TRUE(run.KillAndRestart(integrity));
    for (auto& g : games) {
        EXT_SNAPSHOT_T snap;
        ASSERT_TRUE(g->black.Connect(run, true, &snap)) << run.AllLogs();
        EXPECT_EQ(snap.moves.size(), 12u);
        g->Check(snap);
        EXPECT_TRUE(g->fault.empty()) << g->fault;
    }
    EXPECT_EQ(run.Stop(SIGKILL), 128 + SIGKILL);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

#if defined(VEXO_CLI_PATH) && defined(VEXO_BOARD_PATH)
// A person at vexo-cli plays black against a person at vexo-board (headless) and the
// server restarts in the middle of the game (while black thinks over its fifth stone, 5 s): both
// come back by themselves, finish the game, and their records equal the archive's.
TEST(DurableServer, TheClientsComeBackByThemselvesAfterARestart) {
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    const std::string cliSgf = dir + "/cli.sgf", boardSgf = dir + "/board.sgf";
    std::ofstream(dir + "/black.txt")
        << "hello ann\ncreate 9 black\nwait offer\naccept\nwait turn\nmove C3\nwait turn\n"
           "move C4\nwait turn 30000\nsleep 5000\nmove C5\nwait turn 30000\nmove C6\nwait turn "
           "30000\n"
           "resign\nwait end 30000\nsave "
        << cliSgf << "\nquit\n";
    std::ofstream(dir + "/white.script")
        << "wait-event start\nwait-event turn\nclick-point G3\nwait-event turn\nclick-point G4\n"
           "wait-event turn 30000\nclick-point G5\nwait-event turn 30000\nclick-point G6\n"
           "wait-event end 30000\nkey S\n";
    const std::string port = std::to_string(run.port);
    vexo::testing::ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", port},
                                    dir + "/cli.log", dir + "/black.txt");
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadFile(dir + "/cli.log").find("table 2 created") != std::string::npos; }));
    vexo::testing::ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", port, "--name", "bob", "--join", "2", "--headless",
         "--script", dir + "/white.script", "--out", dir + "/shots", "--sgf", boardSgf, "--font",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "--size", "800x720"},
        dir + "/board.log");
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadFile(dir + "/cli.log").find("white plays G4") != std::string::npos; },
        60000))
        << ReadFile(dir + "/cli.log");
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(board.Wait(), 0) << ReadFile(dir + "/board.log");
    EXPECT_EQ(cli.Wait(), 0) << ReadFile(dir + "/cli.log");
    const std::string said = ReadFile(dir + "/cli.log");
    for (const char* part : {"the server is restarting; your game will continue",
                             "the server is restarting — reconnecting…", "back in the game"}) {
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    }
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    const std::string exportCmd =
        "'" VEXO_SERVER_PATH "' --db '" + run.Db() + "' --export-sgf '" + dir + "/sgf' >/dev/null";
    ASSERT_EQ(std::system(exportCmd.c_str()), 0);
    const std::string archived = ReadFile(dir + "/sgf/game-1.sgf");
    EXPECT_NE(archived.find(";B[cg];W[gg];B[cf];W[gf];B[ce];W[ge];B[cd];W[gd]"), std::string::npos)
        << archived;
    EXPECT_EQ(ReadFile(cliSgf), archived);
    EXPECT_EQ(ReadFile(boardSgf), archived);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}
#endif

#if defined(VEXO_CLI_PATH) && defined(VEXO_GTP_PATH)
// gnugo through vexo-gtp plays white against a person at vexo-cli and the server restarts
// in the middle of the game: the bridge comes back, gives its engine the game again and
// plays on to the end.
TEST(DurableServer, VexoGtpComesBackAndReplaysTheGameIntoItsEngine) {
    const char* gnugo = "/usr/games/gnugo";
    if (::access(gnugo, X_OK) != 0)
        GTEST_SKIP() << "gnugo is not installed";
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    const std::string port = std::to_string(run.port);
    vexo::testing::ChildProcess engine(
        VEXO_GTP_PATH,
        {"--host", "127.0.0.1", "--port", port, "--name", "gnugo", "--create", "9", "--colour",
         "white", "--games", "1", "--", gnugo, "--mode", "gtp", "--level", "1"},
        dir + "/gtp.log");
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadFile(run.Log()).find("connect: \"gnugo\"") != std::string::npos; }));
    // The person's stones go where the engine is not likely to have played already.
    std::ofstream(dir + "/person.txt")
        << "hello person\njoin 2\nwait start\nwait turn\nmove E5\nwait turn 30000\n"
           "sleep 5000\nmove A9\nwait turn 30000\nmove J1\nwait turn 30000\nresign\n"
           "wait end 30000\nquit\n";
    vexo::testing::ChildProcess person(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", port},
                                       dir + "/person.log", dir + "/person.txt");
    // The restart comes while the person thinks over the second stone.
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadFile(dir + "/person.log").find("white plays") != std::string::npos; },
        60000))
        << ReadFile(dir + "/person.log");
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(person.Wait(), 0) << ReadFile(dir + "/person.log");
    EXPECT_EQ(engine.Wait(), 0) << ReadFile(dir + "/gtp.log");
    const std::string bridge = ReadFile(dir + "/gtp.log");
    for (const char* part : {"the server is restarting — reconnecting…", "back in the game 2"})
        EXPECT_NE(bridge.find(part), std::string::npos) << part << " in " << bridge;
    EXPECT_EQ(bridge.find("refused"), std::string::npos) << bridge;
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    const auto archive = ReadArchive(run.Db());
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive.begin()->second.reason, uint32_t(kEndResign));
    // E5, A9 and the engine's answers, the second after the restart.
    EXPECT_GE(archive.begin()->second.moves.size(), 4u);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}
#endif

// The archive on a filesystem that fills up: no game is lost, and once there is room
// again every game is written and the file is whole.
TEST(DurableServer, TheArchiveOnAFullDiskKeepsItsGamesUntilThereIsRoom) {
    const std::string dir = TempDir(), mnt = dir + "/small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no small filesystem can be mounted here: " << std::strerror(errno);
    // Another file takes most of the room.
    {
        std::ofstream filler(mnt + "/filler", std::ios::binary);
        filler << std::string(700 * 1024, 'x');
    }
    struct Log {
        static void Line(void* self, const char* line) {
            auto* l = static_cast<Log*>(self);
            std::lock_guard<std::mutex> g(l->mu);
            l->text += std::string(line) + "\n";
        }
        std::string Text() {
            std::lock_guard<std::mutex> g(mu);
            return text;
        }
        std::mutex mu;
        std::string text;
    } log;
    std::string error;
    const std::string db = mnt + "/games.sqlite";
    {
        auto a = vexo::app::GameArchive::Open(db, error, &Log::Line, &log);
        ASSERT_TRUE(a) << error;
        auto game = [](unsigned i) {
            ArchivedGame g;
            g.tableId = i;
            g.size = 19;
            g.blackName = "black" + std::to_string(i);
            g.whiteName = "white";
            g.result.reason = kEndResign;
            g.result.winner = GO_SIDE_WHITE;
            for (unsigned k = 0; k < 300; ++k)
                g.moves.push_back({uint8_t(k % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE),
                                   uint8_t(k % 19), uint8_t(k / 19), 0});
            return g;
        };
        unsigned queued = 0;
        for (; queued < 400 && log.Text().find("kept in the queue") == std::string::npos;
             ++queued) {
            ASSERT_TRUE(a->Store(game(queued + 1)));
            a->Flush();
        }
        ASSERT_NE(log.Text().find("kept in the queue"), std::string::npos)
            << "the disk never filled: " << queued << " games";
        // Room again: the other file goes.
        ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
        EXPECT_TRUE(vexo::testing::WaitUntil([&] { return a->StoredCount() == queued; }, 20000))
            << a->StoredCount() << " of " << queued << "\n"
            << log.Text();
        EXPECT_EQ(a->LostCount(), 0u);
    }
    EXPECT_EQ(ServerRun::IntegrityCheck(db), "ok");
    EXPECT_GT(ReadArchive(db).size(), 0u);
    ::umount2(mnt.c_str(), MNT_DETACH);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// The archived games of a PostgreSQL store, as ReadArchive reads a file's.
std::map<unsigned, Archived> ReadPgArchive(const std::string& db) {
    std::map<unsigned, Archived> out;
    vexo::app::PgSession s;
    std::string error;
    EXPECT_TRUE(s.Connect(db, error)) << error;
    const vexo::app::PgResult rows = s.Exec("SELECT table_id, reason, moves FROM games");
    EXPECT_TRUE(rows.Ok()) << rows.Message();
    for (int i = 0; i < rows.Rows(); ++i) {
        Archived& a = out[unsigned(rows.Int(i, 0))];
        a.reason = uint32_t(rows.Int(i, 1));
        const std::vector<uint8_t> b = rows.Bytes(i, 2);
        a.moves.clear();
        for (size_t k = 0; k + 4 <= b.size(); k += 4)
            a.moves.push_back({b[k], b[k + 1], b[k + 2], b[k + 3]});
        ++a.rows;
    }
    return out;
}

// Rows left in the PostgreSQL journal (-1 when it cannot be read).
int64_t PgJournalRows(const std::string& db) {
    vexo::app::PgSession s;
    std::string error;
    if (!s.Connect(db, error))
        return -1;
    const vexo::app::PgResult left = s.Exec("SELECT count(*) FROM vexo_journal");
    return left.Ok() ? left.Int(0, 0) : -1;
}

// The same server on PostgreSQL (--db postgresql://...): the games are played, the server is
// killed and comes back with every table from the journal in the database, the games are
// finished and archived there once each. Run by ctest with its PostgreSQL server (the entry
// vexo_server_on_postgresql); skipped without one.
TEST(DurableServer, OnPostgresqlAKilledServerSetsItsTablesUpFromTheDatabase) {
    VEXO_NEED_PG();
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_FALSE(vexo::testing::FreshPgDatabase("vexo_t_server").empty());
    run.db = vexo::testing::PgTlsUri("vexo_t_server");  // over TLS, the certificate checked
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    EXPECT_NE(ReadFile(run.Log()).find("journal: in the database"), std::string::npos);
    EXPECT_EQ(ReadFile(run.Log()).find("postgres@"), std::string::npos);  // no URI as given
    auto games = OpenGames(run, 4);
    for (auto& g : games) {
        for (unsigned k = 0; k < 7; ++k) {
            Seat& mover = k % 2 == 0 ? g->black : g->white;
            bool made = false;
            ASSERT_TRUE(mover.Move(g->table, Sequence()[k], made) && made);
            g->announced.push_back(Sequence()[k]);
        }
    }
    std::string integrity;
    ASSERT_TRUE(run.KillAndRestart(integrity)) << run.AllLogs();
    EXPECT_NE(ReadFile(run.Log()).find("restore: 4 tables in play"), std::string::npos)
        << ReadFile(run.Log());
    std::atomic<bool> abandon{false};
    std::vector<std::thread> players;
    for (auto& g : games) {
        players.emplace_back([&run, &g, &abandon] {
            bool gone = false;
            if (g->Reconnect(run, gone))
                g->Play(run, 0, abandon);
        });
    }
    for (std::thread& t : players)
        t.join();
    for (auto& g : games) {
        EXPECT_TRUE(g->fault.empty()) << g->fault;
        EXPECT_TRUE(g->finished);
    }
    EXPECT_EQ(run.Stop(SIGTERM), 0);

    ExpectArchivedWhole(ReadPgArchive(run.db), games);
    EXPECT_EQ(PgJournalRows(run.db), 0);  // every game closed
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// PostgreSQL restarted under a running server: the next move is refused with the reason,
// every player hears that the game waits, no new game starts; once the server has
// connected again the games go on by themselves and finish with every announced move.
TEST(DurableServer, OnPostgresqlADatabaseRestartPausesTheGamesAndTheyGoOn) {
    VEXO_NEED_PG();
    const std::string dir = TempDir();
    ServerRun run(dir, {});
    ASSERT_FALSE(vexo::testing::FreshPgDatabase("vexo_t_server").empty());
    run.db = vexo::testing::PgUri("vexo_t_server");
    ASSERT_TRUE(run.Start()) << ReadFile(run.Log());
    auto games = OpenGames(run, 3);
    const std::vector<Point> seq = Sequence();
    for (size_t k = 0; k < 4; ++k) {
        for (auto& g : games) {
            bool made = false;
            ASSERT_TRUE((k % 2 == 0 ? g->black : g->white).Move(g->table, seq[k], made) && made);
            g->announced.push_back(seq[k]);
        }
    }
    ASSERT_TRUE(vexo::testing::KillPgServer());
    {
        auto& g = games[0];
        bool made = true;
        uint32_t why = 0;
        ASSERT_TRUE(g->black.Move(g->table, seq[4], made, &why));
        EXPECT_FALSE(made);
        EXPECT_EQ(why, uint32_t(kWhyStoreFailed));
    }
    auto paused = [](const Ev& e) {
        return e.As<EXT_SERVER_NOTICE_T>().what == kNoticeStorePaused;
    };
    for (auto& g : games) {
        for (Seat* s : {&g->black, &g->white}) {
            EXPECT_TRUE(std::any_of(s->notices.begin(), s->notices.end(), paused) ||
                        s->Wait(kMsgServerNotice, nullptr, 2000ms, paused))
                << s->name;
        }
    }
    {
        Seat newcomer;
        newcomer.name = "newcomer";
        ASSERT_TRUE(newcomer.Connect(run, false, nullptr));
        newcomer.peer->SendRecord(kMsgCreateGame,
                                  EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev no;
        ASSERT_TRUE(newcomer.Wait(kMsgExtRefused, &no, 3000ms));
        EXPECT_EQ(no.As<EXT_REFUSED_T>().reason, uint32_t(kWhyStoreFailed));
    }
    ASSERT_TRUE(vexo::testing::RestartPgServer());
    for (auto& g : games) {
        EXPECT_TRUE(g->black.Wait(kMsgServerNotice, nullptr, 10000ms, [](const Ev& e) {
            return e.As<EXT_SERVER_NOTICE_T>().what == kNoticeStoreBack;
        })) << ReadFile(run.Log());
    }
    EXPECT_NE(ReadFile(run.Log()).find("journal: the database writes again"), std::string::npos);
    std::atomic<bool> abandon{false};
    for (auto& g : games) {
        g->Play(run, 0, abandon);
        EXPECT_TRUE(g->fault.empty()) << g->fault;
        EXPECT_TRUE(g->finished);
    }
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    ExpectArchivedWhole(ReadPgArchive(run.db), games);
    if (!HasFailure())
        (void)std::system(("rm -rf '" + dir + "'").c_str());
}
