// Fuzzes the client's game session (apps/common) with what a hostile server can send:
// any message type with any payload, including information replies with made-up table
// and player records, mixed with the player's own actions. The session must neither
// crash nor send a request it has no business sending.
//
// Input: records [op] ...
//   op < 0xC0: a message: [type index or byte] [length] [length bytes]; an information
//              reply (21) also takes its table and player records from the bytes.
//   op >= 0xC0: an action (op % 16), with the next two bytes as its numbers (14: one of
//              the extensions' actions).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/game_session.h"

using namespace vexo::game;
using vexo::app::GameSession;
using vexo::app::ServerMessage;

namespace {

const unsigned kTypes[] = {
    kMsgCreateGameRsp, kMsgJoinGame,    kMsgStartGame,    kMsgNextTurn,    kMsgDragonDead,
    kMsgMoveChessMade, kMsgPlayerPass,  kMsgDianMuResult, kMsgExitGameRsp, kMsgPlayerDisconnect,
    kMsgPlayerExit,    kMsgGameUpdated, kMsgListGamesRsp, kMsgInfoGameRsp,
};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    template <class T>
    T Record() {
        T r{};
        size_t take = n < sizeof r ? n : sizeof r;
        std::memcpy(&r, p, take);
        p += take;
        n -= take;
        return r;
    }
};

void Act(GameSession& s, unsigned what, unsigned a, unsigned b) {
    switch (what) {
        case 0:
            s.Hello("fuzz");
            break;
        case 1:
            s.Create(1 + a % 27, 1 + b % 2);
            break;
        case 2:
            s.Join(a);
            break;
        case 3:
            s.Answer(b & 1);
            break;
        case 4:
            s.Move(a % 28, b % 28);
            break;
        case 5:
            s.Pass();
            break;
        case 6:
            s.Count();
            break;
        case 7:
            s.Leave();
            break;
        case 8:
            s.ShowBoard();
            break;
        case 9:
            if (const CSgfRecord* r = s.RecordToSave())
                (void)r->ToString();
            break;
        case 10:
            s.Info(a);
            break;
        case 11:
            s.List();
            break;
        case 12:
            s.Drain();
            break;
        case 13:
            s.ConnectionLost();
            break;
        case 14:  // the extensions' actions
            switch (a % 8) {
                case 0:
                    s.Resign();
                    break;
                case 1:
                    s.MarkGroup(b % 28, (b / 28) % 28, (a & 8) != 0);
                    break;
                case 2:
                    s.AcceptScore();
                    break;
                case 3:
                    s.ResumePlay();
                    break;
                case 4:
                    s.Observe(b);
                    break;
                case 5:
                    s.Chat("hi", (b & 1) != 0);
                    break;
                case 6:
                    s.Reclaim();
                    break;
                default:
                    s.CreateWithTerms(1 + b % 27, 1 + (a >> 4) % 2, 65, 60, 30, 3);
                    break;
            }
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameSession s;
    s.EnableExtensions(true);  // extension messages (types 100 up, as raw type bytes) too
    s.Connected();
    Reader in{data, size};
    while (in.n > 0) {
        const uint8_t op = in.Byte();
        if (op >= 0xC0) {
            Act(s, op % 16, in.Byte(), in.Byte());
        } else {
            ServerMessage m;
            const uint8_t t = in.Byte();
            m.type = t < 2 * kTypeCount ? kTypes[t % kTypeCount] : t;
            size_t length = in.Byte();
            length = length < in.n ? length : in.n;
            m.data.assign(in.p, in.p + length);
            in.p += length;
            in.n -= length;
            if (m.type == kMsgInfoGameRsp && (op & 1)) {
                m.game = in.Record<GO_INSTANCE_STATE_T>();
                if (op & 2)
                    m.black = in.Record<GO_PLAYER_STATE_T>();
                if (op & 4)
                    m.white = in.Record<GO_PLAYER_STATE_T>();
            }
            s.Receive(m);
        }
        (void)s.TakeNotes();
        if (s.IsLost() && !s.TakeRequests().empty())
            std::abort();  // nothing may be sent on a lost connection
        (void)s.TakeRequests();
        if (s.IsMyTurn() && !s.IsPlaying())
            std::abort();
        if (s.PlayingSize() > kMaxBoardSize)
            std::abort();
    }
    return 0;
}
