// The rules engine of one game of Go: places stones, removes captured groups, refuses
// occupied points, suicide and the immediate recapture of a ko, follows whose turn it
// is for passes, and counts territory. Reports captures and turn changes through
// CGoCallBackInterface, synchronously inside Move and UserPass.
//
// Used by one thread at a time (on the server, the message-handling thread); nothing
// is locked.
#pragma once

#include "vexo/core/export.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/weiqi_model.h"

class VEXO_API CGoCallBackInterface {
  public:
    // A group was captured; the record holds its points, side, size and last point, and
    // GetIndex gives the position the board's group scan gives the group (+1). The record
    // is valid during the call only.
    // The callback may read the board; it must not delete the engine, play on it or
    // change the board.
    virtual void OnDragonKilled(CDragon*) {}
    // `side` is to move next.
    virtual void OnNextTurn(unsigned side) { (void)side; }

  protected:
    ~CGoCallBackInterface() = default;
};

namespace vexo::rules {
struct FastPlan;
class GoPosition;
}  // namespace vexo::rules

class VEXO_API CLogicGo {
  public:
    static constexpr unsigned kNoPoint = 0xFFFFFFFFu;

    // No board until init().
    CLogicGo();
    explicit CLogicGo(unsigned n);
    CLogicGo(const CLogicGo&) = delete;
    CLogicGo& operator=(const CLogicGo&) = delete;
    virtual ~CLogicGo();

    // Creates a new empty board of n lines; callback may be null (not owned);
    // captureEnabled 1 lets captures remove stones. Precondition: n <= GO_MAX_GAME_SIZE.
    void init(unsigned int n, CGoCallBackInterface* callback, int captureEnabled);
    // init(n, null, 1).
    void StartGame(unsigned n);
    unsigned GetGameSize() const { return size_; }

    // Plays a stone of side (1 or 2) at (x, y): 1 accepted, 0 refused (occupied,
    // suicide, ko). A refused move changes nothing and reports nothing. The side to
    // move is not checked. Precondition: init() done, x, y < n.
    int Move(unsigned x, unsigned y, unsigned side);
    // Puts a stone without rules, captures, reports or turn change.
    void MoveNoThink(unsigned x, unsigned y, unsigned side);
    // 0 when side is not the side to move; else hands the turn over and returns 1.
    int UserPass(unsigned side);
    // Area count into two fresh records for this n (black first).
    void DianMu(CDragon* black, CDragon* white);
    // Captures a group of the board (called by Move).
    void OnKillDragon(CDragon* group);
    // Announces the opponent of `side` as the side to move and records it.
    void OnNextTurn(unsigned side);

    // Inspection.
    // The board, or null before init().
    CWeiQiModel* GetModel() { return board_; }
    // The point that may not be recaptured next move (kNoPoint twice when none).
    void GetKoPoint(unsigned& x, unsigned& y) const {
        x = koX_;
        y = koY_;
    }
    // 0 until the first accepted move, then 2 or 1.
    unsigned GetSideToMove() const { return sideToMove_; }
    int IsCaptureEnabled() const { return captureEnabled_; }
    // True: the groups one move captures may be reported in any order (each report still
    // carries its own index, and what the board shows at a report follows the order
    // used), which spares the group scan that finds their record order. A callback that
    // only counts or collects captures can take it. Default false; init keeps it.
    void SetAnyReportOrder(bool any) { anyReportOrder_ = any; }

  private:
    // 1 accepted, 0 refused, -1 when the move needs the full group scan.
    VEXO_LOCAL int MoveFast(vexo::rules::GoPosition& position, unsigned p, unsigned x, unsigned y,
                            unsigned side);
    VEXO_LOCAL int MoveByScan(unsigned x, unsigned y, unsigned side);
    VEXO_LOCAL int ScanForCaptures(CWeiQiModel* board, unsigned x, unsigned y, unsigned side,
                                   bool report);
    VEXO_LOCAL void CaptureAll(vexo::rules::GoPosition& position, unsigned x, unsigned y,
                               unsigned side, const vexo::rules::FastPlan& plan);
    VEXO_LOCAL void CaptureQuietly(vexo::rules::GoPosition& position, unsigned x, unsigned y,
                                   unsigned side, const vexo::rules::FastPlan& plan);

    CWeiQiModel* board_ = nullptr;
    unsigned size_ = 0;
    int singleCapture_ = 0;
    int noCapture_ = 1;
    unsigned koX_ = kNoPoint;
    unsigned koY_ = kNoPoint;
    unsigned capturedX_ = kNoPoint;
    unsigned capturedY_ = kNoPoint;
    CGoCallBackInterface* callback_ = nullptr;  // not owned
    int captureEnabled_ = 1;
    unsigned sideToMove_ = GO_SIDE_NONE;

    // True: one move's captures may be reported in any order (SetAnyReportOrder).
    bool anyReportOrder_ = false;
};
