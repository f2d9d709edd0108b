// The rules engine. Moves normally take the fast path: the incrementally kept groups of
// CGoFastBoard decide the move and the captures; a captured group is reported in a record
// of the engine's whose index (the position the group scan gives it) is found only when
// asked for, or first when several groups go at once (the reports come in record order);
// the board's group records are rebuilt only when somebody reads them. Positions outside what the
// fast path models (a group without liberty left by MoveNoThink or with captures
// disabled, a side other than 1 or 2) take the full steps on the board. Cells changed
// from outside are noticed before every move: through the board's calls by its edit
// count, through pointers handed out by GetQiZi by comparing the cells with the fast
// board's sides.
#include "vexo/rules/logic_go.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/alloc_boundary.h"
#include "rules/go_fast_board_moves.h"

namespace {

// Single stones and larger groups taken together: the ko point then follows the record
// order (whether the last group is a single stone).
bool MixedCapture(const CGoFastPlan& plan) {
    bool mixed = false;
    for (unsigned i = 1; i < plan.captured; ++i) {
        mixed |= (plan.capturedSize[i] == 1) != (plan.capturedSize[0] == 1);
    }
    return mixed;
}

}  // namespace

CLogicGo::CLogicGo() = default;

CLogicGo::CLogicGo(unsigned n) : m_size(n), m_captureEnabled(1) {}

CLogicGo::~CLogicGo() {
    delete m_board;
}

void CLogicGo::init(unsigned int n, CGoCallBackInterface* callback, int captureEnabled) {
    assert(n <= GO_MAX_GAME_SIZE);
    m_callback = callback;
    m_koX = m_koY = kNoPoint;
    m_size = n;
    delete m_board;
    m_board = nullptr;
    m_captureEnabled = captureEnabled;
    m_fast.reset();
    m_report.reset();
    m_fastLoaded = false;
    m_trialBoard.reset();
    // Out of memory: no board (GetModel() is null), so every Move is refused until the
    // next init.
    const bool made = vexo::core::RanWithoutBadAlloc([&] {
        m_board = new CWeiQiModel(n);
        if (m_board->GetGameSize() != n)
            return;  // the board could not get its cells
        m_fast = std::make_unique<CGoFastBoard>(n);
        m_report = std::make_unique<CDragon>(GO_SIDE_NONE, n);
    });
    if (!made || !m_fast || !m_report || !m_report->GetBitmap()) {
        delete m_board;
        m_board = nullptr;
        m_fast.reset();
        m_report.reset();
        return;
    }
    m_fastLoaded = true;  // both boards are empty
    m_fastEdits = m_board->m_cellEdits;
}

void CLogicGo::StartGame(unsigned n) {
    init(n, nullptr, 1);
}

// Inline in Move (one piece with the fast board's move path).
inline __attribute__((always_inline)) bool CLogicGo::FastUsable(unsigned side) {
    if (m_captureEnabled != 1 || (side != GO_SIDE_WHITE && side != GO_SIDE_BLACK)) {
        return false;
    }
    if (!m_fastLoaded || m_fastEdits != m_board->m_cellEdits ||
        (m_board->m_cellsExposed && !m_fast->Matches(m_board->m_cells))) {
        m_fast->Load(m_board->m_cells);
        m_fastEdits = m_board->m_cellEdits;
        m_fastLoaded = true;
    }
    return m_fast->IsNormal();
}

inline __attribute__((always_inline)) int CLogicGo::MoveFast(unsigned p, unsigned x, unsigned y,
                                                             unsigned side) {
    // Without a ko both coordinates are kNoPoint, and this wraps to 2^32 - n - 1, which is no
    // point of the board (n <= 31): no branch.
    static_assert(GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE < 0xFFFFFFFFu - GO_MAX_GAME_SIZE);
    const unsigned ko = m_koX + m_koY * m_board->GetGameSize();
    CGoFastBoard::Plan plan;
    switch (m_fast->Try(p, side, ko, plan)) {
        case CGoFastBoard::kRefused:
            return 0;  // suicide or ko: nothing was touched
        case CGoFastBoard::kNeedsScanOrder:
            return -1;
        case CGoFastBoard::kLegal:
            break;
    }
    // SetSide of 1 or 2 without branches: the white bit, or the black bit just below it.
    static_assert(CQiZi::kBlackBit == CQiZi::kWhiteBit >> 1);
    CQiZi& cell = m_board->m_cells[p];
    cell.SetValue(cell.GetValue() | (CQiZi::kWhiteBit >> (side - GO_SIDE_WHITE)));
    if (plan.captured == 0) {
        m_fast->Play(p, side, plan);
        assert(m_fast->CheckInvariants());
        m_singleCapture = 0;
        m_koX = m_koY = kNoPoint;
        m_board->m_rebuildPending = true;
        OnNextTurn(side);
        return 1;
    }
    m_fast->Place(p, side, plan);
    if (m_callback == nullptr && !MixedCapture(plan)) {
        CaptureQuietly(x, y, side, plan);
    } else {
        CaptureAll(x, y, side, plan);
    }
    m_fast->RemoveCaptured(plan);
    assert(m_fast->CheckInvariants());
    return 1;
}

