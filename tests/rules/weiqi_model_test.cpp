// Board, groups, liberties and the territory count.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

#include <string>
#include <vector>

#include "go_reference.h"
#include "vexo/rules/weiqi_model.h"

namespace {

// Rows top to bottom (y = 0 first): X black, O white, anything else empty.
void Draw(CWeiQiModel& m, const std::vector<std::string>& rows) {
    for (unsigned y = 0; y < rows.size(); ++y) {
        for (unsigned x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == 'X')
                m.SetSide(x, y, GO_SIDE_BLACK);
            if (rows[y][x] == 'O')
                m.SetSide(x, y, GO_SIDE_WHITE);
        }
    }
}

unsigned UsedGroups(CWeiQiModel& m) {
    unsigned used = 0;
    for (unsigned i = 0; i < m.GetGameSize() * m.GetGameSize(); ++i) {
        used += static_cast<unsigned>(m.GetDragon(i)->IsDragonUsed());
    }
    return used;
}

TEST(WeiQiModel, NeighboursAndEmptyNeighbours) {
    CWeiQiModel one(1);
    unsigned nx, ny;
    EXPECT_EQ(one.Up(0, 0, nx, ny) + one.Down(0, 0, nx, ny) + one.Left(0, 0, nx, ny) +
                  one.Right(0, 0, nx, ny),
              0);
    EXPECT_EQ(one.Up(0, 0, nx, ny), 0);
    EXPECT_EQ(ny, 0xFFFFFFFFu);

    CWeiQiModel m(9);
    EXPECT_EQ(m.GetItsQi(0, 0), 6u);
    EXPECT_EQ(m.GetItsQi(8, 8), 9u);
    EXPECT_EQ(m.GetItsQi(4, 4), 15u);
    m.SetSide(4, 3, GO_SIDE_BLACK);  // up of (4, 4)
    EXPECT_EQ(m.GetItsQi(4, 4), 14u);
    EXPECT_EQ(m.GetDragon(0)->GetIndex(), 1u);
    EXPECT_EQ(m.GetDragon(80)->GetIndex(), 81u);
}

TEST(WeiQiModel, NeighbourSidesAndComparison) {
    CWeiQiModel m(5);
    Draw(m, {".....", "..X..", ".O.O.", "..O..", "X...."});
    unsigned side = 9;
    EXPECT_EQ(m.IsNeighbourAllSameSide(2, 2, side), 0);  // black up, white left
    EXPECT_EQ(m.IsNeighbourAllSameSide(4, 0, side), 1);
    EXPECT_EQ(side, GO_SIDE_NONE);
    EXPECT_EQ(m.IsNeighbourAllSameSide(2, 4, side), 1);  // white up only
    EXPECT_EQ(side, GO_SIDE_WHITE);
    EXPECT_EQ(m.CompareSide(0, 0, 1, 0), 0);  // two empty points
    EXPECT_EQ(m.CompareSide(2, 1, 0, 4), 1);
    EXPECT_EQ(m.CompareSide(1, 2, 2, 1), 0);
}

TEST(WeiQiModel, ClearRemovesFlagsAndIndexSetSideKeepsThem) {
    CWeiQiModel m(5);
    m.SetSide(1, 1, GO_SIDE_BLACK);
    m.CalDragons();
    m.SetFlag(1, 1, 0x1000u);
    m.SetSide(1, 1, GO_SIDE_NONE);
    EXPECT_EQ(m.IsFlagSet(1, 1, 0x1000u), 1);
    EXPECT_EQ(m.IsDragoned(1, 1), 1);
    m.Clear(1, 1);
    EXPECT_EQ(m.GetValue(1, 1), 0u);
    m.SetAllFlag(0x2000u);
    EXPECT_EQ(m.IsFlagSet(4, 4, 0x2000u), 1);
}

