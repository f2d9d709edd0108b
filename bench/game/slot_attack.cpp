// vexo-slot-attack: attackers that fill the connection table from many loopback
// addresses, beside an honest pair in a game, against a server in this process.
//
//   vexo-slot-attack [--attack idle|unregistered] [--connections N] [--addresses K]
//                    [--max-connections M] [--seconds S]
//
// idle: N connections (default 4200) from K addresses (default 17, 127.0.0.2 on) that say
// hello and then nothing; unregistered: N (default 5000) from K (default 50) that never
// say hello. Every attacker the server closes is opened again at once. Printed: the
// honest pair's largest gap between a move and its message 13 at both players, and the
// 99th percentile, during S seconds of attack; the time two newcomers from 127.0.0.1 take
// from their first connect to a first move of their own game (a newcomer that is closed
// tries again); the server's peak and settled memory (resident set of this process,
// which the attackers' sockets barely touch).
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/program_flags.h"
#include "support/frames.h"
#include "support/ports.h"
#include "vexo/game/protocol.h"
#include "vexo/game/weiqi_server.h"

using namespace vexo::game;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vexo::testing::Message;
using vexo::testing::ReadMessage;

namespace {

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field) + 1);
    }
    return 0;
}

// A blocking raw connection from a chosen loopback address.
struct Peer {
    winSocketEx sock;
    bool ok = false;
    Peer(const char* from, int port, int recvTimeoutMs) {
        sock.Create();
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        ok = ::bind(int(sock.socketHandle), reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
             sock.Connect("127.0.0.1", unsigned(port)) == WSOCK_SUCCESS;
        sock.set_RecvTimeout(recvTimeoutMs);
    }
    ~Peer() { sock.Close(); }
    template <class T>
    void Send(unsigned type, const T& r) {
        uint8_t wire[T::kWireSize];
        Encode(r, wire);
        CMsg msg(type, sizeof wire, wire);
        msg.Send(&sock);
    }
    void Hello(const char* name) {
        EVENT_NAME_T h{};
        SetName(h.name, name);
        Send(kMsgHello, h);
    }
    // The next message of `type`; type 0 when the connection ended or timed out first.
    Message Until(unsigned type) {
        Message m;
        while (ReadMessage(sock, m)) {
            if (m.type == type)
                return m;
        }
        return Message{};
    }
};

// Owner creates a 19-line table, joiner joins, owner accepts; both wait for the turn.
// Returns the table id, 0 when a connection was closed or a reply did not come.
unsigned StartGame(Peer& owner, Peer& joiner) {
    EVENT_CREATE_GAME_T c{};
    c.size = 19;
    c.side = GO_SIDE_BLACK;
    SetName(c.name, "owner");
    owner.Send(kMsgCreateGame, c);
    const unsigned id = owner.Until(kMsgCreateGameRsp).As<EVENT_CREATE_GAME_RSP_T>().gameId;
    if (id == 0)
        return 0;
    EVENT_JOIN_GAME_T j{};
    SetName(j.name, "joiner");
    j.gameId = id;
    joiner.Send(kMsgJoinGame, j);
    const Message offer = owner.Until(kMsgJoinGame);
    if (offer.type == 0)
        return 0;
    const auto o = offer.As<EVENT_JOIN_GAME_T>();
    EVENT_JOIN_GAME_RSP_T a{};
    a.joinerSide = o.joinerSide;
    a.ownerSide = o.ownerSide;
    a.gameId = id;
    a.joinerId = o.joinerId;
    a.ownerId = o.ownerId;
    a.answer = 1;
    owner.Send(kMsgJoinGameRsp, a);
    if (owner.Until(kMsgNextTurn).type == 0 || joiner.Until(kMsgNextTurn).type == 0)
        return 0;
    return id;
}

bool Move(Peer& mover, Peer& other, unsigned game, unsigned side, unsigned x, unsigned y) {
    mover.Send(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
    return mover.Until(kMsgMoveChessMade).type != 0 && other.Until(kMsgMoveChessMade).type != 0;
}

// The attackers, on one thread: opened once, then every one the server closes again.
class Attack {
  public:
    Attack(int port, int connections, int addresses, bool hello)
        : port_(port), connections_(connections), addresses_(addresses), hello_(hello) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Attack() { End(); }
    void End() {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        fds_.clear();
    }
    bool opened() const { return opened_.load(); }
    long long reopened() const { return reopened_.load(); }

  private:
    int Open(int i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int perAddress = (connections_ + addresses_ - 1) / addresses_;
        const std::string from = "127.0.0." + std::to_string(2 + i / perAddress);
        sockaddr_in src{}, dst{};
        src.sin_family = dst.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &src.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        dst.sin_port = htons(uint16_t(port_));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
            ::close(fd);
            return -1;
        }
        if (hello_) {
            EVENT_NAME_T h{};
            SetName(h.name, "idler");
            uint8_t wire[EVENT_NAME_T::kWireSize];
            Encode(h, wire);
            const auto frame = vexo::testing::Frame(
                kMsgHello, std::vector<unsigned char>(wire, wire + sizeof wire));
            [[maybe_unused]] ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        return fd;
    }
    void Run() {
        fds_.assign(size_t(connections_), -1);
        for (int i = 0; i < connections_ && !stop_.load(); ++i)
            fds_[size_t(i)] = Open(i);
        opened_.store(true);
        char buffer[4096];
        while (!stop_.load()) {
            for (int i = 0; i < connections_ && !stop_.load(); ++i) {
                int& fd = fds_[size_t(i)];
                if (fd >= 0) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                        continue;
                    ::close(fd);
                }
                fd = Open(i);
                reopened_.fetch_add(1);
            }
            std::this_thread::sleep_for(2ms);
        }
        for (int fd : fds_) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    const int port_, connections_, addresses_;
    const bool hello_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, opened_{false};
    std::atomic<long long> reopened_{0};
    std::vector<int> fds_;  // the attack's thread only
};

// Two newcomers from 127.0.0.1: ms from the first connect to the first move of their own
// game, trying again while the server closes them; -1 past the limit.
double NewcomersFirstMove(int port, double limitMs) {
    const auto t0 = Clock::now();
    while (MsSince(t0) < limitMs) {
        Peer a("127.0.0.1", port, 2000), b("127.0.0.1", port, 2000);
        if (!a.ok || !b.ok)
            continue;
        a.Hello("nina");
        b.Hello("nick");
        const unsigned id = StartGame(a, b);
        if (id != 0 && Move(a, b, id, GO_SIDE_BLACK, 3, 3))
            return MsSince(t0);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string attackName = "idle";
    unsigned connections = 0, addresses = 0, maxConnections = 4096, seconds = 10;
    vexo::app::FlagTable flags("vexo-slot-attack", "usage: vexo-slot-attack [flags]",
                               "Attackers fill the connection table of a server in this\n"
                               "process from many loopback addresses beside an honest pair.");
    flags.Text("attack", "idle|unregistered", &attackName, "what the attackers do")
        .Number("connections", "N", &connections, 0, 15000,
                "attackers (0: 4200 idle, 5000 unregistered)")
        .Number("addresses", "K", &addresses, 0, 200,
                "loopback addresses they come from (0: 17 idle, 50 unregistered)")
        .Number("max-connections", "M", &maxConnections, 16, 100000, "the server's limit")
        .Number("seconds", "S", &seconds, 1, 600, "how long the honest pair plays under attack");
    if (const int status = flags.Read(argc, argv); status >= 0)
        return status;
    const bool idle = attackName == "idle";
    if (!idle && attackName != "unregistered")
        return flags.Mistake("--attack is idle or unregistered");
    if (connections == 0)
        connections = idle ? 4200 : 5000;
    if (addresses == 0)
        addresses = idle ? 17 : 50;

    CWeiQiServer server;
    server.init();
    server.SetHandleInterval(0);
    server.SetMaxConnections(int(maxConnections));
    const int port = int(vexo::testing::StartOnFreePort(server));
    if (port == 0) {
        std::fprintf(stderr, "vexo-slot-attack: no free port\n");
        return 1;
    }
    Peer black("127.0.0.1", port, 10000), white("127.0.0.1", port, 10000);
    black.Hello("alice");
    white.Hello("bob");
    const unsigned game = StartGame(black, white);
    if (game == 0) {
        std::fprintf(stderr, "vexo-slot-attack: the honest pair could not start\n");
        return 1;
    }
    const long long idleKiB = StatusKiB("VmRSS:");

    Attack attack(port, int(connections), int(addresses), idle);
    while (!attack.opened())
        std::this_thread::sleep_for(10ms);
    std::thread newcomers;
    double newcomerMs = -2;
    const auto attackStart = Clock::now();
    newcomers = std::thread([&] {
        std::this_thread::sleep_for(1s);
        newcomerMs = NewcomersFirstMove(port, 30000);
    });
    std::vector<double> gaps, restarts;
    unsigned lost = 0;
    unsigned table = game;
    for (unsigned i = 0; MsSince(attackStart) < seconds * 1000.0 && lost == 0; ++i) {
        const unsigned ply = i % 152;  // four rows a side, then a new game
        if (ply == 0 && i > 0) {
            // Both leave and open a new table: the pair must be able to start again.
            const auto t0 = Clock::now();
            black.Send(kMsgExitGame, EVENT_EXIT_GAME_T{kMsgExitGame, table, 0});
            white.Send(kMsgExitGame, EVENT_EXIT_GAME_T{kMsgExitGame, table, 0});
            if (black.Until(kMsgExitGameRsp).type == 0 || white.Until(kMsgExitGameRsp).type == 0 ||
                (table = StartGame(black, white)) == 0) {
                ++lost;
                break;
            }
            restarts.push_back(MsSince(t0));
        }
        const bool blackMoves = ply % 2 == 0;
        const unsigned n = ply / 2;
        const unsigned x = n % 19, y = blackMoves ? 1 + 2 * (n / 19) : 17 - 2 * (n / 19);
        const auto t0 = Clock::now();
        if (!Move(blackMoves ? black : white, blackMoves ? white : black, table,
                  blackMoves ? GO_SIDE_BLACK : GO_SIDE_WHITE, x, y))
            ++lost;
        gaps.push_back(MsSince(t0));
        std::this_thread::sleep_for(20ms);  // a brisk human pace
    }
    newcomers.join();
    const long long peakKiB = StatusKiB("VmHWM:");
    const long long reopened = attack.reopened();
    attack.End();
    std::this_thread::sleep_for(3s);
    const long long settledKiB = StatusKiB("VmRSS:");
    malloc_trim(0);
    const long long trimmedKiB = StatusKiB("VmRSS:");
    std::sort(gaps.begin(), gaps.end());
    const double p99 =
        gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, size_t(double(gaps.size()) * 0.99))];
    std::printf("attack %s: %u connections from %u addresses, limit %u\n", attackName.c_str(),
                connections, addresses, maxConnections);
    std::printf(
        "  honest pair: %zu moves, %u lost, largest gap %.1f ms, p99 %.1f ms; %zu new "
        "games started, slowest %.1f ms\n",
        gaps.size(), lost, gaps.empty() ? 0.0 : gaps.back(), p99, restarts.size(),
        restarts.empty() ? 0.0 : *std::max_element(restarts.begin(), restarts.end()));
    if (newcomerMs >= 0)
        std::printf("  newcomers: first move %.1f ms after their first connect\n", newcomerMs);
    else
        std::printf("  newcomers: no first move within 30 s\n");
    std::printf(
        "  server memory: idle %.1f MiB, peak %.1f MiB, settled %.1f MiB (%.1f MiB once "
        "the allocator gives back its free pages)\n",
        double(idleKiB) / 1024, double(peakKiB) / 1024, double(settledKiB) / 1024,
        double(trimmedKiB) / 1024);
    std::printf("  attackers reopened %lld times; connections now %d\n", reopened,
                server.GetConnectionCount());
    server.Stop();
    return lost == 0 && newcomerMs >= 0 ? 0 : 1;
}
