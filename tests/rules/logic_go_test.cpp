// The rules: refusals, captures and their reports, ko, passes, counting. Each position is
// also played on the step-by-step reference and the two engines compared.
#include <array>

#include "go_test_support.h"

namespace {

using Rows = std::vector<std::string>;

class Rules : public ::testing::Test {
  protected:
    void Start(const Rows& rows, int captureEnabled = 1) {
        n = static_cast<unsigned>(rows.size());
        go.init(n, &recorder, captureEnabled);
        ref = std::make_unique<goref::Engine>(n, captureEnabled);
        PlaceDiagram(go, rows);
        PlaceDiagram(*ref, rows);
    }
    // Plays on both engines; they must agree on the answer, the reports and the state.
    int Play(unsigned x, unsigned y, unsigned side) {
        recorder.reports.clear();
        ref->reports.clear();
        int accepted = go.Move(x, y, side);
        EXPECT_EQ(accepted, ref->Move(x, y, side));
        EXPECT_EQ(recorder.reports, ref->reports);
        EXPECT_TRUE(SameState(go, *ref));
        return accepted;
    }
    int Pass(unsigned side) {
        recorder.reports.clear();
        ref->reports.clear();
        int accepted = go.UserPass(side);
        EXPECT_EQ(accepted, ref->Pass(side));
        EXPECT_EQ(recorder.reports, ref->reports);
        return accepted;
    }
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        for (const goref::Report& r : recorder.reports) {
            out.push_back(r.killed ? "killed side " + std::to_string(r.side) + " size " +
                                         std::to_string(r.size)
                                   : "turn " + std::to_string(r.side));
        }
        return out;
    }
    bool KoAt(unsigned x, unsigned y) {
        unsigned kx, ky;
        go.GetKoPoint(kx, ky);
        return kx == x && ky == y;
    }

    unsigned n = 0;
    ReportRecorder recorder;
    CLogicGo go;
    std::unique_ptr<goref::Engine> ref;
};

using Lines = std::vector<std::string>;

TEST_F(Rules, OccupiedPointIsRefusedSilently) {
    Start({"X....", ".....", ".....", ".....", "....."});
    EXPECT_EQ(Play(0, 0, GO_SIDE_WHITE), 0);
    EXPECT_EQ(Play(0, 0, GO_SIDE_BLACK), 0);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(go.GetSideToMove(), GO_SIDE_NONE);
}

TEST_F(Rules, SuicideIsRefusedAndThePositionRestored) {
    Start({"O.X..", "XX...", ".....", ".....", "....."});
    std::string before = DrawBoard(go);
    EXPECT_EQ(Play(1, 0, GO_SIDE_WHITE), 0);  // fills its own group's last liberty
    EXPECT_EQ(DrawBoard(go), before);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(KoAt(CLogicGo::kNoPoint, CLogicGo::kNoPoint));
}

// The white group (scanned first) has no liberty when its turn in the scan comes, but
// the later capture of the black stone saves the move.
TEST_F(Rules, CaptureSavesWhatWouldBeSuicide) {
    Start({"O.XO.", "XXO..", ".....", ".....", "....."});
    EXPECT_EQ(Play(1, 0, GO_SIDE_WHITE), 1);
    EXPECT_EQ(Trace(), (Lines{"killed side 2 size 1", "turn 2"}));
    EXPECT_EQ(DrawBoard(go), "OO.O.\nXXO..\n.....\n.....\n.....\n");
    EXPECT_TRUE(KoAt(1, 0));
}

