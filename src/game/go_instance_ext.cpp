// The protocol extensions at a game table: the record of moves, prisoners, komi, the clock,
// scoring with dead stones, the result, observers and the snapshot.
#include <algorithm>
#include <cstring>

#include "vexo/game/go_instance.h"

using namespace vexo::game;

namespace {

unsigned Other(unsigned side) {
    return side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
}

// The points of the group of same-coloured stones at p, by flood fill over `sides`.
std::vector<unsigned> GroupAt(const std::vector<uint8_t>& sides, unsigned n, unsigned p) {
    // The result doubles as the queue of the search: it grows while the loop walks it, which is
    // why the loop uses an index and not an iterator.
    std::vector<unsigned> group{p};
    std::vector<bool> seen(sides.size(), false);
    seen[p] = true;
    for (size_t i = 0; i < group.size(); ++i) {
        const unsigned q = group[i], x = q % n, y = q / n;
        // At an edge the missing neighbour is replaced by q itself, which is already seen and so
        // is skipped. On a board of 9, point 9 has x 0 and y 1, giving 9 (itself), 10, 0 and 18.
        const unsigned around[4] = {x > 0 ? q - 1 : q, x + 1 < n ? q + 1 : q, y > 0 ? q - n : q,
                                    y + 1 < n ? q + n : q};
        for (unsigned r : around) {
            // The colour compared is that of p, whatever it is, so starting from an empty point
            // collects an empty region. CountArea relies on this.
            if (!seen[r] && sides[r] == sides[p]) {
                seen[r] = true;
                group.push_back(r);
            }
        }
    }
    return group;
}

void SetBit(uint32_t* words, unsigned bit) {
    // Bit 37, for example, is bit 5 of word 1.
    words[bit / 32] |= 1u << (bit % 32);
}

}  // namespace

bool CGoInstance::FreeSeatOf(const CGoPlayer* player) {
    bool seated = false;
    // Without the null check a null player would match an empty seat and be reported as seated.
    if (player != nullptr && whitePlayer == player) {
        whitePlayer = nullptr;
        seated = true;
    }
    if (player != nullptr && blackPlayer == player) {
        blackPlayer = nullptr;
        seated = true;
    }
    return seated;
}

bool CGoInstance::GetForbiddenKoPoint(unsigned& x, unsigned& y) const {
    // The engine keeps the stone that just took a single stone; the point it took is
    // forbidden while that stone stands alone with it as its one liberty.
    CWeiQiModel* board = logic->GetModel();
    unsigned kx, ky;
    logic->GetKoPoint(kx, ky);
    // Coordinates off the board, or a point with no stone on it any more, mean that no ko is open.
    if (board == nullptr || !IsOnBoard(kx, ky, gameSize) || board->GetSide(kx, ky) == GO_SIDE_NONE)
        return false;
    const unsigned side = board->GetSide(kx, ky);
    unsigned liberties = 0;
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (int i = 0; i < 4; ++i) {
        // At x 0 the step to the left wraps to the largest unsigned value, which the board check
        // below rejects.
        const unsigned nx = kx + unsigned(dx[i]), ny = ky + unsigned(dy[i]);
        if (!IsOnBoard(nx, ny, gameSize))
            continue;
        const unsigned s = board->GetSide(nx, ny);
        if (s == side)
            return false;  // not a single stone
        if (s == GO_SIDE_NONE) {
            ++liberties;
            x = nx;
            y = ny;
        }
    }
    // With two or more liberties the ko is over. x and y have been written by then even though the
    // result is false, so callers may use them only after true.
    return liberties == 1;
}

