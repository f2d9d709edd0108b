// Handicap stones and undo requests at a game table. Taking a move back plays the record
// again without it on a fresh board, so that captures, prisoners, the ko and the turn come
// out exactly as they stood before that move.
#include <cstring>
#include <new>

#include "vexo/game/go_instance.h"
#include "vexo/game/handicap.h"

using namespace vexo::game;

void CGoInstance::PlaceHandicap() {
    if (handicap_ == 0)
        return;
    for (const GoPoint& p : HandicapPoints(gameSize, handicap_))
        logic->MoveNoThink(p.x, p.y, GO_SIDE_BLACK);
    logic->OnNextTurn(GO_SIDE_BLACK);  // white plays first
}

bool CGoInstance::SetHandicap(unsigned stones) {
    if (!IsValidHandicap(gameSize, stones) || moveCount_ != 0 || logic->GetModel() == nullptr ||
        handicap_ != 0) {
        return false;
    }
    handicap_ = stones;
    quiet_ = true;
    PlaceHandicap();
    quiet_ = false;
    return true;
}

bool CGoInstance::ReplayRecord() {
    // A fresh engine: one that is only given a new board keeps its turn from before.
    auto* fresh = new (std::nothrow) CLogicGo(gameSize);
    if (fresh == nullptr)
        return false;
    delete logic;
    logic = fresh;
    quiet_ = true;
    logic->init(gameSize, this, 1);
    prisoners_[GO_SIDE_BLACK] = prisoners_[GO_SIDE_WHITE] = 0;
    passesInRow_ = 0;
    bool ok = logic->GetModel() != nullptr;
    if (ok)
        PlaceHandicap();
    for (const EXT_MOVE_T& m : record_) {
        if (!ok)
            break;
        std::memset(captured_, 0, sizeof captured_);
        if (m.pass != 0) {
            ok = PassOnEngine(m.side) == 1;
        } else {
            ok = IsOnBoard(m.x, m.y, gameSize) && IsValidSide(m.side) &&
                 logic->Move(m.x, m.y, m.side) == 1;
        }
        passesInRow_ = m.pass != 0 ? passesInRow_ + 1 : 0;
    }
    std::memset(captured_, 0, sizeof captured_);
    quiet_ = false;
    return ok;
}

bool CGoInstance::RestoreRecord(unsigned stones, const std::vector<EXT_MOVE_T>& record) {
    if (moveCount_ != 0 || !IsValidHandicap(gameSize, stones) || record.size() > kMaxSnapshotMoves)
        return false;
    handicap_ = stones;
    record_ = record;
    moveCount_ = uint32_t(record.size());
    return ReplayRecord();
}

uint32_t CGoInstance::AskUndo(unsigned side, uint32_t& moveNumber) {
    if (status != kGamePlaying || phase_ != kPhasePlay)
        return kWhyNotPlaying;
    // Only the whole record can be played again without its last move.
    if (record_.empty() || moveCount_ != record_.size() || record_.back().side != side ||
        undoSide_ != GO_SIDE_NONE || undoDeclinedMove_ == moveCount_) {
        return kWhyBadRequest;
    }
    undoSide_ = side;
    undoMove_ = moveCount_;
    moveNumber = moveCount_;
    return 0;
}

unsigned CGoInstance::PendingUndo(uint32_t moveNumber) const {
    return undoSide_ != GO_SIDE_NONE && undoMove_ == moveNumber ? undoSide_ : GO_SIDE_NONE;
}

void CGoInstance::AnswerUndo(bool yes, int64_t nowMs) {
    const uint32_t move = undoMove_;
    undoSide_ = GO_SIDE_NONE;
    undoMove_ = 0;
    if (!yes) {
        undoDeclinedMove_ = move;
    } else {
        PauseClock(nowMs);  // the opponent's thinking so far stays spent
        record_.pop_back();
        --moveCount_;
        ReplayRecord();     // the record played before: it plays again
        StartClock(nowMs);  // the side that asked is to move again
    }
    uint8_t wire[EXT_UNDO_T::kWireSize];
    Encode(EXT_UNDO_T{kMsgUndoResult, gameId, move, yes ? 1u : 0u}, wire);
    SendToSpeakers(kExtUndo, false, kMsgUndoResult, wire, int(sizeof wire));
    for (CGoPlayer* o : observers_) {
        if (o->Speaks(kExtUndo))
            SendSocketEvent(int(o->GetPlayerId()), kMsgUndoResult, wire, int(sizeof wire));
    }
    if (!yes)
        return;
    // Everybody who follows the board gets it whole again.
    const std::vector<uint8_t> snapshot = EncodeSnapshot(BuildSnapshot(nowMs));
    if (snapshot.empty())
        return;
    SendToSpeakers(kExtSnapshot, true, kMsgSnapshot, snapshot.data(), int(snapshot.size()));
    if (IsTimed()) {
        // The clock runs for the side that asked again.
        uint8_t clock[EXT_CLOCK_T::kWireSize];
        Encode(EXT_CLOCK_T{kMsgClock, gameId, GetSideToMove(), ClockState(nowMs)}, clock);
        SendToSpeakers(kExtClock, false, kMsgClock, clock, int(sizeof clock));
    }
}

void CGoInstance::ForgetUndo() {
    undoSide_ = GO_SIDE_NONE;
    undoMove_ = 0;
}
