// vexo-load: many games at once against a vexo server over loopback.
//
// N games, two real clients each, register, pair up (create, join, accept) and then play
// random legal games concurrently: each player keeps a rules engine of its game, picks a
// random legal point when the opponent's move arrives and sends it. Measures the accepted
// moves per second at the server and the latency from sending a move to receiving its
// message 13, and checks that nothing is lost (every accepted move reaches both players).
//
//   vexo-load [--games N] [--moves M] [--size S] [--host H --port P] [--seed X]
//             [--epoll THREADS [--pace-ms MS] [--sources K] [--quiet-seated]]
//             [--echo CONNECTIONS]
//             [--read-workers N]
// Without --host it starts its own server in this process (handling interval 0, N read
// workers).
// --epoll drives the players over raw non-blocking sockets from a few threads instead of
// one client object (two threads) per player; --echo then measures, in the same run, a
// single-thread epoll echo server doing 112-byte ping-pong over that many connections.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/game_archive.h"
#include "archive/table_journal_file.h"
#include "common/program_flags.h"
#include "load_epoll.h"
#include "support/ports.h"
#include "support/test_ca.h"
#include "vexo/game/protocol.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/game/weiqi_server.h"
#include "vexo/net/tls_filter.h"
#include "vexo/net/web_door.h"
#include "vexo/net/websocket_client.h"
#include "vexo/rules/logic_go.h"

using namespace vexo::game;
using Clock = std::chrono::steady_clock;

namespace {

struct Game;

// One player: a client and the listener that hears it (on the client's handling thread,
// which is also the only thread that sends on this connection once the game runs).
struct LoadPlayer : CEventDispatcher {
    LoadPlayer() { InitListener(); }
    void InitListener() override {
        listener.callback = &LoadPlayer::OnEventThunk;
        listener.context = this;
    }
    static void OnEventThunk(void* self, ModelEvent* e) {
        static_cast<LoadPlayer*>(self)->OnEvent(e);
    }
    void OnEvent(ModelEvent* e);
    void SendMove();
    void Leave();

