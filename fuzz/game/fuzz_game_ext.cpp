// Fuzzes the game server's extension handlers: extension records (and moves and passes)
// from three connections that asked for every extension (handicap and undo too), broken
// connections, reclaims with the seat tokens, and a manual clock that moves, against a
// fresh server per input. The server is not started: messages go straight to its
// dispatcher, deadlines to OnTick.
//
// Input: byte 0 picks the start: bit 0 players 1 and 2 playing on 5 lines at table 2
// (bit 1: with a clock of 2 s and one 1 s period). Then records: [op] [type] [length,
// 2 bytes LE, at most 400] [length bytes].
//   op % 3 is the connection. op >= 0xF0 breaks it; 0xE0..0xEF reclaims a seat with the
//   token of player (op % 3) + 1 on that connection; 0xD0..0xDF moves the clock by
//   (type byte) * 100 ms and runs the deadlines.
//   type: an index into the extension types, or (index 20+) the byte itself.
#include <cstdint>
#include <cstring>
#include <vector>

#include "server_harness.h"
#include "vexo/game/protocol_ext.h"

using namespace vexo::game;
using namespace fuzzgame;

namespace {

const unsigned kTypes[] = {kMsgMoveChess,     kMsgPlayerPass, kMsgExtHello,  kMsgResign,
                           kMsgCreateGameExt, kMsgJoinCancel, kMsgMarkDead,  kMsgAcceptScore,
                           kMsgResumePlay,    kMsgObserve,    kMsgUnobserve, kMsgSay,
                           kMsgListExt,       kMsgReclaim,    kMsgJoinGame,  kMsgJoinGameRsp,
                           kMsgExitGame,      kMsgHello,      kMsgInfoGame,  kMsgListGames};

void HelloExt(CWeiQiServer& server, Conn& c) {
    Hello(server, c);
    DeliverRecord(server, c, kMsgExtHello,
                  EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtAll | kExtPlayerFeatures});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    FuzzClock clock;
    CWeiQiServer server;
    server.init();
    server.SetClock(&clock);
    server.SetGracePeriod(3000);
    server.SetChatRate(5);
    Conn* conns = Connections();
    for (int i = 0; i < 3; ++i)
        HelloExt(server, conns[i]);
    // The tokens, as the players heard them (read back from the server's records).
    uint8_t tokens[3][kSeatTokenBytes] = {};
    for (CGoPlayer* p = server.firstPlayer; p != nullptr; p = p->next) {
        if (p->GetPlayerId() >= 1 && p->GetPlayerId() <= 3)
            std::memcpy(tokens[p->GetPlayerId() - 1], p->token, kSeatTokenBytes);
    }
    if (data[0] & 1) {
        const bool timed = (data[0] & 2) != 0;
        DeliverRecord(server, conns[0], kMsgCreateGameExt,
                      EXT_CREATE_GAME_T{kMsgCreateGameExt, 5, GO_SIDE_BLACK, 75, timed ? 2u : 0u,
                                        timed ? 1u : 0u, timed ? 1u : 0u});
        JoinFirstTable(server, conns[0], conns[1]);
    }
    size_t at = 1;
    std::vector<uint8_t> payload;
    while (at + 4 <= size) {
        uint8_t op = data[at], typeByte = data[at + 1];
        unsigned length = (data[at + 2] | unsigned(data[at + 3]) << 8) % 401;
        at += 4;
        Conn& c = conns[op % 3];
        if (op >= 0xF0) {
            server.HandleClientDown(&c.server);
            CheckInvariants(server);
            HelloExt(server, c);
            continue;
        }
        if (op >= 0xE0) {
            EXT_RECLAIM_T r{kMsgReclaim, {}};
            std::memcpy(r.token, tokens[op % 3], kSeatTokenBytes);
            DeliverRecord(server, c, kMsgReclaim, r);
            CheckInvariants(server);
            continue;
        }
        if (op >= 0xD0) {
            clock.now += int64_t(typeByte) * 100;
            server.OnTick();
            CheckInvariants(server);
            continue;
        }
        size_t n = std::min<size_t>(length, size - at);
        payload.assign(data + at, data + at + n);
        at += n;
        unsigned type = typeByte < 20 ? kTypes[typeByte] : typeByte;
        Deliver(server, c, type, payload.data(), unsigned(n));
        CheckInvariants(server);
    }
    for (int i = 0; i < 3; ++i) {
        server.HandleClientDown(&conns[i].server);
        CheckInvariants(server);
        Drain(conns[i]);
    }
    // Seats kept for a grace period go when it ends.
    clock.now += 10000;
    server.OnTick();
    CheckInvariants(server);
    if (server.firstPlayer != nullptr || server.firstInstance != nullptr)
        std::abort();
    return 0;
}