// Explains a move that the engine has already refused; it does not judge legality itself. What is
// neither off the board, occupied nor the ko point is put down to suicide, so a legal point would
// get that answer too.
uint32_t CGoInstance::WhyRefused(unsigned x, unsigned y, unsigned side) const {
    (void)side;
    CWeiQiModel* board = logic->GetModel();
    if (board == nullptr || !IsOnBoard(x, y, gameSize))
        return kWhyOffBoard;
    if (board->GetSide(x, y) != GO_SIDE_NONE)
        return kWhyOccupied;
    unsigned kx = 0, ky = 0;
    return GetForbiddenKoPoint(kx, ky) && kx == x && ky == y ? kWhyKo : kWhySuicide;
}

// Sets the terms and also refills the clocks of both sides, so calling it in the middle of a game
// discards the time already used.
void CGoInstance::SetTerms(int32_t komi, uint32_t mainTimeS, uint32_t periodS, uint32_t periods) {
    komi_ = komi;
    mainTimeS_ = mainTimeS;
    periodS_ = periodS;
    periods_ = periods;
    for (unsigned s : {GO_SIDE_WHITE, GO_SIDE_BLACK}) {
        mainLeftMs_[s] = int64_t(mainTimeS) * 1000;
        periodsLeft_[s] = periods;
    }
}

void CGoInstance::Restart() {
    // A new engine: nothing of the old position (stones, ko, the side to move) is left.
    CLogicGo* fresh = new CLogicGo(gameSize);
    // The new engine exists before the old one is deleted, so if creating it throws, the table
    // still has a working engine.
    delete logic;
    logic = fresh;
    logic->init(gameSize, this, 1);
    phase_ = kPhasePlay;
    record_.clear();
    moveCount_ = 0;
    prisoners_[GO_SIDE_BLACK] = prisoners_[GO_SIDE_WHITE] = 0;
    std::memset(captured_, 0, sizeof captured_);
    passesInRow_ = 0;
    dead_.clear();
    // The serial goes on counting instead of starting again at 0, so that an acceptance left over
    // from the previous game cannot match a new marking.
    ++markSerial_;
    accepted_[GO_SIDE_BLACK] = accepted_[GO_SIDE_WHITE] = false;
    result_ = EXT_RESULT_T{};
    clockRunning_ = false;
    clockSide_ = GO_SIDE_BLACK;
    // Passing the table's own terms back in keeps them and gives both sides their full time again.
    SetTerms(komi_, mainTimeS_, periodS_, periods_);
}

// ---- the clock --------------------------------------------------------------------------

void CGoInstance::RestoreClock(unsigned side, int64_t mainLeftMs, uint32_t periodsLeft) {
    if (!IsValidSide(side))
        return;
    // Restored values are held within the current terms: no more main time or periods than
    // SetTerms would grant, and no negative time.
    mainLeftMs_[side] = std::clamp<int64_t>(mainLeftMs, 0, int64_t(mainTimeS_) * 1000);
    periodsLeft_[side] = std::min(periodsLeft, periods_);
}

void CGoInstance::StartClock(int64_t nowMs) {
    if (!IsTimed() || phase_ == kPhaseEnded)
        return;
    clockRunning_ = true;
    clockSide_ = GetSideToMove();
    turnStartMs_ = nowMs;
}

void CGoInstance::PauseClock(int64_t nowMs) {
    if (!clockRunning_)
        return;
    // The time used so far in this turn counts; the turn starts again on resuming.
    unsigned s = clockSide_;
    uint32_t main = 0, period = 0, left = 0;
    // This must run while clockRunning_ is still true, since TimeLeft otherwise counts no time as
    // used. The rest of a period under way is not stored: pausing 10 seconds into a period keeps
    // that period in the count, and it is whole again on resuming.
    TimeLeft(s, nowMs, &main, &period, &left);
    mainLeftMs_[s] = main;
    periodsLeft_[s] = left;
    clockRunning_ = false;
}

