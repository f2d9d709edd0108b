// The rules engine. Moves normally take the fast path: the board's fast board (its
// GoPosition) decides the move and the captures; a captured group is reported in a record
// whose index (the position the group scan gives it) is found only when asked for, or first
// when several groups go at once (the reports come in record order). Positions outside what
// the fast path models (a group without liberty left by MoveNoThink or with captures
// disabled, a side other than 1 or 2) take the full steps on the board's records.
#include "vexo/rules/logic_go.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <new>

#include "rules/go_fast_board_moves.h"
#include "rules/go_position.h"

using vexo::rules::FastBoard;
using vexo::rules::FastPlan;
using vexo::rules::GoPosition;

namespace {

// Single stones and larger groups taken together: the ko point then follows the record
// order (whether the last group is a single stone).
bool MixedCapture(const FastPlan& plan) {
    bool mixed = false;
    for (unsigned i = 1; i < plan.captured; ++i) {
        mixed |= (plan.capturedSize[i] == 1) != (plan.capturedSize[0] == 1);
    }
    return mixed;
}

}  // namespace

CLogicGo::CLogicGo() = default;

CLogicGo::CLogicGo(unsigned n) : size_(n), captureEnabled_(1) {}

CLogicGo::~CLogicGo() {
    delete board_;
}

void CLogicGo::init(unsigned int n, CGoCallBackInterface* callback, int captureEnabled) {
    assert(n <= GO_MAX_GAME_SIZE);
    callback_ = callback;
    koX_ = koY_ = kNoPoint;
    size_ = n;
    delete board_;
    board_ = nullptr;
    captureEnabled_ = captureEnabled;
    // Out of memory: no board (GetModel() is null), so every Move is refused until the
    // next init.
    board_ = new (std::nothrow) CWeiQiModel(n);
    GoPosition* position = board_ ? GoPosition::Of(*board_) : nullptr;
    if (!position || board_->GetGameSize() != n || !position->EnsureEngineParts()) {
        delete board_;
        board_ = nullptr;
    }
}

void CLogicGo::StartGame(unsigned n) {
    init(n, nullptr, 1);
}

inline __attribute__((always_inline)) int CLogicGo::MoveFast(GoPosition& position, unsigned p,
                                                             unsigned x, unsigned y,
                                                             unsigned side) {
    // Without a ko both coordinates are kNoPoint, and this wraps to 2^32 - n - 1, which is no
    // point of the board (n <= 31): no branch.
    static_assert(GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE < 0xFFFFFFFFu - GO_MAX_GAME_SIZE);
    const unsigned ko = koX_ + koY_ * board_->GetGameSize();
    FastBoard& fast = position.Fast();
    if (!fast.IsNormal()) {
        return -1;  // a group without liberty: only the full steps know what follows
    }
    FastBoard::Plan plan;
    switch (fast.Try(p, side, ko, plan)) {
        case FastBoard::kRefused:
            return 0;  // suicide or ko: nothing was touched
        case FastBoard::kNeedsScanOrder:
            return -1;
        case FastBoard::kLegal:
            break;
    }
    position.PutStone(p, side);
    if (plan.captured == 0) {
        fast.Play(p, side, plan);
        assert(fast.CheckInvariants());
        singleCapture_ = 0;
        koX_ = koY_ = kNoPoint;
        OnNextTurn(side);
        return 1;
    }
    fast.Place(p, side, plan);
    if (callback_ == nullptr && !MixedCapture(plan)) {
        CaptureQuietly(position, x, y, side, plan);
    } else {
        CaptureAll(position, x, y, side, plan);
    }
    fast.RemoveCaptured(plan);
    assert(fast.CheckInvariants());
    return 1;
}

