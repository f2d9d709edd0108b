// vexo-load's epoll mode: games driven over raw non-blocking sockets by a few threads,
// and the single-thread epoll echo peer measured in the same run.
//
//   (top)                       connecting, seating, moves due, the driving threads
//   ---- the echo peer ----     112-byte ping-pong over epoll
#include "load_epoll.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/frames.h"
#include "vexo/core/memory.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/net/msg.h"
#include "vexo/net/tls_filter.h"
#include "vexo/rules/logic_go.h"

using namespace vexo::game;
using Clock = std::chrono::steady_clock;

namespace vexo::load {
namespace {

unsigned gSize = 19, gMoves = 300, gPaceMs = 0, gSources = 1;
bool gQuietSeated = false;
std::string gNamePrefix;
// Null: plain connections; else every player speaks TLS, trusting this context.
FilterMaker gMakeFilter;

// Binds fd to loopback source address 127.0.0.(1 + index % gSources), so that more
// connections than one address has ports for can reach one server port.
bool BindSource(int fd, unsigned index) {
    if (gSources <= 1)
        return true;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + index % gSources);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
}

// Returns a connected, blocking socket, or -1 with nothing left open. The host must be a dotted
// IPv4 address, since inet_pton resolves no names.
int ConnectTo(const std::string& host, unsigned port, unsigned source = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 || !BindSource(fd, source) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Frames are small; without this the kernel could hold one back to join it with later data,
    // and that delay would show up in the measured latency.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Continues after partial sends until every byte is handed over. On a non-blocking socket with a
// full buffer it retries at once, so the calling thread spins until there is room. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

template <class T>
std::vector<unsigned char> RecordFrame(unsigned type, const T& record) {
    std::vector<unsigned char> payload(T::kWireSize);
    Encode(record, payload.data());
    return vexo::testing::Frame(type, payload);
}

// One connection: frames rebuilt from 56-byte chunks of whatever arrives.
struct Reader {
    CMsgAssembler assembler;
    unsigned char chunk[MSG_CHUNK_SIZE];
    // Bytes of chunk already filled; below MSG_CHUNK_SIZE between calls, so a chunk may be split
    // over any number of reads.
    size_t have = 0;
    // Feeds bytes; calls on(type, payload) for each message.
    template <class On>
    void Feed(const unsigned char* p, size_t n, On on) {
        // With 56-byte chunks, 40 bytes held and 100 arriving: 16 complete the first chunk, 56
        // make the second, and 28 stay for the next call.
        while (n > 0) {
            size_t take = std::min(n, MSG_CHUNK_SIZE - have);
            std::memcpy(chunk + have, p, take);
            have += take;
            p += take;
            n -= take;
            if (have < MSG_CHUNK_SIZE)
                break;
            have = 0;
            if (assembler.PutChunk(chunk) == CMsgAssembler::kComplete) {
                // The message taken out is owned here and freed right after the callback, so the
                // callback must copy any payload it wants to keep.
                CMsg* m = assembler.TakeMessage();
                on(m->GetMessageType(), m->data, m->length);
                VEXO_FREE(m->data);
                delete m;
            }
        }
    }
};

struct RawGame;

struct RawPlayer {
    int fd = -1;
    std::unique_ptr<vexo::net::StreamFilter> tls;  // with --tls or --ws: the connection's filter
    unsigned side = 0;
    RawGame* game = nullptr;
    Reader reader;
    Clock::time_point sentAt;
    unsigned received13 = 0;
    std::vector<float> latencyUs;
};

// Sends protocol bytes to the player's connection (through its TLS filter, if any).
bool Send(RawPlayer& p, const std::vector<unsigned char>& bytes) {
    if (!p.tls)
        return SendAll(p.fd, bytes);
    std::string wire;
    if (p.tls->ToPeer(bytes.data(), bytes.size(), wire) != vexo::net::FilterResult::kOk)
        return false;
    return SendAll(p.fd, std::vector<unsigned char>(wire.begin(), wire.end()));
}

// Wire bytes from the player's connection to protocol bytes: `out` (the bytes themselves
// when plain). False when the filter fails.
bool Unwrap(RawPlayer& p, const unsigned char* buf, size_t n, std::string& out) {
    out.clear();
    if (!p.tls) {
        out.assign(reinterpret_cast<const char*>(buf), n);
        return true;
    }
    std::string back;
    const bool ok = p.tls->FromPeer(buf, n, out, back) == vexo::net::FilterResult::kOk;
    if (!back.empty())
        SendAll(p.fd, std::vector<unsigned char>(back.begin(), back.end()));
    return ok;
}

// The TLS handshake on a new, still blocking connection.
bool Handshake(RawPlayer& p) {
    p.tls = gMakeFilter();
    std::string hello, plain;
    if (!p.tls || p.tls->ToPeer(nullptr, 0, hello) != vexo::net::FilterResult::kOk ||
        !SendAll(p.fd, std::vector<unsigned char>(hello.begin(), hello.end())))
        return false;
    unsigned char buf[16384];
    while (!p.tls->Ready()) {
        const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
        if (n <= 0 || !Unwrap(p, buf, size_t(n), plain))
            return false;
    }
    return true;
}

// Blocking read until a message of `type` arrives; its payload. False when the
// connection ends.
bool ReadUntil(RawPlayer& p, unsigned type, std::vector<unsigned char>& out) {
    bool found = false;
    unsigned char buf[4096];
    std::string plain;
    while (!found) {
        ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
        if (n <= 0 || !Unwrap(p, buf, size_t(n), plain))
            return false;
        p.reader.Feed(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                      [&](unsigned t, const unsigned char* d, unsigned len) {
                          if (!found && t == type) {
                              out.assign(d, d + len);
                              found = true;
                          }
                      });
    }
    return true;
}

// Both players share one local engine, which serves to find legal moves. A game is done when its
// mover has seen gMoves confirmations, or when no legal move was found, in which case stuck is set
// as well.
struct RawGame {
    std::unique_ptr<CLogicGo> engine;
    std::mt19937 rng;
    unsigned id = 0, sent = 0, confirmed = 0;
    bool done = false, stuck = false;
    RawPlayer black, white;
};

// A random legal point for `side` (applied to the game's engine), or false.
bool PickMove(RawGame& g, unsigned side, unsigned& x, unsigned& y) {
    // Move both tests and plays the point, so the first accepted try is final. Random tries are
    // quick on an open board; on a crowded one they may all miss, and the scan below then settles
    // whether any point is left.
    for (int tries = 0; tries < 64; ++tries) {
        x = g.rng() % gSize;
        y = g.rng() % gSize;
        if (g.engine->Move(x, y, side) == 1)
            return true;
    }
    for (unsigned p = 0; p < gSize * gSize; ++p) {
        x = p % gSize;
        y = p / gSize;
        if (g.engine->Move(x, y, side) == 1)
            return true;
    }
    return false;
}

void SendMove(RawPlayer& p) {
    RawGame& g = *p.game;
    unsigned x = 0, y = 0;
    if (g.done || g.sent >= gMoves)
        return;
    if (!PickMove(g, p.side, x, y)) {
        g.done = g.stuck = true;
        return;
    }
    ++g.sent;
    p.sentAt = Clock::now();
    Send(p,
         RecordFrame(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, p.side, x, y, 0, g.id, 0}));
}

bool SetUp(RawGame& g, const std::string& host, unsigned port, unsigned index) {
    g.black.fd = ConnectTo(host, port, 2 * index);
    g.white.fd = ConnectTo(host, port, 2 * index + 1);
    if (g.black.fd < 0 || g.white.fd < 0)
        return false;
    if (gMakeFilter && (!Handshake(g.black) || !Handshake(g.white)))
        return false;
    for (RawPlayer* p : {&g.black, &g.white}) {
        EVENT_NAME_T hello{};
        hello.type = kMsgHello;
        std::string name = gNamePrefix + (p == &g.black ? "b" : "w");
        name.append(std::to_string(index));
        SetName(hello.name, name.c_str());
        Send(*p, RecordFrame(kMsgHello, hello));
        if (gQuietSeated)
            Send(*p, RecordFrame(kMsgExtHello,
                                 EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtQuietSeated}));
    }
    Send(g.black, RecordFrame(kMsgCreateGame,
                              EVENT_CREATE_GAME_T{kMsgCreateGame, gSize, GO_SIDE_BLACK, {}}));
    std::vector<unsigned char> got;
    EVENT_CREATE_GAME_RSP_T created{};
    if (!ReadUntil(g.black, kMsgCreateGameRsp, got) || !Decode(got.data(), got.size(), created))
        return false;
    g.id = created.gameId;
    EVENT_JOIN_GAME_T join{};
    join.type = kMsgJoinGame;
    join.gameId = g.id;
    std::string joiner = gNamePrefix + "w";
    joiner.append(std::to_string(index));
    SetName(join.name, joiner.c_str());
    Send(g.white, RecordFrame(kMsgJoinGame, join));
    EVENT_JOIN_GAME_T offer{};
    if (!ReadUntil(g.black, kMsgJoinGame, got) || !Decode(got.data(), got.size(), offer))
        return false;
    EVENT_JOIN_GAME_RSP_T yes{};
    yes.joinerSide = offer.joinerSide;
    yes.ownerSide = offer.ownerSide;
    yes.gameId = g.id;
    yes.joinerId = offer.joinerId;
    yes.ownerId = offer.ownerId;
    yes.answer = 1;
    Send(g.black, RecordFrame(kMsgJoinGameRsp, yes));
    return ReadUntil(g.white, kMsgStartGame, got) && ReadUntil(g.black, kMsgStartGame, got);
}