// Two arms of one group meet at a later point of the scan: the arm reached through Up
// keeps its record, the other record is freed and is the next one handed out.
TEST(WeiQiModel, MergeKeepsTheUpArmAndFreesTheLeftOne) {
    CWeiQiModel m(5);
    Draw(m, {"X.X..", "XXX..", ".....", ".....", "....O"});
    m.CalDragons();
    // x = 0 opens record 0, x = 2 opens record 1 at (2, 0); (2, 1) joins them through Up
    // (record 1) and Left (record 0): record 1 survives. The white stone, scanned last,
    // takes the lowest free record, 0.
    CDragon* black = m.GetItsDragon(0, 0);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->GetIndex(), 2u);
    EXPECT_EQ(black->GetSize(), 5u);
    EXPECT_EQ(black->GetSide(), GO_SIDE_BLACK);
    unsigned lx, ly;
    black->GetJieZi(lx, ly);
    EXPECT_EQ(lx, 2u);
    EXPECT_EQ(ly, 1u);
    CDragon* white = m.GetItsDragon(4, 4);
    EXPECT_EQ(white, m.GetDragon(0));
    EXPECT_EQ(white->GetSize(), 1u);
    EXPECT_EQ(m.GetValue(1, 1) & CQiZi::kDragonMask, 2u);
    EXPECT_EQ(m.GetUnusedDragon(), m.GetDragon(2));
    EXPECT_EQ(m.IsDragoned(1, 0), 0);
}

TEST(WeiQiModel, SeparateStonesTakePositionsInScanOrder) {
    CWeiQiModel m(5);
    Draw(m, {"XX...", ".....", ".X...", ".....", "....."});
    m.CalDragons();
    EXPECT_EQ(m.GetItsDragon(0, 0), m.GetDragon(0));
    EXPECT_EQ(m.GetItsDragon(1, 0), m.GetDragon(0));
    EXPECT_EQ(m.GetItsDragon(1, 2), m.GetDragon(1));
    EXPECT_EQ(m.GetDragon(0)->GetSize(), 2u);
    EXPECT_EQ(UsedGroups(m), 2u);
    // Its liberties: (0, 1), (1, 1) and (2, 0).
    CChessQi qi(5);
    m.GetDragonQi(m.GetDragon(0), qi);
    EXPECT_EQ(qi.ShuQi(), 3u);
    EXPECT_EQ(qi.IsQi(0, 1) + qi.IsQi(1, 1) + qi.IsQi(2, 0), 3);
}

TEST(WeiQiModel, SharedLibertyCountsOnce) {
    CWeiQiModel m(5);
    Draw(m, {".X...", "XX...", ".....", ".....", "....."});
    m.CalDragons();
    CChessQi qi(5);
    m.GetDragonQi(m.GetItsDragon(1, 1), qi);
    // (0, 0) touches two stones; (2, 0), (2, 1), (1, 2), (0, 2) one each.
    EXPECT_EQ(qi.ShuQi(), 5u);
    EXPECT_EQ(qi.IsQi(0, 0), 1);
}

TEST(WeiQiModel, RecordAddsCountTwiceAndBitmapLayoutIsFixed) {
    CDragon d(GO_SIDE_BLACK, 19);
    EXPECT_EQ(d.GetWordCount(), 12u);
    d.AddIntoDragon(3, 2);
    d.AddIntoDragon(3, 2);
    EXPECT_EQ(d.GetSize(), 2u);
    EXPECT_EQ(d.GetBitmap()[(3 + 2 * 19) / 32], 1u << ((3 + 2 * 19) % 32));
    d.AddIntoDragon(18, 18);  // bit 360: word 11, bit 8
    EXPECT_EQ(d.GetBitmap()[11], 1u << 8);
    unsigned words[12] = {0};
    words[11] = 1u << 8;
    CDragon copy(GO_SIDE_WHITE, words, 19);
    EXPECT_EQ(copy.IsInDragon(18, 18), 1);
    EXPECT_EQ(copy.GetSize(), 0u);
    EXPECT_EQ(copy.IsDragonUsed(), 0);
    d.ClearDragon();
    unsigned lx, ly;
    d.GetJieZi(lx, ly);
    EXPECT_EQ(d.GetSize(), 0u);
    EXPECT_EQ(d.GetSide(), GO_SIDE_BLACK);
    EXPECT_EQ(lx, 18u);
    EXPECT_EQ(CDragon(0, 13).GetWordCount(), 6u);
    EXPECT_EQ(CDragon(0, 9).GetWordCount(), 3u);
    EXPECT_EQ(CDragon(0, 27).GetWordCount(), 23u);
}