    std::unique_ptr<CWeiQiClient> client;
    Game* game = nullptr;
    unsigned side = 0;
    // Set-up replies, waited for by the set-up thread.
    CMutex mu;
    std::condition_variable cv;
    EVENT_CREATE_GAME_RSP_T created VEXO_GUARDED_BY(mu){};
    EVENT_JOIN_GAME_T offer VEXO_GUARDED_BY(mu){};
    bool started VEXO_GUARDED_BY(mu) = false;
    // Handling thread only while playing; read by main after the run.
    unsigned received13 = 0;
    Clock::time_point sentAt;
    std::vector<float> latencyUs;
};

struct Game {
    CMutex mu;  // both players' threads pick moves
    std::unique_ptr<CLogicGo> engine VEXO_PT_GUARDED_BY(mu);
    std::mt19937 rng VEXO_GUARDED_BY(mu);
    unsigned moves VEXO_GUARDED_BY(mu) = 0;      // moves sent
    unsigned confirmed VEXO_GUARDED_BY(mu) = 0;  // moves whose message 13 reached their mover
    bool done VEXO_GUARDED_BY(mu) = false;       // no legal point was left
    unsigned id = 0;
    unsigned target = 0;  // moves this game plays
    LoadPlayer black, white;
};

unsigned gSize = 19;
unsigned gMovesPerGame = 300;
// Games of different lengths whose players leave when done, so that the server frees
// (and an archive stores) tables while the other games play.
bool gTurnover = false;
std::atomic<unsigned> gFinished{0};
std::atomic<unsigned> gStuck{0};
CMutex gDoneMu;
std::condition_variable gDoneCv;

void FinishGame() {
    gFinished.fetch_add(1);
    CLockGuard g(gDoneMu);
    gDoneCv.notify_all();
}

void LoadPlayer::SendMove() {
    EVENT_MOVE_CHESS_T m{kMsgMoveChess, side, 0, 0, 0, game->id, 0};
    {
        CLockGuard g(game->mu);
        if (game->done || game->moves >= game->target) {
            return;
        }
        bool found = false;
        unsigned n = gSize;
        for (int tries = 0; tries < 64 && !found; ++tries) {
            unsigned x = game->rng() % n, y = game->rng() % n;
            found = game->engine->Move(x, y, side) == 1;
            if (found) {
                m.x = x;
                m.y = y;
            }
        }
        for (unsigned p = 0; p < n * n && !found; ++p) {
            if (game->engine->Move(p % n, p / n, side) == 1) {
                m.x = p % n;
                m.y = p / n;
                found = true;
            }
        }
        if (!found) {  // no legal point left: the game ends early
            game->done = true;
            gStuck.fetch_add(1);
            FinishGame();
            return;
        }
        ++game->moves;
    }
    sentAt = Clock::now();
    client->HandleUIMoveChess(&m);
}

void LoadPlayer::OnEvent(ModelEvent* e) {
    switch (unsigned(e->type)) {
        case kMsgCreateGameRsp: {
            CLockGuard g(mu);
            std::memcpy(&created, reinterpret_cast<void*>(e->data), sizeof created);
            cv.notify_all();
            break;
        }
        case kMsgJoinGame: {
            CLockGuard g(mu);
            std::memcpy(&offer, reinterpret_cast<void*>(e->data), sizeof offer);
            cv.notify_all();
            break;
        }
        case kMsgStartGame: {
            CLockGuard g(mu);
            started = true;
            cv.notify_all();
            break;
        }
        case kMsgMoveChessMade: {
            EVENT_MOVE_CHESS_T m;
            std::memcpy(&m, reinterpret_cast<void*>(e->data), sizeof m);
            ++received13;
            if (m.side == side) {
                latencyUs.push_back(
                    std::chrono::duration<float, std::micro>(Clock::now() - sentAt).count());
                bool last;
                {
                    CLockGuard g(game->mu);
                    last = ++game->confirmed == game->target;
                }
                if (last) {
                    FinishGame();  // the game's last move is confirmed
                    if (gTurnover)
                        Leave();
                }
            } else {
                SendMove();
            }
            break;
        }
        case kMsgPlayerExit:
            if (gTurnover)
                Leave();  // the opponent is done: the table goes
            break;
        default:
            break;
    }
}

void LoadPlayer::Leave() {
    EVENT_EXIT_GAME_T r{0, game->id, 0};
    client->ExitGame(&r);
}

template <class Pred>
bool WaitFor(LoadPlayer& p, Pred pred) VEXO_EXCLUDES(p.mu) {
    CLockGuard g(p.mu);
    return CCondWait(p.cv, p.mu, std::chrono::seconds(20), pred);
}

bool Connect(LoadPlayer& p, const std::string& host, unsigned port, const char* name) {
    p.client = std::make_unique<CWeiQiClient>();
    p.client->init();
    p.client->SetHandleInterval(0);
    p.ConnectDispatcher(p.client.get());
    if (p.client->Connect(host.c_str(), port) != 1)
        return false;
    char buf[kNameBytes];
    SetName(buf, name);
    p.client->HelloServer(buf);
    return true;
}

// Registers both players of a game, opens the table and seats them.
bool SetUp(Game& g, const std::string& host, unsigned port, unsigned index) {
    std::string b = "black" + std::to_string(index), w = "white" + std::to_string(index);
    if (!Connect(g.black, host, port, b.c_str()) || !Connect(g.white, host, port, w.c_str())) {
        return false;
    }
    char buf[kNameBytes];
    SetName(buf, b.c_str());
    g.black.client->CreateGame(buf, GO_SIDE_BLACK, int(gSize));
    if (!WaitFor(g.black, [&]() VEXO_REQUIRES(g.black.mu) { return g.black.created.gameId != 0; }))
        return false;
    {
        CLockGuard lock(g.black.mu);
        g.id = g.black.created.gameId;
    }
    SetName(buf, w.c_str());
    g.white.client->JoinGame(buf, 0, g.id);
    if (!WaitFor(g.black, [&]() VEXO_REQUIRES(g.black.mu) { return g.black.offer.gameId == g.id; }))
        return false;
    EVENT_JOIN_GAME_T offer;
    {
        CLockGuard lock(g.black.mu);
        offer = g.black.offer;
    }
    EVENT_JOIN_GAME_RSP_T yes{};
    yes.joinerSide = offer.joinerSide;
    yes.ownerSide = offer.ownerSide;
    yes.gameId = g.id;
    yes.joinerId = offer.joinerId;
    yes.ownerId = offer.ownerId;
    yes.answer = 1;
    g.black.client->JoinGameRsp(&yes);
    return WaitFor(g.white, [&]() VEXO_REQUIRES(g.white.mu) { return g.white.started; }) &&
           WaitFor(g.black, [&]() VEXO_REQUIRES(g.black.mu) { return g.black.started; });
}

}  // namespace