// Players whose turn has come, with the time they move at (gPaceMs after the opponent's
// move arrived). One driver thread's; times only grow, so the front is the next due.
using DueList = std::deque<std::pair<Clock::time_point, RawPlayer*>>;

void MoveNow(RawPlayer& p, std::atomic<unsigned>& finished) {
    SendMove(p);
    if (p.game->stuck)
        finished.fetch_add(1);
}

void OnMessage(RawPlayer& p, unsigned type, const unsigned char* d, unsigned len,
               std::atomic<unsigned>& finished, DueList& due) {
    if (type != kMsgMoveChessMade)
        return;
    EVENT_MOVE_CHESS_T m{};
    if (!Decode(d, len, m))
        return;
    ++p.received13;
    RawGame& g = *p.game;
    // A confirmed move reaches both players. The mover's copy gives the latency and counts towards
    // the end of the game; the other player's copy means it is that player's turn. So a black move
    // is confirmed on black's connection and triggers white's reply on white's.
    if (m.side == p.side) {
        p.latencyUs.push_back(
            std::chrono::duration<float, std::micro>(Clock::now() - p.sentAt).count());
        if (++g.confirmed == gMoves) {
            g.done = true;
            finished.fetch_add(1);
        }
    } else if (gPaceMs == 0) {
        MoveNow(p, finished);
    } else {
        due.emplace_back(Clock::now() + std::chrono::milliseconds(gPaceMs), &p);
    }
}