struct TerritoryCase {
    const char* name;
    std::vector<std::string> rows;
    unsigned black, white;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TerritoryCase& c, std::ostream* os) {
    *os << c.name;
}

class Territory : public ::testing::TestWithParam<TerritoryCase> {};

TEST_P(Territory, AreaOfEachSide) {
    const TerritoryCase& c = GetParam();
    CWeiQiModel m(static_cast<unsigned>(c.rows.size()));
    Draw(m, c.rows);
    m.CalDragons();
    CDragon black(GO_SIDE_BLACK, m.GetGameSize()), white(GO_SIDE_WHITE, m.GetGameSize());
    m.CalNULLDragons(&black, &white);
    EXPECT_EQ(black.GetSize(), c.black);
    EXPECT_EQ(white.GetSize(), c.white);
    // The count leaves the stone groups cleared and no region records behind.
    EXPECT_EQ(UsedGroups(m), 0u);
    EXPECT_EQ(m.GetNullDragonCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Territory,
    ::testing::Values(
        TerritoryCase{"EmptyBoard", std::vector<std::string>(9, "........."), 0, 0},
        TerritoryCase{"OneBlackStone",
                      {".........", ".........", ".........", "....X....", ".........", ".........",
                       ".........", ".........", "........."},
                      81,
                      0},
        TerritoryCase{"OneStoneEach",
                      {"X........", ".........", ".........", ".........", ".........", ".........",
                       ".........", ".........", "........O"},
                      1,
                      1},
        // Black walls off the left, white the right; the middle column touches both.
        TerritoryCase{"SplitBoard", {".X.O.", ".X.O.", ".X.O.", ".X.O.", ".X.O."}, 10, 10},
        // A dead white stone on black's side spoils the region around it.
        TerritoryCase{
            "DeadStoneSpoilsRegion", {"O.X..", "..X..", "..X..", "..X..", "..X.."}, 15, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WeiQiModel, CountLabelsRegionsFromTwoAndHandsOutToTheCallersIndex) {
    CWeiQiModel m(3);
    Draw(m, {".X.", "XOX", ".X."});
    CDragon black(GO_SIDE_BLACK, 3), white(GO_SIDE_WHITE, 3);
    black.SetIndex(7);
    m.CalNULLDragons(&black, &white);
    EXPECT_EQ(black.GetSize(), 8u);  // 4 stones, 4 corners
    EXPECT_EQ(white.GetSize(), 1u);
    EXPECT_EQ(m.GetValue(0, 0) & CQiZi::kDragonMask, 7u);
    EXPECT_EQ(m.IsDragoned(1, 1), 0);
}

TEST(WeiQiModel, CountKeepsMixedRegionLabels) {
    CWeiQiModel m(3);
    Draw(m, {"X..", "...", "..O"});
    CDragon black(GO_SIDE_BLACK, 3), white(GO_SIDE_WHITE, 3);
    m.CalNULLDragons(&black, &white);
    // Regions open at (0, 1) (index 2) and (1, 0) (index 3) and meet at (1, 1), where the
    // Up one survives. It touches both colours and keeps its label.
    EXPECT_EQ(m.GetValue(0, 1) & CQiZi::kDragonMask, 3u);
    EXPECT_EQ(m.GetValue(1, 1) & CQiZi::kDragonMask, 3u);
    EXPECT_EQ(m.GetItsDragon(1, 1), m.GetDragon(2));
}

// On a board of one line the only region gets index 2, past the last group record.
TEST(WeiQiModel, RegionIndexPastTheLastRecordNamesNoGroup) {
    CWeiQiModel m(1);
    CDragon black(GO_SIDE_BLACK, 1), white(GO_SIDE_WHITE, 1);
    m.CalNULLDragons(&black, &white);
    EXPECT_EQ(m.GetValue(0, 0) & CQiZi::kDragonMask, 2u);
    EXPECT_EQ(m.GetItsDragon(0, 0), nullptr);
    EXPECT_EQ(black.GetSize() + white.GetSize(), 0u);
}

// A board without size keeps no position beside its (missing) cells: every whole-board
// call still answers, and finds nothing.
TEST(WeiQiModel, BoardWithoutSizeAnswersWholeBoardCalls) {
    CWeiQiModel m;
    m.CalDragons();
    m.Dump();
    m.ClearDragons();
    m.SetAllFlag(0x4000u);
    CDragon black(GO_SIDE_BLACK, 1), white(GO_SIDE_WHITE, 1);
    m.CalNULLDragons(&black, &white);
    m.ClearNullDragons();
    EXPECT_EQ(m.GetGameSize(), 0u);
    EXPECT_EQ(m.GetNullDragonCount(), 0u);
    EXPECT_EQ(black.GetSize() + white.GetSize(), 0u);
}

TEST(WeiQiModel, KillEmptiesTheWholeWordAndKeepsTheRecord) {
    CWeiQiModel m(5);
    Draw(m, {"OO...", ".....", ".....", ".....", "....."});
    m.SetFlag(0, 0, 0x4000u);
    m.CalDragons();
    CDragon* d = m.GetItsDragon(0, 0);
    m.KillDragon(d);
    EXPECT_EQ(m.GetValue(0, 0), 0u);
    EXPECT_EQ(m.GetValue(1, 0), 0u);
    EXPECT_EQ(d->GetSize(), 2u);
    EXPECT_EQ(d->IsDragonUsed(), 1);
}

// The board's own scan and count against the step-by-step reference on random positions,
// one after another on the same board: every field of every record, free ones included
// (a cleared record keeps its side and last point), and every cell.
TEST(WeiQiModelDifferential, ScanAndCountOnRandomPositions) {
    std::mt19937 rng(11);
    for (unsigned n : {1u, 2u, 5u, 9u, 19u}) {
        CWeiQiModel m(n);
        goref::Board ref(n);
        for (unsigned round = 0; round < 40; ++round) {
            unsigned density = rng() % 100;
            for (unsigned x = 0; x < n; ++x) {
                for (unsigned y = 0; y < n; ++y) {
                    unsigned side = rng() % 100 < density ? 1 + rng() % 2 : 0;
                    m.Clear(x, y);
                    m.SetSide(x, y, side);
                    ref.cells[x + y * n] = 0;
                    ref.SetSide(x, y, side);
                }
            }
            if (round % 5 == 4) {
                CDragon black(GO_SIDE_BLACK, n), white(GO_SIDE_WHITE, n);
                goref::Record rb(2, n), rw(1, n);
                m.CalNULLDragons(&black, &white);
                ref.CalNULLDragons(rb, rw);
                ASSERT_EQ(black.GetSize(), rb.size);
                ASSERT_EQ(white.GetSize(), rw.size);
                ASSERT_TRUE(std::equal(rb.bits.begin(), rb.bits.end(), black.GetBitmap()));
                ASSERT_TRUE(std::equal(rw.bits.begin(), rw.bits.end(), white.GetBitmap()));
            } else {
                m.CalDragons();
                ref.CalDragons();
            }
            for (unsigned i = 0; i < n * n; ++i) {
                ASSERT_EQ(m.GetValue(i % n, i / n), ref.cells[i]) << "n " << n << " cell " << i;
                CDragon* d = m.GetDragon(i);
                const goref::Record& r = ref.groups[i];
                unsigned lx, ly;
                d->GetJieZi(lx, ly);
                ASSERT_EQ(d->IsDragonUsed(), r.used) << "n " << n << " record " << i;
                ASSERT_EQ(d->GetSize(), r.size) << "n " << n << " record " << i;
                ASSERT_EQ(d->GetSide(), r.side) << "n " << n << " record " << i;
                ASSERT_EQ(lx, r.lastX) << "n " << n << " record " << i;
                ASSERT_EQ(ly, r.lastY) << "n " << n << " record " << i;
                ASSERT_TRUE(std::equal(r.bits.begin(), r.bits.end(), d->GetBitmap()));
            }
            for (unsigned i = 0; i < n * n; ++i) {
                if (m.GetDragon(i)->IsDragonUsed()) {
                    CChessQi qi(n);
                    m.GetDragonQi(m.GetDragon(i), qi);
                    ASSERT_TRUE(std::equal(qi.GetBitmap(), qi.GetBitmap() + qi.GetWordCount(),
                                           ref.Liberties(ref.groups[i]).begin()));
                }
            }
        }
    }
}

}  // namespace