// Stores `count` games of gMovesPerGame moves straight into the archive, as fast as the
// queue takes them, and prints the games and moves written per second.
bool MeasureWrites(vexo::app::GameArchive& archive, unsigned count) {
    ArchivedGame g;
    g.size = gSize;
    g.komi = 75;
    g.blackName = "load-black";
    g.whiteName = "load-white";
    g.startUnixMs = 1700000000000;
    g.endUnixMs = 1700000600000;
    g.result = EXT_RESULT_T{kMsgGameResult, 2, GO_SIDE_BLACK, kEndResign, 0, 0, 0, 75};
    for (unsigned i = 0; i < gMovesPerGame; ++i) {
        g.moves.push_back({uint8_t(i % 2 ? GO_SIDE_WHITE : GO_SIDE_BLACK), uint8_t(i % gSize),
                           uint8_t((i / gSize) % gSize), 0});
    }
    const uint64_t before = archive.StoredCount();
    const auto start = Clock::now();
    for (unsigned i = 0; i < count; ++i) {
        ArchivedGame copy = g;
        copy.tableId = i + 2;
        while (!archive.Store(std::move(copy))) {
            archive.Flush();  // the queue is full: let the worker catch up
            copy = g;
        }
    }
    archive.Flush();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t stored = archive.StoredCount() - before;
    std::printf(
        "archive writes      %llu games of %u moves in %.3f s: %.0f games/s, %.0f moves/s\n",
        static_cast<unsigned long long>(stored), gMovesPerGame, s, double(stored) / s,
        double(stored) * gMovesPerGame / s);
    return stored == count;
}

void PrintEpoll(const char* what, const vexo::load::EpollResult& r) {
    std::printf(
        "%-6s %s: %llu moves in %.3f s: %.0f moves/s; move -> 13 p50 %.0f us, p99 %.0f "
        "us, max %.0f us; set-up %.3f s; %u of games finished, %llu lost\n",
        what, r.ok ? "OK" : "FAILED", r.moves, r.seconds, double(r.moves) / r.seconds, r.p50Us,
        r.p99Us, r.maxUs, r.setupSeconds, r.finished, r.lost);
}

