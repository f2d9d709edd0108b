// Players and game tables.
#include "vexo/game/go_instance.h"

#include <algorithm>
#include <cstring>

#include "game/game_trace.h"

using namespace vexo::game;

namespace {

// A join request is expected while waiting, a move while playing.
const GO_EXPECTED_EVENT_T kExpectedEvents[] = {
    {kGameWaiting, kMsgJoinGame},
    {kGamePlaying, kMsgMoveChess},
    {0, 0},
};

// Copies a bitmap of `count` words into a 96-byte area, the rest zero.
void CopyBitmap(uint32_t* area, const unsigned* words, unsigned count) {
    std::memset(area, 0, kBitmapBytes);
    // Words past kBitmapWords are dropped, so a larger bitmap cannot write beyond the area.
    std::memcpy(area, words, std::min(count, kBitmapWords) * sizeof(uint32_t));
}

}  // namespace

// ---- CGoPlayer ----------------------------------------------------------------------------

CGoPlayer::CGoPlayer(unsigned side, const char* name, winSocketEx* socket, unsigned playerId,
                     unsigned char gameId)
    : status(kPlayerFree),
      gameId(gameId),
      socket(socket),
      side(side),
      playerId(playerId),
      counter{0, 0, 0},
      next(nullptr),
      prev(nullptr) {
    CopyName(this->name, name);
}

void CGoPlayer::GetPlayerName(char* out) const {
    // Copies the full kNameBytes however short the name is, so out must have room for all of them.
    std::memcpy(out, name, kNameBytes);
}

void CGoPlayer::GetInfo(GO_PLAYER_STATE_T* out) const {
    out->playerId = playerId;
    std::memcpy(out->name, name, kNameBytes);
    // The first two counters trade places on the way out: counter[1] is sent first, counter[0]
    // second, and the third keeps its position.
    out->counter[0] = counter[1];
    out->counter[1] = counter[0];
    out->counter[2] = counter[2];
    out->reserved = 0;
}

// ---- CGoInstance: set-up and seats --------------------------------------------------------

CGoInstance::CGoInstance() {
    VEXO_GAME_TRACE("Error! Unexpected constructed function invoked\n");
}

// Creates the engine but does not yet connect it to this table. Init does that by passing this to
// logic->init, so it has to run before any play.
CGoInstance::CGoInstance(int size, unsigned id)
    : logic(new CLogicGo(unsigned(size))),
      gameId(id),
      gameSize(unsigned(size)),
      expectedEvents(kExpectedEvents) {}

CGoInstance::~CGoInstance() {
    // Only the engine is owned. The seated players are borrowed pointers and are not deleted here.
    delete logic;
}

void CGoInstance::Init() {
    InitListener();
    logic->init(gameSize, this, 1);
}

void CGoInstance::InitListener() {
    listener.callback = &CGoInstance::handleServerEvent;
    listener.context = this;
}

void CGoInstance::handleServerEvent(void*, ModelEvent*) {}

// Seats the player on the side it already carries. A taken seat is never overwritten: the result
// is then 0, as it is for a side that is neither white nor black.
int CGoInstance::AddPlayer(CGoPlayer* player) {
    if (player->GetSide() == GO_SIDE_WHITE && whitePlayer == nullptr) {
        whitePlayer = player;
        return 1;
    }
    if (player->GetSide() == GO_SIDE_BLACK && blackPlayer == nullptr) {
        blackPlayer = player;
        return 1;
    }
    return 0;
}

// Empties the seat held by this socket and hands the player back without deleting it. Both seats
// are checked, so a socket that holds both frees both, and the black player is the one returned.
CGoPlayer* CGoInstance::PlayerExit(winSocketEx* socket) {
    CGoPlayer* gone = nullptr;
    if (whitePlayer != nullptr && whitePlayer->GetSocket() == socket) {
        gone = whitePlayer;
        whitePlayer = nullptr;
    }
    if (blackPlayer != nullptr && blackPlayer->GetSocket() == socket) {
        gone = blackPlayer;
        blackPlayer = nullptr;
    }
    return gone;
}

int CGoInstance::IsAllPlayerExit() const {
    return blackPlayer == nullptr && whitePlayer == nullptr ? 1 : 0;
}

CGoPlayer* CGoInstance::GetRemainPlayer() const {
    // Black comes first if both seats are taken; the result is null when the table is empty.
    return blackPlayer != nullptr ? blackPlayer : whitePlayer;
}

int CGoInstance::IsFreeSeatAvaliable() const {
    return blackPlayer == nullptr || whitePlayer == nullptr ? 1 : 0;
}

int CGoInstance::IsPlayerAlreadIn(const CGoPlayer* player) const {
    return player != nullptr && (blackPlayer == player || whitePlayer == player) ? 1 : 0;
}

int CGoInstance::IsME(const winSocketEx* socket) const {
    return (blackPlayer != nullptr && blackPlayer->GetSocket() == socket) ||
                   (whitePlayer != nullptr && whitePlayer->GetSocket() == socket)
               ? 1
               : 0;
}