int CLogicGo::Move(unsigned x, unsigned y, unsigned side) {
    assert(m_board && x < m_size && y < m_size);
    CWeiQiModel* const board = m_board;
    // With a board, m_size is its size (init makes both or neither).
    if (!board || x >= m_size || y >= m_size) {
        return 0;
    }
    if (!board->ReadyForCaptures()) {
        return 0;  // out of memory: refused before anything changed
    }
    m_noCapture = 1;
    const unsigned p = board->GetQiZiIndex(x, y);
    if (board->m_cells[p].GetSide() != GO_SIDE_NONE) {
        return 0;
    }
    int result = FastUsable(side) ? MoveFast(p, x, y, side) : -1;
    if (result < 0) {
        result = MoveByScan(x, y, side);
    }
    if (result == 1 && board->m_cellsExposed) {
        // Cells handed out may change before anything reads the groups: build them now,
        // from the cells as the move leaves them.
        board->Settle();
    }
    return result;
}

// The captures of a move without a callback when the order does not matter: nobody reads
// the board during the move, so the cells are simply cleared (no capture log), and the ko
// point follows from the kind of the groups taken.
void CLogicGo::CaptureQuietly(unsigned x, unsigned y, unsigned side, const CGoFastPlan& plan) {
    m_fast->ClearCapturedCells(plan, m_board->m_cells);
    m_noCapture = 0;
    const bool single = plan.capturedSize[0] == 1;
    m_singleCapture = single ? 1 : 0;
    if (single) {
        const unsigned n = m_board->GetGameSize(), q = plan.capturedStone[plan.captured - 1];
        m_capturedX = q % n;
        m_capturedY = q / n;
        m_koX = x;
        m_koY = y;
    } else {
        m_koX = m_koY = kNoPoint;
    }
    m_board->m_rebuildPending = true;
    OnNextTurn(side);
}

// The captures of an accepted move on the fast path, reported in record order as the full
// steps would. The records' positions need a (partial) group scan; without a callback only
// the ko point depends on the order, and only when single stones and larger groups go
// together.
void CLogicGo::CaptureAll(unsigned x, unsigned y, unsigned side, const CGoFastPlan& plan) {
    CGoFastBoard::CapturedGroup groups[4];
    const bool mixed = MixedCapture(plan);
    // Reports come in record order (unless the host allows any), so several groups need
    // their records now; a single group's record is found only if the callback asks for
    // its index.
    const bool ordered =
        plan.captured > 1 && ((m_callback != nullptr && !m_anyReportOrder) || mixed);
    m_fast->Describe(plan, groups, ordered);
    const unsigned enemy = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    const unsigned n = m_board->GetGameSize();
    unsigned words[GoBitmapWords(GO_MAX_GAME_SIZE)];
    uint16_t points[GO_MAX_GAME_SIZE * GO_MAX_GAME_SIZE];
    m_board->BeginCaptures();
    for (unsigned i = 0; i < plan.captured; ++i) {
        const CGoFastBoard::CapturedGroup& g = groups[i];
        m_noCapture = 0;
        bool single = g.size == 1;
        m_singleCapture = single ? 1 : 0;
        if (single) {
            m_capturedX = g.lastX;
            m_capturedY = g.lastY;
        }
        // The report's bitmap only when there is a report.
        if (m_callback) {
            std::fill(words, words + GoBitmapWords(n), 0u);
        }
        m_board->KillCaptured(points,
                              m_fast->StonesOf(g.lastPoint, points, m_callback ? words : nullptr));
        if (m_callback) {
            CDragon* d = m_report.get();
            m_board->FillReport(d, enemy, g.size, g.lastX, g.lastY, words, g.record + 1,
                                g.known ? nullptr : m_fast.get());
            m_callback->OnDragonKilled(d);
            m_board->EndReport(d);
        }
        if (single) {
            m_koX = x;
            m_koY = y;
        }
    }
    if (!m_singleCapture) {
        m_koX = m_koY = kNoPoint;
    }
    OnNextTurn(side);
    m_board->EndCaptures();
}