// Makes the moves that are due; the wait until the next one (at most 100 ms).
int MoveDue(DueList& due, std::atomic<unsigned>& finished) {
    // Read once, so moves that fall due while others are being made wait for the next call.
    const auto now = Clock::now();
    while (!due.empty() && due.front().first <= now) {
        MoveNow(*due.front().second, finished);
        due.pop_front();
    }
    if (due.empty())
        return 100;
    // Rounded up: a wait of 0.4 ms becomes 1 ms, where rounding down would give 0 and make the
    // caller poll in a tight loop. The cap of 100 ms lets Drive look at its deadline regularly.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due.front().first - now);
    return int(std::min<long long>(100, wait.count()));
}

// Plays the games of one thread until each is done.
void Drive(std::vector<RawGame*> games, std::atomic<unsigned>& finished) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    for (RawGame* g : games) {
        for (RawPlayer* p : {&g->black, &g->white}) {
            fcntl(p->fd, F_SETFL, fcntl(p->fd, F_GETFL) | O_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.ptr = p;
            epoll_ctl(ep, EPOLL_CTL_ADD, p->fd, &e);
        }
    }
    DueList due;
    if (gPaceMs == 0) {
        for (RawGame* g : games)
            SendMove(g->black);
    } else {
        // First moves spread over one pace, as players who sat down at different times.
        const auto start = Clock::now();
        for (size_t i = 0; i < games.size(); ++i)
            due.emplace_back(start + std::chrono::milliseconds(gPaceMs * i / games.size()),
                             &games[i]->black);
    }
    auto allDone = [&] {
        return std::all_of(games.begin(), games.end(), [](RawGame* g) { return g->done; });
    };
    const auto deadline = Clock::now() + std::chrono::seconds(120) +
                          std::chrono::milliseconds(uint64_t(gPaceMs) * gMoves);
    epoll_event events[256];
    unsigned char buf[65536];
    std::string plain;
    while (!allDone() && Clock::now() < deadline) {
        int n = epoll_wait(ep, events, 256, MoveDue(due, finished));
        for (int i = 0; i < n; ++i) {
            auto* p = static_cast<RawPlayer*>(events[i].data.ptr);
            for (;;) {
                ssize_t got = ::recv(p->fd, buf, sizeof buf, 0);
                if (got <= 0 || !Unwrap(*p, buf, size_t(got), plain))
                    break;
                p->reader.Feed(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                               [&](unsigned t, const unsigned char* d, unsigned len) {
                                   OnMessage(*p, t, d, len, finished, due);
                               });
            }
        }
    }
    // The last messages 13 of the games that ended early still arrive.
    const auto drainUntil = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < drainUntil) {
        int n = epoll_wait(ep, events, 256, 20);
        for (int i = 0; i < n; ++i) {
            auto* p = static_cast<RawPlayer*>(events[i].data.ptr);
            ssize_t got;
            while ((got = ::recv(p->fd, buf, sizeof buf, 0)) > 0 &&
                   Unwrap(*p, buf, size_t(got), plain)) {
                p->reader.Feed(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                               [&](unsigned t, const unsigned char* d, unsigned len) {
                                   if (t == kMsgMoveChessMade)
                                       ++p->received13;
                                   (void)d;
                                   (void)len;
                               });
            }
        }
    }
    ::close(ep);
}

}  // namespace