unsigned CGoInstance::GetBlackPlayerId() const {
    return blackPlayer != nullptr ? blackPlayer->GetPlayerId() : 0;
}

unsigned CGoInstance::GetWhitePlayerId() const {
    return whitePlayer != nullptr ? whitePlayer->GetPlayerId() : 0;
}

unsigned CGoInstance::GetPlayerId(unsigned side) const {
    if (side == GO_SIDE_BLACK)
        return GetBlackPlayerId();
    if (side == GO_SIDE_WHITE)
        return GetWhitePlayerId();
    return 0;
}

CGoPlayer* CGoInstance::GetPlayer(unsigned side) const {
    if (side == GO_SIDE_BLACK)
        return blackPlayer;
    if (side == GO_SIDE_WHITE)
        return whitePlayer;
    return nullptr;
}

CGoPlayer* CGoInstance::GetDuiJia(unsigned side) const {
    // Any side other than black, GO_SIDE_NONE included, gives the black player.
    return side == GO_SIDE_BLACK ? whitePlayer : blackPlayer;
}

unsigned CGoInstance::GetGameSize() const {
    return logic != nullptr ? logic->GetGameSize() : 0;
}

// The engine knows no turn before the opening move, and black opens, so GO_SIDE_NONE is reported
// as black. PassOnEngine asks the engine directly instead, because it has to tell that opening
// state apart.
unsigned CGoInstance::GetSideToMove() const {
    unsigned side = logic != nullptr ? logic->GetSideToMove() : GO_SIDE_NONE;
    return side == GO_SIDE_NONE ? GO_SIDE_BLACK : side;
}

int CGoInstance::IsEventExpected(unsigned type) const {
    if (expectedEvents == nullptr)
        return 0;
    // The list ends at the entry whose type is 0. Type and table status must both match, so
    // kMsgMoveChess is not expected while the table is still kGameWaiting.
    for (const GO_EXPECTED_EVENT_T* e = expectedEvents; e->type != 0; ++e) {
        if (e->type == type && e->status == status)
            return 1;
    }
    return 0;
}

// Remembers one request of a joiner to an owner; repeats of the same pair raise a count instead of
// adding an entry. The limit applies to the sum of the counts, and 0 means no limit. With a limit
// of 3, one pair that asked twice and another that asked once already fill it, and the next
// request is turned down.
bool CGoInstance::AddPendingJoin(unsigned joinerId, unsigned ownerId, unsigned limit) {
    if (limit != 0 && GetNumPendingJoins() >= limit)
        return false;
    for (PendingJoin& p : pendingJoins_) {
        if (p.joinerId == joinerId && p.ownerId == ownerId) {
            // The count stops at its maximum. Wrapping to 0 would make GetNumPendingJoins forget
            // every request of the pair.
            if (p.count != ~0u)
                ++p.count;
            return true;
        }
    }
    pendingJoins_.push_back({joinerId, ownerId, 1});
    return true;
}

unsigned CGoInstance::GetNumPendingJoins() const {
    // Summed in a wider type and capped on return, so that large counts cannot wrap round to a
    // small number and slip under the limit.
    unsigned long long n = 0;
    for (const PendingJoin& p : pendingJoins_)
        n += p.count;
    return n > ~0u ? ~0u : unsigned(n);
}

void CGoInstance::ForgetPendingJoinsOf(unsigned playerId) {
    // The player may be on either end of a request, so entries are dropped where it is the joiner
    // as well as where it is the owner.
    std::erase_if(pendingJoins_, [playerId](const PendingJoin& p) {
        return p.joinerId == playerId || p.ownerId == playerId;
    });
}

// Uses up a single request of the pair. The entry stays as long as its count is above 0, so a pair
// that asked twice can be taken twice.
bool CGoInstance::TakePendingJoin(unsigned joinerId, unsigned ownerId) {
    for (auto it = pendingJoins_.begin(); it != pendingJoins_.end(); ++it) {
        if (it->joinerId == joinerId && it->ownerId == ownerId) {
            if (--it->count == 0)
                pendingJoins_.erase(it);
            // Returning at once matters after the erase, which has invalidated the iterator.
            return true;
        }
    }
    return false;
}

// Unlike TakePendingJoin, this drops the whole entry with all its repeats. Only the oldest entry
// of the joiner goes; requests to other owners remain for further calls. When nothing is found,
// *ownerId is left unwritten.
bool CGoInstance::TakePendingJoinsOf(unsigned joinerId, unsigned* ownerId) {
    for (auto it = pendingJoins_.begin(); it != pendingJoins_.end(); ++it) {
        if (it->joinerId == joinerId) {
            *ownerId = it->ownerId;
            pendingJoins_.erase(it);
            return true;
        }
    }
    return false;
}

// ---- play ---------------------------------------------------------------------------------

