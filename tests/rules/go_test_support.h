// Test helpers: a callback that records what the engine reports, positions drawn as
// ASCII diagrams, and state comparison against the reference rules.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go_reference.h"
#include "vexo/rules/logic_go.h"

// The board as goref::Snapshot flattens it, read through the board's calls.
inline std::vector<unsigned> Snapshot(CWeiQiModel& m) {
    const unsigned n = m.GetGameSize();
    std::vector<unsigned> out(n * n);
    for (unsigned x = 0; x < n; ++x)
        for (unsigned y = 0; y < n; ++y)
            out[x + y * n] = m.GetValue(x, y);
    for (unsigned i = 0; i < n * n; ++i) {
        CDragon* d = m.GetDragon(i);
        out.insert(out.end(), {unsigned(d->IsDragonUsed()), d->GetSize(), d->GetIndex()});
        out.insert(out.end(), d->GetBitmap(), d->GetBitmap() + d->GetWordCount());
        if (d->IsDragonUsed()) {
            unsigned lx, ly;
            d->GetJieZi(lx, ly);
            out.insert(out.end(), {d->GetSide(), lx, ly});
        }
    }
    return out;
}

struct ReportRecorder : CGoCallBackInterface {
    std::vector<goref::Report> reports;
    // Set: every report also takes a snapshot of this board (a callback that reads).
    CWeiQiModel* board = nullptr;
    std::vector<std::vector<unsigned>> snapshots;
    // Above 1: the index is asked for only in every indexEvery-th report (else recorded as
    // 0, and `unasked` holds the report's place), as a callback that rarely needs it.
    unsigned indexEvery = 1, killed = 0;
    std::vector<size_t> unasked;
    void OnDragonKilled(CDragon* d) override {
        unsigned x, y;
        d->GetJieZi(x, y);
        bool ask = killed++ % indexEvery == 0;
        if (!ask)
            unasked.push_back(reports.size());
        reports.push_back(
            {true, d->GetSide(), ask ? d->GetIndex() : 0u, d->GetSize(), x, y,
             std::vector<unsigned>(d->GetBitmap(), d->GetBitmap() + d->GetWordCount())});
        if (board)
            snapshots.push_back(Snapshot(*board));
    }
    void OnNextTurn(unsigned side) override {
        reports.push_back({false, side, 0, 0, 0, 0, {}});
        if (board)
            snapshots.push_back(Snapshot(*board));
    }
};

// Rows top to bottom (y = 0 first), one character per point: X black, O white, anything
// else empty. Stones are put without rules.
inline void PlaceDiagram(CLogicGo& go, const std::vector<std::string>& rows) {
    for (unsigned y = 0; y < rows.size(); ++y) {
        for (unsigned x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == 'X')
                go.MoveNoThink(x, y, GO_SIDE_BLACK);
            if (rows[y][x] == 'O')
                go.MoveNoThink(x, y, GO_SIDE_WHITE);
        }
    }
}

inline void PlaceDiagram(goref::Engine& e, const std::vector<std::string>& rows) {
    for (unsigned y = 0; y < rows.size(); ++y) {
        for (unsigned x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == 'X')
                e.board.SetSide(x, y, 2);
            if (rows[y][x] == 'O')
                e.board.SetSide(x, y, 1);
        }
    }
}

// The board as a diagram, for failure messages and expectations.
inline std::string DrawBoard(CLogicGo& go) {
    CWeiQiModel* m = go.GetModel();
    std::string s;
    for (unsigned y = 0; y < m->GetGameSize(); ++y) {
        for (unsigned x = 0; x < m->GetGameSize(); ++x) {
            unsigned side = m->GetSide(x, y);
            s += side == GO_SIDE_BLACK ? 'X' : (side == GO_SIDE_WHITE ? 'O' : '.');
        }
        s += '\n';
    }
    return s;
}

// Every observable of the library's engine equals the reference's: cells, group records
// (free records only as far as being empty), ko point and side to move.
inline ::testing::AssertionResult SameState(CLogicGo& go, const goref::Engine& ref) {
    CWeiQiModel* m = go.GetModel();
    const unsigned n = ref.board.n;
    for (unsigned x = 0; x < n; ++x) {
        for (unsigned y = 0; y < n; ++y) {
            if (m->GetValue(x, y) != ref.board.cells[x + y * n]) {
                return ::testing::AssertionFailure()
                       << "cell (" << x << "," << y << ") " << std::hex << m->GetValue(x, y)
                       << " != " << ref.board.cells[x + y * n] << "\n"
                       << DrawBoard(go);
            }
        }
    }
    for (unsigned i = 0; i < n * n; ++i) {
        CDragon* d = m->GetDragon(i);
        const goref::Record& r = ref.board.groups[i];
        std::vector<unsigned> bits(d->GetBitmap(), d->GetBitmap() + d->GetWordCount());
        bool same = d->IsDragonUsed() == r.used && d->GetSize() == r.size && bits == r.bits &&
                    d->GetIndex() == r.index;
        if (same && r.used) {
            unsigned lx, ly;
            d->GetJieZi(lx, ly);
            same = d->GetSide() == r.side && lx == r.lastX && ly == r.lastY;
        }
        if (!same) {
            return ::testing::AssertionFailure() << "group record " << i << " differs\n"
                                                 << DrawBoard(go);
        }
    }
    unsigned kx, ky;
    go.GetKoPoint(kx, ky);
    if (kx != ref.koX || ky != ref.koY) {
        return ::testing::AssertionFailure()
               << "ko point (" << kx << "," << ky << ") != (" << ref.koX << "," << ref.koY << ")";
    }
    if (go.GetSideToMove() != ref.sideToMove) {
        return ::testing::AssertionFailure()
               << "side to move " << go.GetSideToMove() << " != " << ref.sideToMove;
    }
    return ::testing::AssertionSuccess();
}