// The group scan of a move on `board` with the stone already placed: own group without
// liberty refuses, an enemy group without liberty is captured (a capture saves the move),
// and retaking the one-stone ko refuses at once. Returns the refusal.
int CLogicGo::ScanForCaptures(CWeiQiModel* board, unsigned x, unsigned y, unsigned side,
                              bool report) {
    int refuse = 0;
    const unsigned points = board->m_points;
    for (unsigned i = 0; i < points; ++i) {
        CDragon* d = &board->m_dragons[i];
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
            m_singleCapture = 1;
            d->GetJieZi(m_capturedX, m_capturedY);
            if (m_capturedX == m_koX && m_capturedY == m_koY) {
                return 1;
            }
        } else {
            m_singleCapture = 0;
        }
        if (report) {
            OnKillDragon(d);
        } else {
            m_noCapture = 0;
            if (m_captureEnabled == 1) {
                board->KillDragon(d);
                d->ClearDragon();
            }
        }
        if (single) {
            m_koX = x;
            m_koY = y;
        }
    }
    return refuse;
}

// Every step done with the board's group records, except that the move is first tried on
// a copy of the position: a refused move (suicide, or ko after another group was already
// taken in the same scan) leaves the board, the ko point and the side to move untouched
// and reports nothing.
int CLogicGo::MoveByScan(unsigned x, unsigned y, unsigned side) {
    const unsigned n = m_board->GetGameSize();
    if (!m_trialBoard || m_trialBoard->GetGameSize() != n) {
        m_trialBoard.reset();
        vexo::core::RanWithoutBadAlloc([&] { m_trialBoard = std::make_unique<CWeiQiModel>(n); });
    }
    CWeiQiModel* trial = m_trialBoard.get();
    // Out of memory: refused before anything changed (the scans below allocate nothing
    // once their scratch and records exist).
    if (!trial || trial->GetGameSize() != n || !trial->EnsureScratch() || !trial->EnsureRecords() ||
        !m_board->EnsureScratch() || !m_board->EnsureRecords()) {
        return 0;
    }
    for (unsigned i = 0; i < m_board->m_points; ++i) {
        trial->m_cells[i].SetValue(m_board->m_cells[i].GetValue());
    }
    int singleCapture = m_singleCapture, noCapture = m_noCapture;
    unsigned koX = m_koX, koY = m_koY, capX = m_capturedX, capY = m_capturedY;
    trial->SetSide(x, y, side);
    trial->CalDragons();
    int refuse = ScanForCaptures(trial, x, y, side, false);
    m_singleCapture = singleCapture;
    m_noCapture = noCapture;
    m_koX = koX;
    m_koY = koY;
    m_capturedX = capX;
    m_capturedY = capY;
    if (refuse) {
        return 0;
    }
    m_board->SetSide(x, y, side);
    m_board->CalDragons();
    m_board->Dump();
    refuse = ScanForCaptures(m_board, x, y, side, true);
    assert(refuse == 0);
    (void)refuse;
    if (m_noCapture) {
        m_singleCapture = 0;
    }
    if (!m_singleCapture) {
        m_koX = m_koY = kNoPoint;
    }
    OnNextTurn(side);
    m_board->Dump();
    return 1;
}

void CLogicGo::MoveNoThink(unsigned x, unsigned y, unsigned side) {
    assert(m_board && x < m_board->GetGameSize() && y < m_board->GetGameSize());
    if (m_board) {
        m_board->SetSide(x, y, side);
    }
}

int CLogicGo::UserPass(unsigned side) {
    if (side != m_sideToMove) {
        return 0;
    }
    OnNextTurn(side);
    return 1;
}

void CLogicGo::DianMu(CDragon* black, CDragon* white) {
    assert(m_board && black && white);
    if (m_board) {
        m_board->CalNULLDragons(black, white);
    }
}

void CLogicGo::OnKillDragon(CDragon* group) {
    assert(m_board && group);
    m_noCapture = 0;
    if (m_captureEnabled != 1) {
        return;
    }
    m_board->KillDragon(group);
    if (m_callback) {
        m_callback->OnDragonKilled(group);
    }
    group->ClearDragon();
}

// The side to move is recorded with or without a callback, so that passes work in a
// game started without one.
void CLogicGo::OnNextTurn(unsigned side) {
    unsigned next = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    if (m_callback) {
        m_callback->OnNextTurn(next);
    }
    m_sideToMove = next;
}