int CLogicGo::Move(unsigned x, unsigned y, unsigned side) {
    assert(board_ && x < size_ && y < size_);
    CWeiQiModel* const board = board_;
    // With a board, size_ is its size (init makes both or neither).
    if (!board || x >= size_ || y >= size_) {
        return 0;
    }
    GoPosition& position = *GoPosition::Of(*board);
    if (!position.ReadyForCaptures()) {
        return 0;  // out of memory: refused before anything changed
    }
    noCapture_ = 1;
    if (board->GetSide(x, y) != GO_SIDE_NONE) {
        return 0;
    }
    // The fast board models captures that remove stones, by the sides 1 and 2.
    const bool fastRules = captureEnabled_ == 1 && (side == GO_SIDE_WHITE || side == GO_SIDE_BLACK);
    int result = fastRules ? MoveFast(position, board->GetQiZiIndex(x, y), x, y, side) : -1;
    if (result < 0) {
        result = MoveByScan(x, y, side);
    }
    if (result == 1) {
        position.AfterMove();
    }
    return result;
}

// The captures of a move without a callback when the order does not matter: nobody reads
// the board during the move, so the cells are simply cleared (no capture log), and the ko
// point follows from the kind of the groups taken.
void CLogicGo::CaptureQuietly(GoPosition& position, unsigned x, unsigned y, unsigned side,
                              const FastPlan& plan) {
    position.TakeQuietly(plan);
    noCapture_ = 0;
    const bool single = plan.capturedSize[0] == 1;
    singleCapture_ = single ? 1 : 0;
    if (single) {
        const unsigned n = board_->GetGameSize(), q = plan.capturedStone[plan.captured - 1];
        capturedX_ = q % n;
        capturedY_ = q / n;
        koX_ = x;
        koY_ = y;
    } else {
        koX_ = koY_ = kNoPoint;
    }
    OnNextTurn(side);
}

// The captures of an accepted move on the fast path, reported in record order as the full
// steps would. The records' positions need a (partial) group scan; without a callback only
// the ko point depends on the order, and only when single stones and larger groups go
// together.
void CLogicGo::CaptureAll(GoPosition& position, unsigned x, unsigned y, unsigned side,
                          const FastPlan& plan) {
    FastBoard::CapturedGroup groups[4];
    const bool mixed = MixedCapture(plan);
    // Reports come in record order (unless the host allows any), so several groups need
    // their records now; a single group's record is found only if the callback asks for
    // its index.
    const bool ordered = plan.captured > 1 && ((callback_ != nullptr && !anyReportOrder_) || mixed);
    FastBoard& fast = *position.FastAsIs();
    fast.Describe(plan, groups, ordered);
    const unsigned enemy = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    const unsigned n = board_->GetGameSize();
    unsigned words[GoBitmapWords(GO_MAX_GAME_SIZE)];
    uint16_t points[GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE];
    position.BeginCaptures();
    for (unsigned i = 0; i < plan.captured; ++i) {
        const FastBoard::CapturedGroup& g = groups[i];
        noCapture_ = 0;
        bool single = g.size == 1;
        singleCapture_ = single ? 1 : 0;
        if (single) {
            capturedX_ = g.lastX;
            capturedY_ = g.lastY;
        }
        // The report's bitmap only when there is a report.
        if (callback_) {
            std::fill(words, words + GoBitmapWords(n), 0u);
        }
        position.KillCaptured(points,
                              fast.StonesOf(g.lastPoint, points, callback_ ? words : nullptr));
        if (callback_) {
            callback_->OnDragonKilled(position.FillReport(enemy, g.size, g.lastX, g.lastY, words,
                                                          g.record + 1, g.known ? nullptr : &fast));
            position.EndReport();
        }
        if (single) {
            koX_ = x;
            koY_ = y;
        }
    }
    if (!singleCapture_) {
        koX_ = koY_ = kNoPoint;
    }
    OnNextTurn(side);
    position.EndCaptures();
}