TEST_F(Rules, CallbackSeesTheRecordFullAndTheCellsEmpty) {
    struct Probe : CGoCallBackInterface {
        CLogicGo* go = nullptr;
        int checked = 0;
        void OnDragonKilled(CDragon* d) override {
            CWeiQiModel* m = go->GetModel();
            EXPECT_EQ(d->IsInDragon(2, 0), 1);
            EXPECT_EQ(d->GetSize(), 1u);
            EXPECT_EQ(m->GetValue(2, 0), 0u);
            EXPECT_EQ(m->GetItsDragon(0, 0)->GetSize(), 2u);  // mover's group, rebuilt
            ++checked;
        }
    } probe;
    probe.go = &go;
    go.init(5, &probe, 1);
    PlaceDiagram(go, {"O.XO.", "XXO..", ".....", ".....", "....."});
    EXPECT_EQ(go.Move(1, 0, GO_SIDE_WHITE), 1);
    EXPECT_EQ(probe.checked, 1);
}

TEST_F(Rules, SimpleKoAndItsRelease) {
    Start({".XO...", "XO.O..", ".XO...", "......", "......", "......"});
    EXPECT_EQ(Play(2, 1, GO_SIDE_BLACK), 1);  // takes the white stone at (1, 1)
    EXPECT_EQ(Trace(), (Lines{"killed side 1 size 1", "turn 1"}));
    EXPECT_TRUE(KoAt(2, 1));
    EXPECT_EQ(Play(1, 1, GO_SIDE_WHITE), 0);  // immediate retake
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(go.GetSideToMove(), GO_SIDE_WHITE);
    EXPECT_EQ(Play(5, 5, GO_SIDE_WHITE), 1);
    EXPECT_TRUE(KoAt(CLogicGo::kNoPoint, CLogicGo::kNoPoint));
    EXPECT_EQ(Play(5, 3, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Play(1, 1, GO_SIDE_WHITE), 1);  // now allowed
    EXPECT_EQ(Trace(), (Lines{"killed side 2 size 1", "turn 2"}));
    EXPECT_TRUE(KoAt(1, 1));
}

TEST_F(Rules, MultiStoneCaptureLeavesNoKo) {
    Start({"XOOX..", ".X....", "......", "......", "......", "......"});
    EXPECT_EQ(Play(2, 1, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Trace(), (Lines{"killed side 1 size 2", "turn 1"}));
    EXPECT_TRUE(KoAt(CLogicGo::kNoPoint, CLogicGo::kNoPoint));
}

// One move takes a single stone and a group of two. The ko point follows the group taken
// last in record order, and records follow the scan (left columns first).
TEST_F(Rules, SingleStoneTakenFirstLeavesNoKo) {
    Start({".......", ".X.XX..", "XO.OOX.", ".X.XX..", ".......", ".......", "......."});
    EXPECT_EQ(Play(2, 2, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Trace(), (Lines{"killed side 1 size 1", "killed side 1 size 2", "turn 1"}));
    EXPECT_TRUE(KoAt(CLogicGo::kNoPoint, CLogicGo::kNoPoint));
}

TEST_F(Rules, SingleStoneTakenLastSetsTheKo) {
    Start({".......", "..XX.X.", ".XOO.OX", "..XX.X.", ".......", ".......", "......."});
    EXPECT_EQ(Play(4, 2, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Trace(), (Lines{"killed side 1 size 2", "killed side 1 size 1", "turn 1"}));
    EXPECT_TRUE(KoAt(4, 2));
}

// White's retake at (3, 3) would first take the two black stones at (1, 3) and (2, 3)
// (earlier in record order) and only then reach the ko stone at (4, 3). The move is
// refused as a whole: the two stones stay and nothing is reported.
TEST_F(Rules, KoRefusalAfterAnEarlierCaptureChangesNothing) {
    Start({".......", ".......", ".OOXO..", "OXXO.O.", ".OOXO..", ".......", "......."});
    EXPECT_EQ(Play(4, 3, GO_SIDE_BLACK), 1);
    EXPECT_TRUE(KoAt(4, 3));
    std::string before = DrawBoard(go);
    EXPECT_EQ(Play(3, 3, GO_SIDE_WHITE), 0);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(DrawBoard(go), before);
    EXPECT_EQ(go.GetModel()->GetSide(2, 3), GO_SIDE_BLACK);
    EXPECT_TRUE(KoAt(4, 3));
    EXPECT_EQ(go.GetSideToMove(), GO_SIDE_WHITE);
}

// A retake that also takes another single stone: each single capture moves the ko point
// to the move's own point, so a single stone taken earlier in record order lifts the ko
// for the rest of the scan; one taken later comes too late.
TEST_F(Rules, KoRetakeWithAnEarlierSingleCaptureIsAllowed) {
    Start({".......", ".......", "..OXO..", ".OXO.O.", "..OXO..", ".......", "......."});
    EXPECT_EQ(Play(4, 3, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Play(3, 3, GO_SIDE_WHITE), 1);
    EXPECT_EQ(Lines(Trace()), (Lines{"killed side 2 size 1", "killed side 2 size 1", "turn 2"}));
    EXPECT_TRUE(KoAt(3, 3));
}

TEST_F(Rules, KoRetakeWithALaterSingleCaptureIsRefused) {
    Start({".......", ".......", "..OXO..", ".O.OXO.", "..OXO..", ".......", "......."});
    EXPECT_EQ(Play(2, 3, GO_SIDE_BLACK), 1);  // takes (3, 3)
    EXPECT_TRUE(KoAt(2, 3));
    EXPECT_EQ(Play(3, 3, GO_SIDE_WHITE), 0);  // would take (2, 3), then (4, 3)
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(go.GetModel()->GetSide(4, 3), GO_SIDE_BLACK);
}

TEST_F(Rules, PassesOnlyFromTheSideToMove) {
    Start({"......", "......", "......", "......", "......", "......"});
    EXPECT_EQ(Pass(GO_SIDE_BLACK), 0);  // nobody is to move before the first move
    EXPECT_EQ(Pass(GO_SIDE_WHITE), 0);
    EXPECT_EQ(Play(2, 2, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Pass(GO_SIDE_BLACK), 0);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(Pass(GO_SIDE_WHITE), 1);
    EXPECT_EQ(Trace(), (Lines{"turn 2"}));
    EXPECT_EQ(Pass(GO_SIDE_BLACK), 1);
    EXPECT_EQ(go.GetSideToMove(), GO_SIDE_WHITE);
}

TEST_F(Rules, PassKeepsTheKoPoint) {
    Start({".XO...", "XO.O..", ".XO...", "......", "......", "......"});
    EXPECT_EQ(Play(2, 1, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Pass(GO_SIDE_WHITE), 1);
    EXPECT_TRUE(KoAt(2, 1));
}

// A caller keeps the cells it got from GetQiZi and changes them after later moves: the
// engine must judge each move from the cells as they are then.
struct KeptCellCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::array<unsigned, 3>> writes;  // x, y, side written through kept pointers
    std::array<unsigned, 3> move;                 // x, y, side
    int accepted;
    std::vector<std::string> after;
};

TEST_F(Rules, MovesSeeCellsChangedThroughKeptPointers) {
    const KeptCellCase cases[] = {
        {"stone added: the capture is made",
         {".X...", "XO...", ".....", ".....", "....."},
         {{1, 2, GO_SIDE_BLACK}},
         {2, 1, GO_SIDE_BLACK},
         1,
         {".X...", "X.X..", ".X...", ".....", "...X."}},
        {"stones added: the move is suicide",
         {".....", ".....", ".....", ".....", "....."},
         {{1, 0, GO_SIDE_WHITE}, {0, 1, GO_SIDE_WHITE}},
         {0, 0, GO_SIDE_BLACK},
         0,
         {".O...", "O....", ".....", ".....", "...X."}},
        {"stone removed: the move has a liberty",
         {".X...", "X....", ".....", ".....", "....."},
         {{1, 0, GO_SIDE_NONE}},
         {0, 0, GO_SIDE_WHITE},
         1,
         {"O....", "X....", ".....", ".....", "...X."}},
    };
    for (const KeptCellCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.before);
        std::vector<CQiZi*> kept;
        for (const auto& w : c.writes) {
            kept.push_back(go.GetModel()->GetQiZi(w[0], w[1]));
        }
        EXPECT_EQ(Play(3, 4, GO_SIDE_BLACK), 1);  // the pointers outlive a move
        for (size_t i = 0; i < kept.size(); ++i) {
            const auto& w = c.writes[i];
            kept[i]->SetSide(GO_SIDE_NONE);
            kept[i]->SetSide(w[2]);
            ref->board.SetSide(w[0], w[1], 0);
            ref->board.SetSide(w[0], w[1], w[2]);
        }
        EXPECT_EQ(Play(c.move[0], c.move[1], c.move[2]), c.accepted);
        std::string after;
        for (const std::string& row : c.after) {
            after += row + "\n";
        }
        EXPECT_EQ(DrawBoard(go), after);
    }
}

// The groups are those the move left: a write through a kept pointer after the move changes
// the cell, not the records, until the next move rebuilds them. (Played on the engine alone:
// comparing with the reference would read the groups before the write.)
TEST_F(Rules, KeptCellWrittenAfterAMoveLeavesItsGroups) {
    Start({"X....", ".....", ".....", ".....", "....."});
    CQiZi* kept = go.GetModel()->GetQiZi(2, 0);
    EXPECT_EQ(go.Move(1, 0, GO_SIDE_BLACK), 1);  // XX... : one group of two
    kept->SetSide(GO_SIDE_BLACK);                // XXX.. behind the board's back
    CDragon* group = go.GetModel()->GetItsDragon(0, 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSize(), 2u);
    EXPECT_EQ(group->IsInDragon(2, 0), 0);
    EXPECT_EQ(go.GetModel()->IsDragoned(2, 0), 0);
}

TEST(RulesWithoutCallback, SideToMoveIsRecordedSoPassesWork) {
    CLogicGo go;
    go.StartGame(9);
    EXPECT_EQ(go.Move(4, 4, GO_SIDE_BLACK), 1);
    EXPECT_EQ(go.GetSideToMove(), GO_SIDE_WHITE);
    EXPECT_EQ(go.UserPass(GO_SIDE_BLACK), 0);
    EXPECT_EQ(go.UserPass(GO_SIDE_WHITE), 1);
    EXPECT_EQ(go.GetSideToMove(), GO_SIDE_BLACK);
}

TEST_F(Rules, CaptureDisabledLeavesTheGroupAndReportsNoCapture) {
    Start({"XOOX..", ".X....", "......", "......", "......", "......"}, 0);
    EXPECT_EQ(Play(2, 1, GO_SIDE_BLACK), 1);
    EXPECT_EQ(Trace(), (Lines{"turn 1"}));
    EXPECT_EQ(go.GetModel()->GetSide(1, 0), GO_SIDE_WHITE);
    EXPECT_EQ(go.GetModel()->GetSide(2, 0), GO_SIDE_WHITE);
}

TEST_F(Rules, CountThenPlayRebuildsTheGroups) {
    Start(std::vector<std::string>(9, "........."));
    EXPECT_EQ(Play(4, 4, GO_SIDE_BLACK), 1);
    CDragon black(GO_SIDE_BLACK, 9), white(GO_SIDE_WHITE, 9);
    go.DianMu(&black, &white);
    EXPECT_EQ(black.GetSize(), 81u);
    EXPECT_EQ(white.GetSize(), 0u);
    CWeiQiModel* m = go.GetModel();
    EXPECT_EQ(m->GetDragon(0)->IsDragonUsed(), 0);
    EXPECT_EQ(m->IsDragoned(4, 4), 0);
    EXPECT_EQ(m->IsDragoned(0, 0), 0);  // handed out: labelled with black's index, 0
    EXPECT_EQ(Play(0, 0, GO_SIDE_WHITE), 1);
    EXPECT_EQ(m->GetItsDragon(4, 4)->GetSize(), 1u);
    EXPECT_EQ(m->GetItsDragon(0, 0)->GetSide(), GO_SIDE_WHITE);
}

}  // namespace