// Works out what a side has left without changing anything. Main time is spent first, then the
// periods. With 5 s of main time, three periods of 30 s and 70 s used, 65 s fall into the periods:
// two are gone, one is left with 25 s, and the result is 25000 ms. The output pointers may be
// null.
int64_t CGoInstance::TimeLeft(unsigned side, int64_t nowMs, uint32_t* mainMs, uint32_t* periodMs,
                              uint32_t* periodsLeft) const {
    int64_t main = mainLeftMs_[side];
    int64_t periods = periodsLeft_[side];
    const int64_t period = int64_t(periodS_) * 1000;
    // Only the side whose clock runs has time to deduct, and a time earlier than the start of the
    // turn counts as none used.
    int64_t used =
        clockRunning_ && side == clockSide_ ? std::max<int64_t>(0, nowMs - turnStartMs_) : 0;
    int64_t inPeriod = period;
    if (used <= main) {
        main -= used;
    } else {
        used -= main;
        main = 0;
        // Each whole period used up is gone; the one under way runs down.
        const int64_t whole = period > 0 ? used / period : periods;
        // A period length of 0 counts all periods as used up, which also avoids dividing by it.
        periods = std::max<int64_t>(0, periods - whole);
        // The remainder is taken only while a period is left. With a length of 0 none is, so the
        // modulo is never reached.
        inPeriod = periods > 0 ? period - used % period : 0;
    }
    if (mainMs != nullptr)
        *mainMs = uint32_t(std::min<int64_t>(main, UINT32_MAX));
    if (periodMs != nullptr)
        *periodMs = uint32_t(periods > 0 ? inPeriod : 0);
    if (periodsLeft != nullptr)
        *periodsLeft = uint32_t(periods);
    // The total is the main time, the rest of the current period and the full length of those
    // after it.
    return main + (periods > 0 ? inPeriod + (periods - 1) * period : 0);
}

// Time can run out only during play, not while the dead stones are being marked. Having exactly 0
// left already counts as out.
bool CGoInstance::OutOfTime(int64_t nowMs) const {
    return clockRunning_ && phase_ == kPhasePlay &&
           TimeLeft(clockSide_, nowMs, nullptr, nullptr, nullptr) <= 0;
}

EXT_CLOCK_STATE_T CGoInstance::ClockState(int64_t nowMs) const {
    EXT_CLOCK_STATE_T c{};
    if (!IsTimed())
        return c;
    c.mainTimeS = mainTimeS_;
    c.periodS = periodS_;
    c.periods = periods_;
    TimeLeft(GO_SIDE_BLACK, nowMs, &c.blackMainMs, &c.blackPeriodMs, &c.blackPeriods);
    TimeLeft(GO_SIDE_WHITE, nowMs, &c.whiteMainMs, &c.whitePeriodMs, &c.whitePeriods);
    return c;
}

// ---- after a move -----------------------------------------------------------------------