void SetNamePrefix(const std::string& prefix) {
    gNamePrefix = prefix;
}

EpollResult RunEpollGames(const std::string& host, unsigned port, unsigned games, unsigned moves,
                          unsigned size, unsigned threads, unsigned seed, unsigned paceMs,
                          unsigned sources, bool quietSeated, FilterMaker makeFilter) {
    gMakeFilter = std::move(makeFilter);
    gSize = size;
    gMoves = moves;
    gPaceMs = paceMs;
    gSources = std::max(1u, sources);
    gQuietSeated = quietSeated;
    EpollResult r;
    std::vector<std::unique_ptr<RawGame>> all(games);
    for (unsigned i = 0; i < games; ++i) {
        all[i] = std::make_unique<RawGame>();
        RawGame& g = *all[i];
        g.engine = std::make_unique<CLogicGo>(size);
        g.engine->StartGame(size);
        g.rng.seed(seed * 7919u + i);
        g.black.game = g.white.game = &g;
        g.black.side = GO_SIDE_BLACK;
        g.white.side = GO_SIDE_WHITE;
    }
    const auto setupStart = Clock::now();
    {
        // In parallel, as many players would arrive.
        std::atomic<bool> failed{false};
        std::vector<std::thread> setup;
        const unsigned workers = std::min(games, 25u);
        for (unsigned w = 0; w < workers; ++w) {
            setup.emplace_back([&, w] {
                for (unsigned i = w; i < games; i += workers) {
                    if (!failed && !SetUp(*all[i], host, port, i) && !failed.exchange(true))
                        std::fprintf(stderr, "vexo-load: game %u could not be set up (%s)\n", i,
                                     std::strerror(errno));
                }
            });
        }
        for (auto& t : setup)
            t.join();
        if (failed)
            return r;
    }
    r.setupSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();
    threads = std::max(1u, std::min(threads, games));
    std::vector<std::vector<RawGame*>> share(threads);
    for (unsigned i = 0; i < games; ++i)
        share[i % threads].push_back(all[i].get());
    std::atomic<unsigned> finished{0};
    const auto start = Clock::now();
    {
        std::vector<std::thread> drivers;
        for (auto& s : share)
            drivers.emplace_back([&s, &finished] { Drive(s, finished); });
        for (auto& t : drivers)
            t.join();
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count() - 0.2;
    std::vector<float> lat;
    for (auto& g : all) {
        r.moves += g->sent;
        r.stuck += g->stuck ? 1 : 0;
        r.finished += g->done ? 1 : 0;
        for (RawPlayer* p : {&g->black, &g->white}) {
            r.received13 += p->received13;
            if (p->received13 < g->sent)
                r.lost += g->sent - p->received13;
            lat.insert(lat.end(), p->latencyUs.begin(), p->latencyUs.end());
            ::close(p->fd);
        }
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double q) {
        return lat.empty() ? 0.0 : double(lat[std::min(lat.size() - 1, size_t(q * lat.size()))]);
    };
    r.p50Us = pct(0.5);
    r.p99Us = pct(0.99);
    r.maxUs = lat.empty() ? 0.0 : double(lat.back());
    r.ok = r.finished == games && r.lost == 0;
    return r;
}

// ---- the echo peer --------------------------------------------------------------------

namespace {

// Serves all echo connections on one thread until stopFd becomes readable. Epoll is
// level-triggered here, so one accept or one recv per event is enough: whatever is left is
// reported again by the next wait.
void EchoServe(int listener, int stopFd) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {listener, stopFd}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    }
    epoll_event events[256];
    char buf[65536];
    for (;;) {
        int n = epoll_wait(ep, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == stopFd) {
                ::close(ep);
                return;
            }
            if (fd == listener) {
                int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0) {
                    int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                }
                continue;
            }
            ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got <= 0) {
                ::close(fd);
                continue;
            }
            ssize_t at = 0;
            while (at < got) {
                ssize_t w = ::send(fd, buf + at, size_t(got - at), MSG_NOSIGNAL);
                if (w <= 0 && errno != EAGAIN)
                    break;
                // A full socket buffer gives w = -1; counting that as 0 keeps the position where
                // it was, and the loop tries the same bytes again.
                at += std::max<ssize_t>(w, 0);
            }
        }
    }
}

}  // namespace

