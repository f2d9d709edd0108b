// Fuzzes the rules engine against the step-by-step reference of the test suite: any
// sequence of moves, passes, stones put without rules, territory counts and writes through
// kept cell pointers must give the same answers, reports and position in both.
//
// Input: byte 0 picks the board (2 + byte % 8 lines) and whether captures remove stones
// (bit 7 clear). Then two bytes per step: [op] [point]. op % 8: 0-3 a move, 4 a pass,
// 5 a stone put without rules, 6 a write through a kept pointer (op bits 3-4: black, white,
// empty, a raw word), 7 a count. Bit 7 of op: the side (else the side to move, black first).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "go_reference.h"
#include "vexo/rules/logic_go.h"

namespace {

struct Recorder : CGoCallBackInterface {
    std::vector<goref::Report> reports;
    void OnDragonKilled(CDragon* d) override {
        unsigned x, y;
        d->GetJieZi(x, y);
        reports.push_back(
            {true, d->GetSide(), d->GetIndex(), d->GetSize(), x, y,
             std::vector<unsigned>(d->GetBitmap(), d->GetBitmap() + d->GetWordCount())});
    }
    void OnNextTurn(unsigned side) override { reports.push_back({false, side, 0, 0, 0, 0, {}}); }
};

void Check(bool same) {
    if (!same) {
        std::abort();
    }
}

bool SameBoard(CLogicGo& go, const goref::Engine& ref) {
    CWeiQiModel* m = go.GetModel();
    const unsigned n = ref.board.n;
    for (unsigned x = 0; x < n; ++x)
        for (unsigned y = 0; y < n; ++y)
            if (m->GetValue(x, y) != ref.board.cells[x + y * n])
                return false;
    for (unsigned i = 0; i < n * n; ++i) {
        CDragon* d = m->GetDragon(i);
        const goref::Record& r = ref.board.groups[i];
        if (d->IsDragonUsed() != r.used || d->GetSize() != r.size ||
            std::vector<unsigned>(d->GetBitmap(), d->GetBitmap() + d->GetWordCount()) != r.bits)
            return false;
    }
    unsigned kx, ky;
    go.GetKoPoint(kx, ky);
    return kx == ref.koX && ky == ref.koY && go.GetSideToMove() == ref.sideToMove;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    const unsigned n = 2 + data[0] % 8;
    const int capture = (data[0] & 0x80) ? 0 : 1;
    Recorder recorder;
    CLogicGo go;
    go.init(n, &recorder, capture);
    goref::Engine ref(n, capture);
    std::vector<std::pair<CQiZi*, unsigned>> kept;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const unsigned op = data[i], point = data[i + 1] % (n * n), x = point % n, y = point / n;
        unsigned side = go.GetSideToMove() ? go.GetSideToMove() : GO_SIDE_BLACK;
        if (op & 0x80) {
            side = 3 - side;
        }
        switch (op % 8) {
            case 4:
                Check(go.UserPass(side) == ref.Pass(side));
                break;
            case 5:
                go.MoveNoThink(x, y, side);
                ref.board.SetSide(x, y, side);
                break;
            case 6: {
                kept.emplace_back(go.GetModel()->GetQiZi(x, y), point);
                auto [cell, at] = kept[(op >> 5) % kept.size()];
                unsigned& word = ref.board.cells[at];
                switch ((op >> 3) & 3) {
                    case 0:
                    case 1:
                        cell->SetSide(GO_SIDE_NONE);
                        cell->SetSide((op >> 3) & 1 ? GO_SIDE_WHITE : GO_SIDE_BLACK);
                        word = (word & ~(goref::kBlack | goref::kWhite)) |
                               (cell->GetValue() & (goref::kBlack | goref::kWhite));
                        break;
                    case 2:
                        cell->SetSide(GO_SIDE_NONE);
                        word &= ~(goref::kBlack | goref::kWhite);
                        break;
                    default:
                        cell->SetValue(0xC0000000u | point);
                        word = 0xC0000000u | point;
                }
                break;
            }
            case 7: {
                CDragon black(GO_SIDE_BLACK, n), white(GO_SIDE_WHITE, n);
                goref::Record rb(2, n), rw(1, n);
                go.DianMu(&black, &white);
                ref.board.CalNULLDragons(rb, rw);
                Check(black.GetSize() == rb.size && white.GetSize() == rw.size);
                break;
            }
            default:
                Check(go.Move(x, y, side) == ref.Move(x, y, side));
        }
        Check(recorder.reports == ref.reports);
        recorder.reports.clear();
        ref.reports.clear();
        Check(SameBoard(go, ref));
    }
    return 0;
}
