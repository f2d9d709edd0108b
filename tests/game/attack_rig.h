// Attacks from raw peers beside an honest pair of players, with the figures that judge
// them: the honest pair's largest gap between a move and its message 13 at both players
// and the 99th percentile, the server's peak resident memory during the attack and what
// is left once the attackers have gone, and the time a newcomer takes from connecting to
// its first move. The server runs in this process; the attackers are plain sockets (no
// threads of their own), so the resident memory is the server's.
//
// The unit tests run each attack at a small size; bench/game/hostile_bench.cpp runs the
// same attacks at full size.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_net_util.h"
#include "support/frames.h"
#include "vexo/game/protocol_ext.h"

namespace gametest {

// Memory figures mean something only without a sanitizer: AddressSanitizer keeps freed
// memory in quarantine (256 MiB) and ThreadSanitizer shadows all of it. Under one the
// figures are printed, not held to the bounds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryFiguresHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryFiguresHold = false;
#else
constexpr bool kMemoryFiguresHold = true;
#endif
#else
constexpr bool kMemoryFiguresHold = true;
#endif

// Resident memory of this process, bytes.
inline long long ResidentBytes() {
    long long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

inline double MiB(long long bytes) {
    return double(bytes) / double(1 << 20);
}

// Samples the resident memory every 5 ms on its own thread until Stop.
class PeakSampler {
  public:
    PeakSampler() {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                peak_.store(std::max(peak_.load(), ResidentBytes()));
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~PeakSampler() { Stop(); }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;
    // The largest resident size seen.
    long long Stop() {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        return peak_.load();
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long long> peak_{0};
    std::thread thread_;  // last: starts once the members above exist
};

// The figures of one attack.
struct AttackFigures {
    double maxGapMs = 0, p99Ms = 0;
    unsigned moves = 0;
    long long idleBytes = 0, peakBytes = 0, settledBytes = 0;
    double newcomerMs = 0;
};

inline void PrintFigures(const char* what, const AttackFigures& f) {
    std::printf(
        "[ figures  ] %s: honest %u moves, largest gap %.1f ms, p99 %.1f ms; server "
        "idle %.1f MiB, peak %.1f MiB, settled %.1f MiB; newcomer's first move %.0f ms\n",
        what, f.moves, f.maxGapMs, f.p99Ms, MiB(f.idleBytes), MiB(f.peakBytes), MiB(f.settledBytes),
        f.newcomerMs);
    std::fflush(stdout);
}

// Black and white play `moves` moves on 19 lines (rows that never touch, so nothing is
// captured), one every 20 ms; each move waits for its message 13 at both players. Fills
// the gap figures.
inline void PlayHonest(Player& black, Player& white, unsigned game, unsigned moves,
                       AttackFigures& f) {
    std::vector<double> ms;
    for (unsigned i = 0; i < moves; ++i) {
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
        std::this_thread::sleep_for(20ms);
    }
    std::sort(ms.begin(), ms.end());
    f.moves = unsigned(ms.size());
    if (!ms.empty()) {
        f.maxGapMs = ms.back();
        f.p99Ms = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    }
}

// Two newcomers connect, register, sit down and play a first move: the time it took, ms
// (1e9 when the move never came).
inline double NewcomerFirstMove(int port) {
    const auto t0 = std::chrono::steady_clock::now();
    Player a(port, "nina"), b(port, "nils");
    const unsigned game = StartGame(a, b, 9);
    a.Move(game, GO_SIDE_BLACK, 4, 4);
    Ev e;
    if (!b.ui.inbox.Next(e, 10000ms))
        return 1e9;
    while (e.type != kMsgMoveChessMade) {
        if (!b.ui.inbox.Next(e, 10000ms))
            return 1e9;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Plain attacker connections from loopback source addresses 127.0.0.2 up, `perSource`
// from each; they send what they are told and read only when asked.
class AttackerSet {
  public:
    // A receive buffer above 0 is set on each connection (small: the kernel keeps little
    // of what the server sends to a connection that does not read).
    // Opens them 100 at a time, each batch once the server has taken the one before (the
    // listen backlog would drop the rest, and their frames would come seconds late).
    AttackerSet(TestServer& ts, unsigned count, unsigned sources, unsigned firstSource = 2,
                int receiveBuffer = 0) {
        const int port = ts.port;
        const int before = ts.server.GetConnectionCount();
        for (unsigned i = 0; i < count; ++i) {
            if (i % 100 == 0) {
                vexo::testing::WaitUntil(
                    [&] { return ts.server.GetConnectionCount() >= before + int(i); }, 5000);
            }
            const std::string from = "127.0.0." + std::to_string(firstSource + i % sources);
            const int fd = Open(from.c_str(), port, receiveBuffer);
            if (fd >= 0)
                fds_.push_back(fd);
        }
    }
    ~AttackerSet() { CloseAll(); }
    AttackerSet(const AttackerSet&) = delete;
    AttackerSet& operator=(const AttackerSet&) = delete;

    size_t Size() const { return fds_.size(); }
    int Fd(size_t i) const { return fds_[i]; }
    // Sends `bytes` on every connection (blocking); connections the server has closed
    // are passed over.
    void SendAll(const std::vector<unsigned char>& bytes) {
        for (int fd : fds_)
            Put(fd, bytes);
    }
    static bool Put(int fd, const std::vector<unsigned char>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        return true;
    }
    // Reads and throws away what has arrived on every connection, without waiting.
    void DrainAll() {
        char buffer[65536];
        for (int fd : fds_) {
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
        }
    }
    void CloseAll() {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }

  private:
    static int Open(const char* from, int port, int receiveBuffer) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    std::vector<int> fds_;
};

// Frames an attacker sends.
inline std::vector<unsigned char> HelloBytes(const char* name) {
    EVENT_NAME_T h{};
    SetName(h.name, name);
    std::vector<unsigned char> p(EVENT_NAME_T::kWireSize);
    Encode(h, p.data());
    return vexo::testing::Frame(kMsgHello, p);
}
inline std::vector<unsigned char> ExtHelloBytes(uint32_t features) {
    std::vector<unsigned char> p(EXT_HELLO_T::kWireSize);
    Encode(EXT_HELLO_T{kMsgExtHello, kExtVersion, features}, p.data());
    return vexo::testing::Frame(kMsgExtHello, p);
}
inline std::vector<unsigned char> SayBytes(uint32_t gameId, const std::string& text) {
    return vexo::testing::Frame(kMsgSay, EncodeSay(gameId, text));
}
inline std::vector<unsigned char> ListExtBytes(uint32_t after = 0) {
    std::vector<unsigned char> p(EXT_GAME_REQ_T::kWireSize);
    Encode(EXT_GAME_REQ_T{kMsgListExt, after}, p.data());
    return vexo::testing::Frame(kMsgListExt, p);
}
inline std::vector<unsigned char> CreateBytes(unsigned size) {
    std::vector<unsigned char> p(EVENT_CREATE_GAME_T::kWireSize);
    Encode(EVENT_CREATE_GAME_T{kMsgCreateGame, size, GO_SIDE_BLACK, {}}, p.data());
    return vexo::testing::Frame(kMsgCreateGame, p);
}
inline void Append(std::vector<unsigned char>& to, const std::vector<unsigned char>& more,
                   int times = 1) {
    for (int i = 0; i < times; ++i)
        to.insert(to.end(), more.begin(), more.end());
}

// Runs an attack beside an honest pair at ts: `attack` starts it (and returns a function
// that ends it: the attackers close). The honest pair plays `moves` moves meanwhile, then
// a newcomer plays its first move; the memory is sampled throughout and once more when
// the attackers' connections are gone and the server has settled.
inline AttackFigures RunAttack(TestServer& ts, const char* what, unsigned moves,
                               const std::function<std::function<void()>()>& attack) {
    AttackFigures f;
    Player black(ts.port, "alice"), white(ts.port, "bob");
    const unsigned game = StartGame(black, white, 19);
    f.idleBytes = ResidentBytes();
    PeakSampler peak;
    std::function<void()> stop = attack();
    PlayHonest(black, white, game, moves, f);
    f.newcomerMs = NewcomerFirstMove(ts.port);
    stop();
    vexo::testing::WaitUntil([&] { return ts.server.GetConnectionCount() <= 2; }, 20000);
    std::this_thread::sleep_for(500ms);
    f.peakBytes = peak.Stop();
    f.settledBytes = ResidentBytes();
    PrintFigures(what, f);
    return f;
}

// The goals, with room for a loaded machine on the percentile and the settled memory.
inline void ExpectGoalsHeld(const AttackFigures& f, unsigned moves) {
    EXPECT_EQ(f.moves, moves);
    EXPECT_LT(f.maxGapMs, 2000.0);
    EXPECT_LT(f.p99Ms, 1000.0);
    if (kMemoryFiguresHold) {
        EXPECT_LT(f.peakBytes, 512ll << 20);
    }
    EXPECT_LT(f.newcomerMs, 5000.0);
}

// Lobby chat fan-out: `count` connections from four addresses register, speak chat and
// each say `lines` lobby lines of 200 bytes at once; they never read. Returns the end of
// the attack.
inline std::function<void()> ChatFanOut(TestServer& ts, unsigned count, unsigned lines) {
    auto set = std::make_shared<AttackerSet>(ts, count, 4, 2, 4096);
    std::vector<unsigned char> blob = HelloBytes("chatter");
    Append(blob, ExtHelloBytes(kExtChat));
    Append(blob, SayBytes(0, std::string(200, 'x')), int(lines));
    set->SendAll(blob);
    return [set] { set->CloseAll(); };
}

// Waits until the server lists at least `tables` tables, asking over the protocol as any
// peer would (its lists belong to its handling thread), a few times a second (table lists
// have a budget); the number last listed.
inline unsigned WaitForTables(int port, unsigned tables, int timeoutMs) {
    RawPeer asker(port);
    unsigned listed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (listed < tables && std::chrono::steady_clock::now() < end) {
        EVENT_NAME_T l{};
        l.type = kMsgListGames;
        asker.SendRecord(kMsgListGames, l);
        for (Ev e; asker.inbox.Next(e, 1000ms);) {
            if (e.type == kMsgListGamesRsp) {
                listed = e.As<EVENT_LIST_GAMES_RSP_HDR_T>().count;
                break;
            }
        }
        if (listed < tables)
            std::this_thread::sleep_for(200ms);
    }
    return listed;
}

// Lobby list amplification: `tables` tables are opened (by owners that say nothing more),
// then `readers` connections ask for the lobby list again as soon as they have read the
// last reply. Returns the end of the attack; `pulled` counts the bytes
// the readers got.
inline std::function<void()> LobbyPull(TestServer& ts, unsigned tables, unsigned readers,
                                       std::shared_ptr<std::atomic<long long>> pulled) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto threads = std::make_shared<std::vector<std::thread>>();
    auto owners = std::make_shared<AttackerSet>(ts, tables, 12, 10);  // under 256 each
    // The owners read what the server tells them (every table that opens), so that none
    // is dropped for output it does not take.
    threads->emplace_back([owners, stop] {
        while (!stop->load()) {
            owners->DrainAll();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<unsigned char> own = HelloBytes("owner");
    Append(own, ExtHelloBytes(kExtQuietSeated));
    Append(own, CreateBytes(9));
    owners->SendAll(own);
    std::printf("[ setup    ] %u tables open\n", WaitForTables(ts.port, tables + 1, 60000));
    // The readers frame their input properly (a long reply comes in several chunks).
    auto set = std::make_shared<std::vector<std::unique_ptr<RawPeer>>>();
    for (unsigned i = 0; i < readers; ++i) {
        set->push_back(std::make_unique<RawPeer>(ts.port));
        RawPeer& r = *set->back();
        r.Hello("reader");
        r.SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtLobby});
        r.inbox.Until(kMsgExtWelcome);
        threads->emplace_back([&r, stop, pulled] {
            while (!stop->load()) {
                r.SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
                Ev e;
                // A refused request gets no reply: ask again after a while.
                while (r.inbox.Next(e, 100ms)) {
                    pulled->fetch_add((long long)e.bytes.size());
                    if (e.type == kMsgListExtRsp)
                        break;
                }
            }
        });
    }
    return [set, owners, stop, threads] {
        stop->store(true);
        for (auto& t : *threads)
            t.join();
        set->clear();
        owners->CloseAll();
    };
}

}  // namespace gametest
