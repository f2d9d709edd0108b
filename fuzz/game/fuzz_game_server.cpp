// Fuzzes the game server's message handlers: arbitrary message types and payloads from
// registered connections, and broken connections, against a fresh server per input. The
// server is not started: messages go straight to its dispatcher, and its replies go out on
// three loopback connections (made once) whose far ends are drained.
//
// Input: byte 0 picks the start (0 even: three free players; odd: players 1 and 2 already
// playing on 9 lines at table 2). Then records: [op] [type] [length, 2 bytes LE, at most
// 400] [length bytes].
//   op % 3 is the connection; op >= 0xF0 breaks that connection (and registers a new one).
//   type: an index into the handled types, or (index 12+) the byte itself as the type.
#include <cstdint>
#include <vector>

#include "server_harness.h"

using namespace vexo::game;
using namespace fuzzgame;

namespace {

const unsigned kTypes[] = {11, 14, 16, 17, 18, 20, 22, 31, 37, 38, 13, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    FuzzClock clock;
    CWeiQiServer server;
    server.init();
    server.SetClock(&clock);
    Conn* conns = Connections();
    for (int i = 0; i < 3; ++i)
        Hello(server, conns[i]);
    if (data[0] & 1) {
        DeliverRecord(server, conns[0], kMsgCreateGame,
                      EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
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
            // The server forgets the connection; the same one then registers anew.
            server.HandleClientDown(&c.server);
            CheckInvariants(server);
            Hello(server, c);
            continue;
        }
        size_t n = std::min<size_t>(length, size - at);
        payload.assign(data + at, data + at + n);
        at += n;
        unsigned type = typeByte < 12 ? kTypes[typeByte] : typeByte;
        Deliver(server, c, type, payload.data(), unsigned(n));
        CheckInvariants(server);
    }
    for (int i = 0; i < 3; ++i) {
        server.HandleClientDown(&conns[i].server);
        CheckInvariants(server);
        Drain(conns[i]);
    }
    // A player that asked for reconnection (type 100) keeps its seat for the grace period
    // after its connection broke: everything is gone once that has passed.
    clock.now += GAME_DEFAULT_GRACE_MS + 1000;
    server.OnTick();
    CheckInvariants(server);
    if (server.firstPlayer != nullptr || server.firstInstance != nullptr)
        std::abort();
    return 0;
}
