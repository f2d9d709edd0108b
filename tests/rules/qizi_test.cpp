// The point's value word: side bits, group-index field and flags.
#include <gtest/gtest.h>

#include "vexo/rules/qizi.h"

namespace {

TEST(QiZi, SideBitsKeepTheRestOfTheWord) {
    CQiZi q;
    q.SetFlag(0x00100000u);
    q.SetDragon(729);  // the largest group index of a 27-line board
    q.SetSide(GO_SIDE_BLACK);
    q.SetSide(GO_SIDE_WHITE);  // does not clear black: black wins
    EXPECT_EQ(q.GetSide(), GO_SIDE_BLACK);
    q.SetSide(3);
    EXPECT_EQ(q.GetValue(), 0xC0000000u | 0x00100000u | 729u);
    q.SetSide(GO_SIDE_NONE);
    EXPECT_EQ(q.GetSide(), GO_SIDE_NONE);
    EXPECT_EQ(q.GetDragonIndex(), 729u);
    EXPECT_EQ(q.IsFlagSet(0x00100000u), 1);
    q.ClrFlag(0x00100000u);
    EXPECT_EQ(q.IsFlagSet(0x00100000u), 0);
    q.clear();
    EXPECT_EQ(q.GetValue(), 0u);
}

TEST(QiZi, GroupIndexFieldHoldsEveryIndexUpTo31Lines) {
    for (unsigned index : {1u, 255u, 256u, 361u, 362u, 730u, 962u}) {
        CQiZi q;
        q.SetSide(GO_SIDE_WHITE);
        q.SetFlag(1u << 29);
        q.SetDragon(index);
        EXPECT_EQ(q.GetDragonIndex(), index);
        EXPECT_EQ(q.GetSide(), GO_SIDE_WHITE);
        EXPECT_EQ(q.IsFlagSet(1u << 29), 1);
    }
}

}  // namespace