// The same games over plain connections, then over TLS (another port of the same
// server, a certificate made now), one after the other in this run.
int RunPlainThenTls(CWeiQiServer& server, const std::string& host, unsigned port, unsigned games,
                    unsigned threads, unsigned seed, unsigned paceMs, unsigned sources,
                    bool quietSeated) {
    vexo::testing::TestCa ca;
    const auto cert = ca.Issue("load", {"localhost"}, {"127.0.0.1"});
    std::string error;
    auto serverTls = vexo::net::TlsServerContext::Create(cert.certFile, cert.keyFile, error);
    auto clientTls = vexo::net::TlsClientContext::Create(ca.caFile(), error);
    const unsigned tlsPort = vexo::testing::FreePort();
    if (!serverTls || !clientTls || server.AddListener(int(tlsPort), serverTls.get()) != 1) {
        std::fprintf(stderr, "vexo-load: no TLS port: %s\n", error.c_str());
        return 1;
    }
    std::printf("vexo-load (epoll, %u threads): %u games of %u moves on %u lines, plain then TLS\n",
                threads, games, gMovesPerGame, gSize);
    const auto plain = vexo::load::RunEpollGames(host, port, games, gMovesPerGame, gSize, threads,
                                                 seed, paceMs, sources, quietSeated);
    PrintEpoll("plain", plain);
    // The plain players' names must be gone before the same names come back.
    while (server.GetRegisteredCount() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto secure = vexo::load::RunEpollGames(host, tlsPort, games, gMovesPerGame, gSize,
                                                  threads, seed, paceMs, sources, quietSeated,
                                                  [&] { return clientTls->Make("127.0.0.1"); });
    PrintEpoll("tls", secure);
    std::printf("TLS moves/s are %.2fx of plain\n",
                (double(secure.moves) / secure.seconds) / (double(plain.moves) / plain.seconds));
    server.Stop();
    return plain.ok && secure.ok ? 0 : 1;
}

// The same games over plain TCP, then through the web door's WebSocket (one binary
// message per frame), against the same server in the same run.
int RunPlainThenWebSocket(CWeiQiServer& server, const std::string& host, unsigned port,
                          unsigned games, unsigned threads, unsigned seed, unsigned paceMs,
                          unsigned sources, bool quietSeated) {
    vexo::net::WebDoor door;
    const unsigned webPort = vexo::testing::FreePort();
    if (!door.Open(vexo::net::WebDoorOptions{}) || server.AddListener(int(webPort), &door) != 1) {
        std::fprintf(stderr, "vexo-load: no WebSocket port\n");
        return 1;
    }
    std::printf(
        "vexo-load (epoll, %u threads): %u games of %u moves on %u lines, plain then WebSocket\n",
        threads, games, gMovesPerGame, gSize);
    const auto plain = vexo::load::RunEpollGames(host, port, games, gMovesPerGame, gSize, threads,
                                                 seed, paceMs, sources, quietSeated);
    PrintEpoll("plain", plain);
    while (server.GetRegisteredCount() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string hostField = "127.0.0.1:" + std::to_string(webPort);
    const auto ws = vexo::load::RunEpollGames(
        host, webPort, games, gMovesPerGame, gSize, threads, seed, paceMs, sources, quietSeated,
        [&] { return vexo::net::MakeWebSocketClient(hostField); });
    PrintEpoll("websocket", ws);
    std::printf("WebSocket moves/s are %.2fx of plain\n",
                (double(ws.moves) / ws.seconds) / (double(plain.moves) / plain.seconds));
    server.Stop();
    return plain.ok && ws.ok ? 0 : 1;
}

// The epoll load on an own server, with a table journal or without.
vexo::load::EpollResult RunOwn(vexo::app::FileJournal* journal, unsigned games,
                               unsigned epollThreads, unsigned seed, unsigned paceMs,
                               unsigned sources, bool quietSeated, unsigned readWorkers) {
    CWeiQiServer server;
    server.init();
    server.SetJournal(journal);
    server.SetHandleInterval(0);
    server.SetReadWorkers(readWorkers);
    server.SetMaxPerAddress(0);
    const unsigned port = vexo::testing::StartOnFreePort(server);
    if (port == 0) {
        vexo::load::EpollResult none{};
        return none;
    }
    vexo::load::EpollResult r =
        vexo::load::RunEpollGames("127.0.0.1", port, games, gMovesPerGame, gSize, epollThreads,
                                  seed, paceMs, sources, quietSeated);
    server.Stop();
    return r;
}

void PrintRun(const char* label, const vexo::load::EpollResult& r) {
    std::printf(
        "%-12s %llu moves in %.3f s: %.0f moves/s; move -> 13 p50 %.0f us, p99 %.0f us, "
        "max %.0f us; %u of the games finished, %llu lost\n",
        label, r.moves, r.seconds, r.seconds > 0 ? double(r.moves) / r.seconds : 0, r.p50Us,
        r.p99Us, r.maxUs, r.finished, r.lost);
}

// Durable games against none, side by side in one process.
int CompareDurable(const std::string& path, unsigned commitMs, unsigned games,
                   unsigned epollThreads, unsigned seed, unsigned paceMs, unsigned sources,
                   bool quietSeated, unsigned readWorkers) {
    std::printf(
        "vexo-load (epoll, %u threads): %u games of %u moves on %u lines, journal %s "
        "flushed every %u ms\n",
        epollThreads, games, gMovesPerGame, gSize, path.c_str(), commitMs);
    const vexo::load::EpollResult off =
        RunOwn(nullptr, games, epollThreads, seed, paceMs, sources, quietSeated, readWorkers);
    PrintRun("journal off", off);
    std::remove(path.c_str());
    std::string error;
    auto journal = vexo::app::FileJournal::Open(path, commitMs, error);
    if (!journal) {
        std::fprintf(stderr, "vexo-load: %s\n", error.c_str());
        return 1;
    }
    const vexo::load::EpollResult on =
        RunOwn(journal.get(), games, epollThreads, seed, paceMs, sources, quietSeated, readWorkers);
    PrintRun("journal on", on);
    journal->Close();  // the last flush counts too
    const double rateOff = off.seconds > 0 ? double(off.moves) / off.seconds : 0;
    const double rateOn = on.seconds > 0 ? double(on.moves) / on.seconds : 0;
    std::printf(
        "durable/plain moves/s %.2fx; longest wait of a record for the disk %lld ms "
        "(what a power loss could take)\n",
        rateOff > 0 ? rateOn / rateOff : 0, static_cast<long long>(journal->LongestUnflushedMs()));
    std::remove(path.c_str());
    std::remove((path + ".lock").c_str());
    const bool ok = off.ok && on.ok;
    std::printf("%s\n", ok ? "OK: nothing lost" : "FAILED");
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    unsigned games = 200, port = 0, seed = 1, writeGames = 2000, epollThreads = 0,
             echoConnections = 0, paceMs = 0, sources = 1, readWorkers = 0;
    bool quietSeated = false, tls = false, ws = false;
    std::string host, dbPath = "none", caFile, journalPath, namePrefix;
    unsigned commitMs = vexo::app::kDefaultCommitIntervalMs;
    vexo::app::FlagTable flags("vexo-load", "usage: vexo-load [flags]",
                               "Plays many random games at once against a vexo server and\n"
                               "measures moves per second and move latency.");
    flags.Number("games", "N", &games, 1, 25000, "concurrent games (above 2000 only with --epoll)")
        .Number("moves", "M", &gMovesPerGame, 1, 100000, "moves per game")
        .Number("size", "S", &gSize, 5, 19, "board size")
        .Text("host", "HOST", &host, "server to load (default: a server started in this process)")
        .Number("port", "PORT", &port, 0, 65535,
                "its port (0: 7777, or one the kernel picks for the own server)")
        .Number("seed", "X", &seed, 0, 0xFFFFFFFFu, "random seed")
        .Number("epoll", "THREADS", &epollThreads, 0, 256,
                "drive the players from this many epoll threads (0: a client object each)")
        .Number("pace-ms", "MS", &paceMs, 0, 600000,
                "with --epoll, each player moves MS after its turn came (a human pace; 0: at "
                "once)")
        .Number("sources", "K", &sources, 1, 250,
                "with --epoll, connections spread over the loopback addresses 127.0.0.1 to "
                "127.0.0.K (more connections than one address has ports for)")
        .Number("read-workers", "N", &readWorkers, 0, EVENT_SOCKET_MAX_READ_WORKERS,
                "the own server's read workers (0: its default, one per core)")
        .Switch("ws", &ws,
                "with --epoll and the own server: play the games over plain connections, then "
                "the same games through the WebSocket door, and compare")
        .Switch("tls", &tls,
                "with --epoll and the own server: play the games over plain connections, then "
                "the same games over TLS (a certificate made at start), and compare")
        .Text("ca", "FILE", &caFile,
              "with --epoll and --host: speak TLS to that server, trusting the CA of FILE")
        .Switch("quiet-seated", &quietSeated,
                "with --epoll, players ask to hear the table updates of their own table only "
                "while seated (extension bit 11)")
        .Number("echo", "CONNECTIONS", &echoConnections, 0, 100000,
                "also measure a single-thread epoll echo server (112-byte ping-pong) over "
                "this many connections (0: not)")
        .Text("name-prefix", "TEXT", &namePrefix,
              "with --epoll, the players' names begin with TEXT (loads on several nodes of "
              "one cluster)")
        .Switch("turnover", &gTurnover,
                "games of M/2 to M moves whose players leave when done (the server frees "
                "their tables while the others play)")
        .Text("db", "PATH", &dbPath,
              "the own server keeps its archive there (none: no archive); also measures the "
              "archive's write rate")
        .Text("journal", "PATH", &journalPath,
              "with --epoll, the load runs twice in this process: on an own server without a "
              "table journal, then on one that journals every move at PATH (durable games)")
        .Number("commit-interval-ms", "MS", &commitMs, 1, 60000,
                "how often the journal is flushed to the disk")
        .Number("write-games", "N", &writeGames, 0, 1000000,
                "games of M moves stored straight into the archive to measure its write rate");
    if (int status = flags.Read(argc, argv); status >= 0)
        return status;
    vexo::load::SetNamePrefix(namePrefix);
    if (epollThreads == 0 && (games > 2000 || paceMs > 0 || sources > 1 || quietSeated))
        return flags.Mistake(
            "more than 2000 games, --pace-ms, --sources and --quiet-seated need --epoll");

    std::unique_ptr<vexo::app::GameArchive> archive;
    if (dbPath != "none") {
        std::string error;
        archive = vexo::app::GameArchive::Open(dbPath, error);
        if (!archive) {
            std::fprintf(stderr, "vexo-load: %s\n", error.c_str());
            return 1;
        }
        if (!host.empty())
            return flags.Mistake("--db is for the own server (no --host)");
    }
    if (!journalPath.empty()) {
        if (!host.empty() || epollThreads == 0)
            return flags.Mistake("--journal needs the own server (no --host) and --epoll");
        return CompareDurable(journalPath, commitMs, games, epollThreads, seed, paceMs, sources,
                              quietSeated, readWorkers);
    }
    std::unique_ptr<CWeiQiServer> server;
    if (host.empty()) {
        host = "127.0.0.1";
        server = std::make_unique<CWeiQiServer>();
        server->init();
        server->SetArchive(archive.get());
        server->SetHandleInterval(0);
        server->SetReadWorkers(readWorkers);
        // Every connection of the load comes from 127.0.0.1, and every one has its place
        // (a full server would close idle players to make room for the next ones).
        server->SetMaxPerAddress(0);
        server->SetMaxConnections(int(std::max(2 * games + 512, 4096u)));
        if (port != 0)
            port = server->StartServer(int(port)) == 1 ? port : 0;
        else
            port = vexo::testing::StartOnFreePort(*server);
        if (port == 0) {
            std::fprintf(stderr, "vexo-load: cannot start a server\n");
            return 1;
        }
    } else if (port == 0) {
        port = 7777;
    }

    if (tls && (epollThreads == 0 || !server))
        return flags.Mistake("--tls needs --epoll and the own server (no --host)");
    if (ws && (epollThreads == 0 || !server))
        return flags.Mistake("--ws needs --epoll and the own server (no --host)");
    if (epollThreads > 0 && ws)
        return RunPlainThenWebSocket(*server, host, port, games, epollThreads, seed, paceMs,
                                     sources, quietSeated);
    if (epollThreads > 0 && tls)
        return RunPlainThenTls(*server, host, port, games, epollThreads, seed, paceMs, sources,
                               quietSeated);
    std::unique_ptr<vexo::net::TlsClientContext> remoteTls;
    if (!caFile.empty()) {
        std::string error;
        remoteTls = vexo::net::TlsClientContext::Create(caFile, error);
        if (!remoteTls || epollThreads == 0 || server)
            return flags.Mistake("--ca needs --epoll and --host (and a readable CA file)");
    }
    if (epollThreads > 0) {
        vexo::load::EpollResult r = vexo::load::RunEpollGames(
            host, port, games, gMovesPerGame, gSize, epollThreads, seed, paceMs, sources,
            quietSeated,
            remoteTls ? vexo::load::FilterMaker([&] { return remoteTls->Make(host); })
                      : vexo::load::FilterMaker());
        std::printf(
            "vexo-load (epoll, %u threads): %u games of %u moves on %u lines, %u "
            "connections\n",
            epollThreads, games, gMovesPerGame, gSize, games * 2);
        std::printf("set-up              %.3f s\n", r.setupSeconds);
        std::printf("finished games      %u of %u (%u ran out of legal points)\n", r.finished,
                    games, r.stuck);
        std::printf("accepted moves      %llu in %.3f s: %.0f moves/s\n", r.moves, r.seconds,
                    double(r.moves) / r.seconds);
        std::printf("move -> message 13  p50 %.0f us, p99 %.0f us, max %.0f us\n", r.p50Us, r.p99Us,
                    r.maxUs);
        std::printf("messages 13         %llu received, %llu lost\n", r.received13, r.lost);
        if (echoConnections > 0) {
            const double trips = vexo::load::RunEchoPeer(echoConnections, epollThreads, 2.0);
            std::printf(
                "echo peer           %.0f round trips/s over %u connections; moves/s "
                "are %.2fx of it\n",
                trips, echoConnections, trips > 0 ? double(r.moves) / r.seconds / trips : 0);
        }
        std::printf("%s\n", r.ok ? "OK: nothing lost" : "FAILED");
        if (server)
            server->Stop();
        return r.ok ? 0 : 1;
    }

    std::vector<std::unique_ptr<Game>> all(games);
    for (unsigned i = 0; i < games; ++i) {
        all[i] = std::make_unique<Game>();
        Game& g = *all[i];
        {
            CLockGuard lock(g.mu);
            g.engine = std::make_unique<CLogicGo>(gSize);
            g.engine->StartGame(gSize);
            g.rng.seed(seed * 7919u + i);
        }
        g.target =
            gTurnover ? gMovesPerGame / 2 + (i * 7919u) % (gMovesPerGame / 2 + 1) : gMovesPerGame;
        g.black.game = g.white.game = &g;
        g.black.side = GO_SIDE_BLACK;
        g.white.side = GO_SIDE_WHITE;
    }
    // Set up in parallel: each client's Connect pauses briefly.
    std::atomic<bool> setupFailed{false};
    {
        std::vector<std::thread> setup;
        unsigned workers = std::min(games, 25u);
        for (unsigned w = 0; w < workers; ++w) {
            setup.emplace_back([&, w] {
                for (unsigned i = w; i < games; i += workers) {
                    if (!SetUp(*all[i], host, port, i))
                        setupFailed = true;
                }
            });
        }
        for (auto& t : setup)
            t.join();
    }
    if (setupFailed) {
        std::fprintf(stderr, "vexo-load: setting the games up failed\n");
        return 1;
    }
    std::printf("vexo-load: %u games of %u moves on %u lines, %u connections, server %s:%u\n",
                games, gMovesPerGame, gSize, games * 2, host.c_str(), port);

    auto start = Clock::now();
    for (auto& g : all)
        g->black.SendMove();
    {
        CLockGuard lk(gDoneMu);
        CCondWait(gDoneCv, gDoneMu, std::chrono::seconds(120),
                  [&] { return gFinished.load() >= games; });
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Let the last messages of early-ended games arrive, then stop every client.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& g : all) {
        g->black.client->Stop();
        g->white.client->Stop();
    }

    uint64_t moves = 0, received = 0, lost = 0;
    std::vector<float> lat;
    for (auto& g : all) {
        unsigned played = 0;
        {
            CLockGuard lk(g->mu);
            played = g->moves;
        }
        moves += played;
        for (LoadPlayer* p : {&g->black, &g->white}) {
            received += p->received13;
            lat.insert(lat.end(), p->latencyUs.begin(), p->latencyUs.end());
        }
        unsigned sent = played;
        if (g->black.received13 < sent)
            lost += sent - g->black.received13;
        if (g->white.received13 < sent)
            lost += sent - g->white.received13;
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double q) {
        return lat.empty() ? 0.0 : double(lat[std::min(lat.size() - 1, size_t(q * lat.size()))]);
    };
    unsigned finished = gFinished.load();
    std::printf("finished games      %u of %u (%u ran out of legal points)\n", finished, games,
                gStuck.load());
    std::printf("accepted moves      %llu in %.3f s: %.0f moves/s\n",
                static_cast<unsigned long long>(moves), seconds, double(moves) / seconds);
    std::printf("move -> message 13  p50 %.0f us, p99 %.0f us, max %.0f us (%zu samples)\n",
                pct(0.50), pct(0.99), lat.empty() ? 0.0 : double(lat.back()), lat.size());
    std::printf("messages 13         %llu received, %llu expected, %llu lost\n",
                static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(2 * moves), static_cast<unsigned long long>(lost));
    bool ok = finished >= games && lost == 0 && received == 2 * moves;
    std::printf("%s\n", ok ? "OK: nothing lost" : "FAILED");
    all.clear();
    if (server)
        server->Stop();
    server.reset();
    if (archive) {
        const auto flushStart = Clock::now();
        archive->Flush();
        std::printf(
            "archive             %llu games stored (%llu lost); %.3f s to write the rest "
            "after the run\n",
            static_cast<unsigned long long>(archive->StoredCount()),
            static_cast<unsigned long long>(archive->LostCount()),
            std::chrono::duration<double>(Clock::now() - flushStart).count());
        ok = ok && archive->LostCount() == 0;
        if (writeGames > 0)
            ok = MeasureWrites(*archive, writeGames) && ok;
    }
    return ok ? 0 : 1;
}
