// vexo-load's epoll mode and its peer: games driven over raw non-blocking sockets by a few
// threads (no client library, two threads per player less), and a trivial single-thread
// epoll echo server with 112-byte ping-pong, to measure in the same run.
#pragma once

#include <functional>
#include <memory>

#include "vexo/net/stream_filter.h"

#include <string>

#include "vexo/net/tls_filter.h"

namespace vexo::load {

struct EpollResult {
    bool ok = false;          // every game finished, nothing lost
    double seconds = 0;       // of the play phase
    double setupSeconds = 0;  // registering and pairing every game
    unsigned long long moves = 0, received13 = 0, lost = 0;
    double p50Us = 0, p99Us = 0, maxUs = 0;
    unsigned finished = 0, stuck = 0;
};

// Plays `games` random legal games of `moves` moves on `size` lines against host:port with
// `threads` driver threads. With paceMs above 0 a player moves that long after its turn
// came (a human pace; first moves spread over one pace); sources above 1 spreads the
// connections over the loopback addresses 127.0.0.1 to 127.0.0.<sources>; quietSeated
// asks the server to send seated players the updates of their own table only; with a
// filter maker every connection passes its bytes through a filter of its own (TLS, the
// WebSocket door) from its first byte.
using FilterMaker = std::function<std::unique_ptr<vexo::net::StreamFilter>()>;
EpollResult RunEpollGames(const std::string& host, unsigned port, unsigned games, unsigned moves,
                          unsigned size, unsigned threads, unsigned seed, unsigned paceMs = 0,
                          unsigned sources = 1, bool quietSeated = false,
                          FilterMaker makeFilter = nullptr);

// Names the players PREFIX + b/w + index (several loads on the nodes of one cluster,
// where names are unique across the nodes); before RunEpollGames.
void SetNamePrefix(const std::string& prefix);

// Starts a single-thread epoll echo server on a kernel-chosen loopback port, drives
// `connections` connections of 112-byte ping-pong from `threads` threads for `seconds`,
// and returns the round trips per second.
double RunEchoPeer(unsigned connections, unsigned threads, double seconds);

}  // namespace vexo::load