void CGoInstance::AfterPlay(unsigned side, unsigned x, unsigned y, bool pass, int64_t nowMs) {
    if (clockRunning_) {
        // The mover's time as it stands; a period not used up is whole again.
        uint32_t main = 0, period = 0, left = 0;
        // clockSide_ and turnStartMs_ still describe the mover's turn here. Changing them before
        // this call would lose the time just spent.
        TimeLeft(side, nowMs, &main, &period, &left);
        mainLeftMs_[side] = main;
        periodsLeft_[side] = left;
        turnStartMs_ = nowMs;
        clockSide_ = GetSideToMove();
    }
    ForgetUndo();
    ++moveCount_;
    // The record stops growing at kMaxSnapshotMoves, while moveCount_ goes on, so move numbers
    // stay right in long games.
    if (record_.size() < kMaxSnapshotMoves) {
        record_.push_back(EXT_MOVE_T{uint8_t(side), uint8_t(pass ? 0 : x), uint8_t(pass ? 0 : y),
                                     uint8_t(pass ? 1 : 0)});
    }
    passesInRow_ = pass ? passesInRow_ + 1 : 0;

    EXT_MOVE_NOTICE_T notice{};
    notice.type = kMsgMoveNotice;
    notice.gameId = gameId;
    notice.moveNumber = moveCount_;
    notice.side = side;
    notice.x = pass ? 0 : x;
    notice.y = pass ? 0 : y;
    notice.pass = pass ? 1 : 0;
    notice.sideToMove = GetSideToMove();
    notice.prisonersBlack = prisoners_[GO_SIDE_BLACK];
    notice.prisonersWhite = prisoners_[GO_SIDE_WHITE];
    std::memcpy(notice.captured, captured_, sizeof captured_);
    notice.clock = ClockState(nowMs);
    uint8_t wire[EXT_MOVE_NOTICE_T::kWireSize];
    Encode(notice, wire);
    for (CGoPlayer* o : observers_)
        SendSocketEvent(int(o->GetPlayerId()), kMsgMoveNotice, wire, int(sizeof wire));
    // Observers already have the clock inside the move notice, so this message goes to the seated
    // players only.
    if (IsTimed()) {
        uint8_t clock[EXT_CLOCK_T::kWireSize];
        Encode(EXT_CLOCK_T{kMsgClock, gameId, notice.sideToMove, notice.clock}, clock);
        SendToSpeakers(kExtClock, false, kMsgClock, clock, int(sizeof clock));
    }
    // Two passes in a row open the scoring only if both seats are taken and both clients speak the
    // extension. Otherwise the phase stays as it is.
    if (passesInRow_ >= 2 && blackPlayer != nullptr && whitePlayer != nullptr &&
        blackPlayer->Speaks(kExtScoring) && whitePlayer->Speaks(kExtScoring)) {
        StartScoring();
    }
}

void CGoInstance::SendToSpeakers(uint32_t feature, bool toObservers, unsigned type,
                                 const uint8_t* data, int length) {
    // The feature is checked for the two seated players only; observers, when included, get the
    // message without a check.
    for (CGoPlayer* p : {whitePlayer, blackPlayer}) {
        if (p != nullptr && p->Speaks(feature))
            SendSocketEvent(int(p->GetPlayerId()), int(type), data, length);
    }
    if (toObservers) {
        for (CGoPlayer* o : observers_)
            SendSocketEvent(int(o->GetPlayerId()), int(type), data, length);
    }
}

// ---- the end of the game ----------------------------------------------------------------

void CGoInstance::EndGame(uint32_t winner, uint32_t reason, int64_t nowMs) {
    ForgetUndo();
    // The clock is stopped first, so that the time left at the end is stored and no longer runs
    // down.
    PauseClock(nowMs);
    phase_ = kPhaseEnded;
    result_ = EXT_RESULT_T{kMsgGameResult, gameId, winner, reason, 0, 0, 0, komi_};
    if (reason == kEndScore) {
        CountArea(result_.blackArea, result_.whiteArea);
        // The margin is in tenths of a point, positive for black. With 44 points against 37 and a
        // komi of 65 it is 70 - 65 = 5, half a point for black. For other reasons the areas and
        // the margin stay 0.
        result_.margin = (int32_t(result_.blackArea) - int32_t(result_.whiteArea)) * 10 - komi_;
    }
    uint8_t wire[EXT_RESULT_T::kWireSize];
    Encode(result_, wire);
    SendToSpeakers(kExtResign, true, kMsgGameResult, wire, int(sizeof wire));
    // For the server's log.
    SendNotify(int(kEventGameOver), reinterpret_cast<intptr_t>(&result_), int(sizeof result_));
}

void CGoInstance::StartScoring() {
    ForgetUndo();
    phase_ = kPhaseScoring;
    // One entry for each point, all alive at first. MarkGroup writes into it by index, so it must
    // have its full size before any marking.
    dead_.assign(size_t(gameSize) * gameSize, 0);
    ++markSerial_;
    accepted_[GO_SIDE_BLACK] = accepted_[GO_SIDE_WHITE] = false;
    SendScoring();
}

