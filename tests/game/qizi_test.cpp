/*
 * Checks that a newly constructed CQiZi reports the value zero.
 */
#include <gtest/gtest.h>

#include "vexo/game/qizi.h"

TEST(QiZi, Placeholder) {
    EXPECT_EQ(CQiZi().GetValue(), 0u);
}
