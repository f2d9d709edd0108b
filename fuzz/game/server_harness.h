// What the game server's fuzz targets share: three loopback connections whose far ends are
// drained, delivery of messages straight to the dispatcher, and the server's invariants.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/ports.h"
#include "vexo/game/protocol.h"
#include "vexo/game/weiqi_server.h"

using namespace vexo::game;

namespace fuzzgame {

struct Conn {
    winSocketEx server;  // the server's end, handed to the handlers
    winSocketEx peer;    // the client's end, drained after every message
};

// Three connections over loopback (on a port the kernel picks), made on first use and
// kept for the whole run.
inline Conn* Connections() {
    static Conn* conns = [] {
        static Conn c[3];
        static winSocket listener;
        const unsigned port = vexo::testing::ListenOnFreePort(listener, 8);
        if (port == 0)
            std::abort();
        for (Conn& k : c) {
            k.peer.Create();
            if (k.peer.Connect("127.0.0.1", port) != WSOCK_SUCCESS ||
                k.server.Accept(listener.socketHandle) != WSOCK_SUCCESS) {
                std::abort();
            }
            fcntl(int(k.peer.socketHandle), F_SETFL, O_NONBLOCK);
        }
        return c;
    }();
    return conns;
}

inline void Drain(Conn& c) {
    char buf[4096];
    while (::recv(int(c.peer.socketHandle), buf, sizeof buf, 0) > 0) {
    }
}

inline void Deliver(CWeiQiServer& server, Conn& c, unsigned type, const void* data,
                    unsigned length) {
    CMsg msg(type, length, data);
    server.HandleMsg(&c.server, &msg);
    Drain(c);
}

template <class T>
inline void DeliverRecord(CWeiQiServer& server, Conn& c, unsigned type, const T& r) {
    uint8_t wire[T::kWireSize];
    Encode(r, wire);
    Deliver(server, c, type, wire, sizeof wire);
}

inline void Hello(CWeiQiServer& server, Conn& c) {
    EVENT_NAME_T h{};
    SetName(h.name, "fuzz");
    DeliverRecord(server, c, kMsgHello, h);
}

// Player 2 (on joiner) asks to play white at table 2, and its owner, player 1 (on owner),
// accepts.
inline void JoinFirstTable(CWeiQiServer& server, Conn& owner, Conn& joiner) {
    EVENT_JOIN_GAME_T join{};
    join.type = kMsgJoinGame;
    join.gameId = 2;
    DeliverRecord(server, joiner, kMsgJoinGame, join);
    EVENT_JOIN_GAME_RSP_T yes{};
    yes.joinerSide = GO_SIDE_WHITE;
    yes.ownerSide = GO_SIDE_BLACK;
    yes.gameId = 2;
    yes.joinerId = 2;
    yes.ownerId = 1;
    yes.answer = 1;
    DeliverRecord(server, owner, kMsgJoinGameRsp, yes);
}

// Every seat names a registered player; counts and id indexes match the lists.
inline void CheckInvariants(CWeiQiServer& server) {
    unsigned players = 0;
    for (CGoPlayer* p = server.firstPlayer; p != nullptr; p = p->next)
        ++players;
    if (players != server.playerCount)
        std::abort();
    unsigned tables = 0;
    for (CGoInstance* t = server.firstInstance; t != nullptr; t = t->next) {
        ++tables;
        for (CGoPlayer* seated : {t->blackPlayer, t->whitePlayer}) {
            if (seated == nullptr)
                continue;
            bool found = false;
            for (CGoPlayer* p = server.firstPlayer; p != nullptr; p = p->next) {
                found = found || p == seated;
            }
            if (!found)
                std::abort();
        }
        if (!IsValidBoardSize(t->GetGameSize()))
            std::abort();
        // Observers are registered players, none of them seated at the table they watch.
        for (CGoPlayer* o : t->GetObservers()) {
            bool found = false;
            for (CGoPlayer* p = server.firstPlayer; p != nullptr; p = p->next)
                found = found || p == o;
            if (!found || t->IsPlayerAlreadIn(o))
                std::abort();
        }
    }
    if (tables != server.instanceCount)
        std::abort();
    // The id indexes hold exactly the listed players and tables.
    if (server.playerById.size() != players || server.instanceById.size() != tables)
        std::abort();
    for (CGoPlayer* p = server.firstPlayer; p != nullptr; p = p->next) {
        if (server.GetPlayer(p->GetPlayerId()) != p)
            std::abort();
    }
}

// A server clock that the input moves by hand.
class FuzzClock : public CGameClock {
  public:
    int64_t NowMs() override { return now; }
    int64_t now = 1000000;
};

}  // namespace fuzzgame