void CGoInstance::SendScoring() {
    EXT_SCORING_T s{};
    s.type = kMsgScoring;
    s.gameId = gameId;
    s.phase = phase_;
    s.serial = markSerial_;
    s.acceptedBlack = accepted_[GO_SIDE_BLACK] ? 1 : 0;
    s.acceptedWhite = accepted_[GO_SIDE_WHITE] ? 1 : 0;
    CountArea(s.blackArea, s.whiteArea);
    s.komi = komi_;
    // After ResumePlay dead_ is empty, so the message goes out with no point marked.
    for (size_t p = 0; p < dead_.size(); ++p) {
        if (dead_[p] != 0)
            SetBit(s.dead, unsigned(p));
    }
    uint8_t wire[EXT_SCORING_T::kWireSize];
    Encode(s, wire);
    SendToSpeakers(kExtScoring, true, kMsgScoring, wire, int(sizeof wire));
}

bool CGoInstance::MarkGroup(unsigned x, unsigned y, bool dead) {
    CWeiQiModel* board = logic->GetModel();
    if (phase_ != kPhaseScoring || board == nullptr || !IsOnBoard(x, y, gameSize) ||
        board->GetSide(x, y) == GO_SIDE_NONE) {
        return false;
    }
    const unsigned n = gameSize;
    std::vector<uint8_t> sides(size_t(n) * n);
    for (unsigned p = 0; p < sides.size(); ++p)
        sides[p] = uint8_t(board->GetSide(p % n, p / n));
    // The whole connected group is marked, whichever of its stones was picked. Only dead_ changes;
    // the stones stay on the board, so the mark can be taken back.
    for (unsigned p : GroupAt(sides, n, x + y * n))
        dead_[p] = dead ? 1 : 0;
    // A changed marking needs the consent of both sides again. The new serial makes an acceptance
    // of the previous marking that is still on its way fail in AcceptMarking.
    ++markSerial_;
    accepted_[GO_SIDE_BLACK] = accepted_[GO_SIDE_WHITE] = false;
    SendScoring();
    return true;
}

bool CGoInstance::AcceptMarking(unsigned side, uint32_t serial, int64_t nowMs) {
    // The serial shows which marking the player saw. If it has changed since, the acceptance is
    // refused instead of being applied to something else.
    if (phase_ != kPhaseScoring || serial != markSerial_ || !IsValidSide(side))
        return false;
    accepted_[side] = true;
    // The first acceptance only announces itself; the game ends when the other side has accepted
    // the same marking too.
    if (!accepted_[Other(side)]) {
        SendScoring();
        return true;
    }
    uint32_t black = 0, white = 0;
    CountArea(black, white);
    // This is the same sum that EndGame stores, needed beforehand to name the winner. A margin of
    // 0 is a draw and gives GO_SIDE_NONE.
    const int32_t margin = (int32_t(black) - int32_t(white)) * 10 - komi_;
    EndGame(margin > 0   ? GO_SIDE_BLACK
            : margin < 0 ? GO_SIDE_WHITE
                         : GO_SIDE_NONE,
            kEndScore, nowMs);
    return true;
}

void CGoInstance::ResumePlay() {
    phase_ = kPhasePlay;
    // The count starts over, so it takes two new passes to reach the scoring again.
    passesInRow_ = 0;
    dead_.clear();
    ++markSerial_;
    accepted_[GO_SIDE_BLACK] = accepted_[GO_SIDE_WHITE] = false;
    SendScoring();  // phase play: the marking is gone
}

