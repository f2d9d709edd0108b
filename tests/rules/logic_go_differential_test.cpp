// The engine against the step-by-step reference over random games: every attempt (legal,
// occupied, suicide, ko), pass and count must give the same answers, the same reports
// in the same order and the same position, groups and ko point.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "go_test_support.h"

namespace {

struct GameConfig {
    unsigned size;
    unsigned games;
    unsigned attempts;      // per game
    unsigned compareEvery;  // 1: after every attempt
    int captureEnabled;
    unsigned noThinkPercent;       // stones put without rules
    unsigned keptPercent = 0;      // cell words written through pointers kept from GetQiZi
    bool readInCallbacks = false;  // the callback reads the whole board at every report
    unsigned indexEvery = 1;       // the callback asks for the index of every k-th capture
    bool anyReportOrder = false;   // the host lets one move's captures come in any order
    bool noCallback = false;       // the engine runs without a callback
};

// The captures of one move in a fixed order (by their points), the turn report last.
void SortCaptures(std::vector<goref::Report>& reports) {
    auto end = std::find_if(reports.begin(), reports.end(),
                            [](const goref::Report& r) { return !r.killed; });
    std::sort(reports.begin(), end,
              [](const goref::Report& a, const goref::Report& b) { return a.bits < b.bits; });
}

// A pointer from GetQiZi, kept for the rest of the game, and the cell it names.
struct KeptCell {
    CQiZi* cell;
    unsigned x, y;
};

// Writes through a kept pointer what a host might: a stone of either side, an empty point,
// a flag, or a whole word (black and white together, a stray group index).
void WriteKeptCell(const KeptCell& k, goref::Engine& ref, std::mt19937& rng) {
    unsigned& word = ref.board.Cell(k.x, k.y);
    switch (rng() % 6) {
        case 0:
        case 1:
            k.cell->SetSide(GO_SIDE_NONE);
            k.cell->SetSide(rng() % 2 ? GO_SIDE_BLACK : GO_SIDE_WHITE);
            word &= ~(goref::kBlack | goref::kWhite);
            word |= (k.cell->GetValue() & (goref::kBlack | goref::kWhite));
            break;
        case 2:
            k.cell->SetSide(GO_SIDE_NONE);
            ref.board.SetSide(k.x, k.y, 0);
            break;
        case 3:
            k.cell->clear();
            word = 0;
            break;
        case 4:
            k.cell->SetFlag(0x00100000u);
            word |= 0x00100000u;
            break;
        default: {
            unsigned value = (rng() % 2 ? 0xC0000000u : 0u) | (rng() % 0x400u);
            k.cell->SetValue(value);
            word = value;
        }
    }
}

// Most attempts go to an empty point so that games fill the board and capture often;
// the rest stay uniform and hit occupied points.
void PickEmptyMostly(CLogicGo& go, std::mt19937& rng, unsigned& x, unsigned& y) {
    if (rng() % 8 == 0)
        return;
    CWeiQiModel* m = go.GetModel();
    const unsigned n = m->GetGameSize();
    for (unsigned tries = 0; tries < 4 * n * n && !m->IsNull(x, y); ++tries) {
        x = rng() % n;
        y = rng() % n;
    }
}

// VEXO_GO_DIFF_ROUNDS=k (a local soak; default 1) plays every configuration k times over
// with other seeds.
unsigned Rounds() {
    const char* text = std::getenv("VEXO_GO_DIFF_ROUNDS");
    const unsigned long rounds = text ? std::strtoul(text, nullptr, 10) : 1;
    return rounds == 0 ? 1 : static_cast<unsigned>(std::min(rounds, 1000000ul));
}

void PlayRandomGames(const GameConfig& cfg, uint32_t seed) {
    std::mt19937 rng(seed);
    const unsigned rounds = Rounds();
    for (unsigned game = 0; game < cfg.games * rounds; ++game) {
        ReportRecorder recorder;
        CLogicGo go(cfg.size);
        go.init(cfg.size, cfg.noCallback ? nullptr : &recorder, cfg.captureEnabled);
        goref::Engine ref(cfg.size, cfg.captureEnabled);
        recorder.indexEvery = cfg.indexEvery;
        go.SetAnyReportOrder(cfg.anyReportOrder);
        if (cfg.readInCallbacks) {
            recorder.board = go.GetModel();
            ref.snapshotting = true;
        }
        const unsigned n = cfg.size;
        std::vector<KeptCell> kept;
        for (unsigned a = 0; a < cfg.attempts; ++a) {
            if (cfg.keptPercent != 0 && rng() % 100 < cfg.keptPercent) {
                if (kept.empty() || rng() % 4 == 0) {
                    unsigned x = rng() % n, y = rng() % n;
                    kept.push_back({go.GetModel()->GetQiZi(x, y), x, y});
                } else {
                    WriteKeptCell(kept[rng() % kept.size()], ref, rng);
                }
                continue;
            }
            unsigned roll = rng() % 100;
            unsigned side = go.GetSideToMove() ? go.GetSideToMove() : GO_SIDE_BLACK;
            if (rng() % 10 == 0) {
                side = 3 - side;  // the engine does not check turns
            }
            if (rng() % 200 == 0) {
                side = rng() % 2 ? 0 : 3;  // outside the contract, but defined
            }
            if (roll < 3) {
                ASSERT_EQ(go.UserPass(side), ref.Pass(side));
            } else if (roll < 4) {
                CDragon black(GO_SIDE_BLACK, n), white(GO_SIDE_WHITE, n);
                goref::Record rb(2, n), rw(1, n);
                go.DianMu(&black, &white);
                ref.board.CalNULLDragons(rb, rw);
                ASSERT_EQ(black.GetSize(), rb.size);
                ASSERT_EQ(white.GetSize(), rw.size);
                ASSERT_EQ(std::vector<unsigned>(black.GetBitmap(),
                                                black.GetBitmap() + black.GetWordCount()),
                          rb.bits);
                ASSERT_EQ(std::vector<unsigned>(white.GetBitmap(),
                                                white.GetBitmap() + white.GetWordCount()),
                          rw.bits);
            } else if (roll < 4 + cfg.noThinkPercent) {
                unsigned x = rng() % n, y = rng() % n;
                go.MoveNoThink(x, y, side);
                ref.board.SetSide(x, y, side);
            } else {
                unsigned x = rng() % n, y = rng() % n;
                PickEmptyMostly(go, rng, x, y);
                ASSERT_EQ(go.Move(x, y, side), ref.Move(x, y, side))
                    << "attempt " << a << " at (" << x << "," << y << ") side " << side << "\n"
                    << DrawBoard(go);
            }
            for (size_t i : recorder.unasked) {
                ASSERT_LT(i, ref.reports.size());
                ref.reports[i].index = 0;
            }
            recorder.unasked.clear();
            if (cfg.noCallback) {
                ref.reports.clear();
            }
            if (cfg.anyReportOrder) {
                SortCaptures(recorder.reports);
                SortCaptures(ref.reports);
            }
            ASSERT_EQ(recorder.reports, ref.reports) << "attempt " << a << "\n" << DrawBoard(go);
            ASSERT_TRUE(recorder.snapshots == ref.snapshots)
                << "what a callback reads, attempt " << a << "\n"
                << DrawBoard(go);
            recorder.reports.clear();
            ref.reports.clear();
            recorder.snapshots.clear();
            ref.snapshots.clear();
            if ((a + 1) % cfg.compareEvery == 0 || a + 1 == cfg.attempts) {
                ASSERT_TRUE(SameState(go, ref)) << "after attempt " << a;
            }
        }
    }
}

TEST(LogicGoDifferential, NineLinesEveryAttempt) {
    PlayRandomGames({9, 12, 250, 1, 1, 0}, 1);
}

TEST(LogicGoDifferential, NineLinesComparedRarely) {
    PlayRandomGames({9, 12, 250, 37, 1, 0}, 2);
}

TEST(LogicGoDifferential, ThirteenLines) {
    PlayRandomGames({13, 4, 500, 3, 1, 0}, 3);
}

TEST(LogicGoDifferential, NineteenLines) {
    PlayRandomGames({19, 2, 1000, 5, 1, 0}, 4);
}

// Stones put without rules leave groups without liberty and send the engine down its
// slow path until they are gone.
TEST(LogicGoDifferential, StonesPutWithoutRules) {
    PlayRandomGames({9, 12, 250, 1, 1, 4}, 5);
}

// A host keeps cell pointers and writes through them between moves: captures, suicide and
// ko must follow the cells as they are at each move.
TEST(LogicGoDifferential, CellsWrittenThroughKeptPointers) {
    PlayRandomGames({9, 12, 300, 1, 1, 0, 6}, 7);
    PlayRandomGames({19, 2, 1000, 1, 1, 0, 3}, 8);
}

// A callback that reads the board sees what the step-by-step rules show at that moment:
// the position with the new stone, groups taken so far cleared.
TEST(LogicGoDifferential, CallbacksReadTheBoard) {
    GameConfig cfg{9, 8, 250, 1, 1, 0};
    cfg.readInCallbacks = true;
    PlayRandomGames(cfg, 9);
}

// The record scan runs only for indices asked for and for several captures at once, so
// its stored states go stale for long stretches in between.
TEST(LogicGoDifferential, IndicesAskedForNowAndThen) {
    GameConfig cfg{19, 2, 1000, 9, 1, 0};
    cfg.indexEvery = 7;
    PlayRandomGames(cfg, 10);
}

// A host that takes one move's captures in any order still gets every group with its own
// index, and the same position, ko point and turn afterwards.
TEST(LogicGoDifferential, CapturesInAnyOrder) {
    GameConfig cfg{9, 12, 250, 1, 1, 0};
    cfg.anyReportOrder = true;
    PlayRandomGames(cfg, 11);
    cfg = {19, 2, 1000, 1, 1, 0, 3};
    cfg.anyReportOrder = true;
    PlayRandomGames(cfg, 12);
}

// Without a callback nothing reads the board during a move: captures clear the cells at
// once, and the ko point must still follow the record order of the groups taken.
TEST(LogicGoDifferential, WithoutCallback) {
    GameConfig cfg{9, 12, 250, 1, 1, 0};
    cfg.noCallback = true;
    PlayRandomGames(cfg, 13);
    cfg = {19, 3, 1000, 1, 1, 0, 3};
    cfg.noCallback = true;
    PlayRandomGames(cfg, 14);
    cfg = {13, 4, 500, 1, 1, 4};
    cfg.noCallback = true;
    PlayRandomGames(cfg, 15);
}

TEST(LogicGoDifferential, CaptureDisabled) {
    PlayRandomGames({9, 6, 150, 1, 0, 0}, 6);
}

}  // namespace