// Returns round trips per second over all connections, or 0 if the listener or the stop pipe
// cannot be made. The port is left 0 in the bind, so the kernel chooses a free one, and
// getsockname reads it back for the clients.
double RunEchoPeer(unsigned connections, unsigned threads, double seconds) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listener);
        return 0;
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return 0;
    std::thread server([&] { EchoServe(listener, stop[0]); });
    const unsigned port = ntohs(a.sin_port);
    std::vector<int> fds;
    for (unsigned i = 0; i < connections; ++i)
        fds.push_back(ConnectTo("127.0.0.1", port));
    const std::vector<unsigned char> ping = vexo::testing::Frame(1, {});  // 112 bytes
    std::atomic<unsigned long long> trips{0};
    threads = std::max(1u, std::min(threads, connections));
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> drivers;
    for (unsigned t = 0; t < threads; ++t) {
        drivers.emplace_back([&, t] {
            int ep = epoll_create1(EPOLL_CLOEXEC);
            // Bytes of the current echo received so far, indexed like fds. Each thread touches
            // just its own stride of connections.
            std::vector<size_t> have(fds.size(), 0);
            for (size_t i = t; i < fds.size(); i += threads) {
                fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.u64 = i;
                epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
                // Puts one ping in flight on each connection; the loop below sends the next only
                // when a whole one is back, so the rate is set by round trips, not by bulk
                // throughput.
                SendAll(fds[i], ping);
            }
            unsigned long long mine = 0;
            epoll_event events[256];
            unsigned char buf[4096];
            while (Clock::now() < end) {
                int n = epoll_wait(ep, events, 256, 50);
                for (int i = 0; i < n; ++i) {
                    size_t k = events[i].data.u64;
                    ssize_t got;
                    while ((got = ::recv(fds[k], buf, sizeof buf, 0)) > 0) {
                        have[k] += size_t(got);
                        // TCP may split an echo: 70 bytes and then 42 make one trip of 112.
                        while (have[k] >= ping.size()) {
                            have[k] -= ping.size();
                            ++mine;
                            SendAll(fds[k], ping);
                        }
                    }
                }
            }
            // Counted locally and added once, so the threads do not contend for the shared counter
            // while measuring.
            trips.fetch_add(mine);
            ::close(ep);
        });
    }
    for (auto& d : drivers)
        d.join();
    ::write(stop[1], "x", 1);
    // The byte in the pipe wakes EchoServe from its endless wait. The descriptors are closed only
    // after this join, because the server thread uses the listener and the pipe until it returns.
    server.join();
    for (int fd : fds)
        ::close(fd);
    ::close(listener);
    ::close(stop[0]);
    ::close(stop[1]);
    return double(trips.load()) / seconds;
}

}  // namespace vexo::load