int CGoInstance::HandleSocketUIMoveChess(const EVENT_MOVE_CHESS_T* record) {
    // OnDragonKilled ORs captured points into captured_, so it must be empty before the engine
    // moves; otherwise the next move notice would repeat the captures of an earlier move.
    std::memset(captured_, 0, sizeof captured_);
    if (logic->Move(record->x, record->y, record->side) != 1)
        return 0;
    uint8_t wire[EVENT_MOVE_CHESS_T::kWireSize];
    Encode(*record, wire);
    SendToBoth(kMsgMoveChessMade, wire, int(sizeof wire));
    return 1;
}

int CGoInstance::HandleSocketPlayerPass(const EVENT_PLAYER_PASS_T* record) {
    // A pass captures nothing, so its notice must not show the points of the move before.
    std::memset(captured_, 0, sizeof captured_);
    if (PassOnEngine(record->side) != 1)
        return 0;
    uint8_t wire[EVENT_PLAYER_PASS_T::kWireSize];
    Encode(*record, wire);
    // Only the opponent is told of a pass, while a move goes to both seats.
    CGoPlayer* other = record->side == GO_SIDE_BLACK ? whitePlayer : blackPlayer;
    if (other != nullptr) {
        SendSocketEvent(int(other->GetPlayerId()), kMsgPlayerPass, wire, int(sizeof wire));
    }
    return 1;
}

int CGoInstance::PassOnEngine(unsigned side) {
    if (logic->GetSideToMove() == GO_SIDE_NONE && side == GO_SIDE_BLACK) {
        logic->OnNextTurn(GO_SIDE_BLACK);  // black opens with a pass: the engine knew no turn yet
        return 1;
    }
    return logic->UserPass(side);
}

void CGoInstance::HandleSocketReqDianMu(const EVENT_REQ_DIANMU_T* record) {
    unsigned n = logic->GetGameSize();
    CDragon black(GO_SIDE_BLACK, n);
    CDragon white(GO_SIDE_WHITE, n);
    logic->DianMu(&black, &white);
    EVENT_DIANMU_RESULT_T result{};
    result.gameId = record->gameId;
    CopyBitmap(result.black, black.GetBitmap(), black.GetWordCount());
    CopyBitmap(result.white, white.GetBitmap(), white.GetWordCount());
    uint8_t wire[EVENT_DIANMU_RESULT_T::kWireSize];
    Encode(result, wire);
    SendToBoth(kMsgDianMuResult, wire, int(sizeof wire));
}

void CGoInstance::OnDragonKilled(CDragon* dragon) {
    EVENT_DRAGON_DEAD_T dead{};
    dead.side = dragon->GetSide();
    CopyBitmap(dead.bitmap, dragon->GetBitmap(), dragon->GetWordCount());
    // The prisoners go to the other side; the points to the move's notice to observers.
    prisoners_[dead.side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK] += dragon->GetSize();
    // One move can capture several dragons, each reported by its own call, so their points are
    // merged rather than copied over one another.
    for (unsigned w = 0; w < kBitmapWords; ++w)
        captured_[w] |= dead.bitmap[w];
    // Being quiet holds back only the message. The prisoners and captured points above are already
    // counted, so the table's state stays right either way.
    if (quiet_)
        return;
    uint8_t wire[EVENT_DRAGON_DEAD_T::kWireSize];
    Encode(dead, wire);
    SendToBoth(kMsgDragonDead, wire, int(sizeof wire));
}

void CGoInstance::OnNextTurn(unsigned side) {
    if (quiet_)
        return;
    uint8_t wire[EVENT_NEXT_TURN_T::kWireSize];
    Encode(EVENT_NEXT_TURN_T{0, side}, wire);
    SendToBoth(kMsgNextTurn, wire, int(sizeof wire));
}

// ---- sending ------------------------------------------------------------------------------

void CGoInstance::SendToBoth(unsigned type, const uint8_t* data, int length) {
    // An empty seat gives the id 0, which SendSocketEvent skips, so no check is needed here.
    SendSocketEvent(int(GetWhitePlayerId()), int(type), data, length);
    SendSocketEvent(int(GetBlackPlayerId()), int(type), data, length);
}

void CGoInstance::SendSocketEvent(int playerId, int type, const void* data, int length) {
    if (playerId == 0)
        return;
    // The request lives on this stack frame and points at the caller's buffer. Whoever receives
    // the event must send or copy the data before NotifyEvent returns.
    GO_SEND_REQUEST_T request{unsigned(playerId), unsigned(type), static_cast<const uint8_t*>(data),
                              length};
    model.NotifyEvent(int(kEventSendRequest), reinterpret_cast<intptr_t>(&request),
                      int(sizeof request));
}

void CGoInstance::SendNotify(ModelEvent* event) {
    model.Notify(event);
}

void CGoInstance::SendNotify(int type, intptr_t data, int length) {
    model.NotifyEvent(type, data, length);
}