void CGoInstance::CountArea(uint32_t& black, uint32_t& white) const {
    black = white = 0;
    CWeiQiModel* board = logic->GetModel();
    if (board == nullptr)
        return;
    const unsigned n = gameSize;
    std::vector<uint8_t> sides(size_t(n) * n);
    for (unsigned p = 0; p < sides.size(); ++p) {
        // dead_ is empty outside the scoring, and the size check then treats every stone as alive.
        const bool isDead = p < dead_.size() && dead_[p] != 0;
        // A dead stone counts as an empty point and joins the region around it. Two dead white
        // stones beside three empty points inside black's area give black five points.
        sides[p] = isDead ? uint8_t(GO_SIDE_NONE) : uint8_t(board->GetSide(p % n, p / n));
    }
    std::vector<bool> seen(sides.size(), false);
    for (unsigned p = 0; p < sides.size(); ++p) {
        if (sides[p] == GO_SIDE_BLACK) {
            ++black;
        } else if (sides[p] == GO_SIDE_WHITE) {
            ++white;
        } else if (!seen[p]) {
            // An empty region counts for the one colour that borders it, if only one does.
            std::vector<unsigned> region = GroupAt(sides, n, p);
            // Indexed by side. Neighbours inside the region set the entry for GO_SIDE_NONE, which
            // is not read.
            bool touches[3] = {};
            for (unsigned q : region) {
                seen[q] = true;
                const unsigned x = q % n, y = q / n;
                if (x > 0)
                    touches[sides[q - 1]] = true;
                if (x + 1 < n)
                    touches[sides[q + 1]] = true;
                if (y > 0)
                    touches[sides[q - n]] = true;
                if (y + 1 < n)
                    touches[sides[q + n]] = true;
            }
            // A region that touches both colours counts for neither, and so does an empty board,
            // which touches none.
            if (touches[GO_SIDE_BLACK] && !touches[GO_SIDE_WHITE])
                black += uint32_t(region.size());
            if (touches[GO_SIDE_WHITE] && !touches[GO_SIDE_BLACK])
                white += uint32_t(region.size());
        }
    }
}

// ---- observers and the snapshot ---------------------------------------------------------

bool CGoInstance::AddObserver(CGoPlayer* player) {
    // The same player is not listed twice, since each entry gets its own copy of every notice.
    if (observers_.size() >= kMaxObservers ||
        std::find(observers_.begin(), observers_.end(), player) != observers_.end()) {
        return false;
    }
    observers_.push_back(player);
    return true;
}

bool CGoInstance::RemoveObserver(const CGoPlayer* player) {
    // Only the list entry goes; the player object is left to its owner.
    auto at = std::find(observers_.begin(), observers_.end(), player);
    if (at == observers_.end())
        return false;
    observers_.erase(at);
    return true;
}

EXT_SNAPSHOT_T CGoInstance::BuildSnapshot(int64_t nowMs) const {
    EXT_SNAPSHOT_T s;
    s.gameId = gameId;
    s.size = gameSize;
    s.status = status;
    s.phase = phase_;
    s.sideToMove = phase_ == kPhaseEnded ? GO_SIDE_NONE : GetSideToMove();
    // GetForbiddenKoPoint may leave a liberty in the coordinates even when it returns false, so
    // both are overwritten with the value for no ko.
    if (!GetForbiddenKoPoint(s.koX, s.koY))
        s.koX = s.koY = 0xFFFFFFFFu;
    s.prisonersBlack = prisoners_[GO_SIDE_BLACK];
    s.prisonersWhite = prisoners_[GO_SIDE_WHITE];
    s.komi = komi_;
    s.blackId = GetBlackPlayerId();
    s.whiteId = GetWhitePlayerId();
    if (blackPlayer != nullptr)
        CopyNameText(s.blackName, blackPlayer->name);
    if (whitePlayer != nullptr)
        CopyNameText(s.whiteName, whitePlayer->name);
    s.observers = uint32_t(observers_.size());
    s.clock = ClockState(nowMs);
    s.winner = result_.winner;
    s.reason = result_.reason;
    s.margin = result_.margin;
    const unsigned n = gameSize;
    s.board.resize(size_t(n) * n);
    if (CWeiQiModel* board = logic->GetModel()) {
        for (unsigned p = 0; p < s.board.size(); ++p)
            s.board[p] = uint8_t(board->GetSide(p % n, p / n));
    }
    const size_t m = std::min<size_t>(record_.size(), kMaxSnapshotMoves);
    s.moves.assign(record_.begin(), record_.begin() + ptrdiff_t(m));
    return s;
}