// The group scan of a move on `board` with the stone already placed: own group without
// liberty refuses, an enemy group without liberty is captured (a capture saves the move),
// and retaking the one-stone ko refuses at once. Returns the refusal.
int CLogicGo::ScanForCaptures(CWeiQiModel* board, unsigned x, unsigned y, unsigned side,
                              bool report) {
    int refuse = 0;
    const unsigned points = board->GetGameSize() * board->GetGameSize();
    for (unsigned i = 0; i < points; ++i) {
        CDragon* d = board->GetDragon(i);
        if (!d->IsDragonUsed()) {
            continue;
        }
        if (d->IsInDragon(x, y)) {
            CChessQi qi(board->GetGameSize());
            board->GetDragonQi(d, qi);
            if (qi.ShuQi() == 0) {
                refuse = 1;
            }
            continue;
        }
        if (d->GetSide() == side) {
            continue;
        }
        CChessQi qi(board->GetGameSize());
        board->GetDragonQi(d, qi);
        if (qi.ShuQi() != 0) {
            continue;
        }
        refuse = 0;
        bool single = d->GetSize() == 1;
        if (single) {
            singleCapture_ = 1;
            d->GetJieZi(capturedX_, capturedY_);
            if (capturedX_ == koX_ && capturedY_ == koY_) {
                return 1;
            }
        } else {
            singleCapture_ = 0;
        }
        if (report) {
            OnKillDragon(d);
        } else {
            noCapture_ = 0;
            if (captureEnabled_ == 1) {
                board->KillDragon(d);
                d->ClearDragon();
            }
        }
        if (single) {
            koX_ = x;
            koY_ = y;
        }
    }
    return refuse;
}

// Every step done with the board's group records, except that the move is first tried on
// a copy of the position: a refused move (suicide, or ko after another group was already
// taken in the same scan) leaves the board, the ko point and the side to move untouched
// and reports nothing.
int CLogicGo::MoveByScan(unsigned x, unsigned y, unsigned side) {
    CWeiQiModel* trial = GoPosition::Of(*board_)->TrialWithCells();
    if (!trial) {
        return 0;  // out of memory: refused before anything changed
    }
    int singleCapture = singleCapture_, noCapture = noCapture_;
    unsigned koX = koX_, koY = koY_, capX = capturedX_, capY = capturedY_;
    trial->SetSide(x, y, side);
    trial->CalDragons();
    int refuse = ScanForCaptures(trial, x, y, side, false);
    singleCapture_ = singleCapture;
    noCapture_ = noCapture;
    koX_ = koX;
    koY_ = koY;
    capturedX_ = capX;
    capturedY_ = capY;
    if (refuse) {
        return 0;
    }
    board_->SetSide(x, y, side);
    board_->CalDragons();
    board_->Dump();
    refuse = ScanForCaptures(board_, x, y, side, true);
    assert(refuse == 0);
    (void)refuse;
    if (noCapture_) {
        singleCapture_ = 0;
    }
    if (!singleCapture_) {
        koX_ = koY_ = kNoPoint;
    }
    OnNextTurn(side);
    board_->Dump();
    return 1;
}

void CLogicGo::MoveNoThink(unsigned x, unsigned y, unsigned side) {
    assert(board_ && x < board_->GetGameSize() && y < board_->GetGameSize());
    if (board_) {
        board_->SetSide(x, y, side);
    }
}

int CLogicGo::UserPass(unsigned side) {
    if (side != sideToMove_) {
        return 0;
    }
    OnNextTurn(side);
    return 1;
}

void CLogicGo::DianMu(CDragon* black, CDragon* white) {
    assert(board_ && black && white);
    if (board_) {
        board_->CalNULLDragons(black, white);
    }
}

void CLogicGo::OnKillDragon(CDragon* group) {
    assert(board_ && group);
    noCapture_ = 0;
    if (captureEnabled_ != 1) {
        return;
    }
    board_->KillDragon(group);
    if (callback_) {
        callback_->OnDragonKilled(group);
    }
    group->ClearDragon();
}

// The side to move is recorded with or without a callback, so that passes work in a
// game started without one.
void CLogicGo::OnNextTurn(unsigned side) {
    unsigned next = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    if (callback_) {
        callback_->OnNextTurn(next);
    }
    sideToMove_ = next;
}
