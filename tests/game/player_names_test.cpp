// The names a player may take and the folding that makes look-alikes one name.
#include <gtest/gtest.h>

#include <string>

#include "vexo/game/player_names.h"

namespace {

using vexo::game::FoldName;
using vexo::game::NameRefusal;

TEST(PlayerNames, AcceptsPrintableNamesUpTo24Characters) {
    for (const char* name : {"bob", "a", "Go Seigen", "李昌镐", "abcdefghijklmnopqrstuvwx",
                             "çççççççççççççççççççççççç" /* 24 two-byte characters */}) {
        EXPECT_EQ(NameRefusal(name), nullptr) << name;
    }
}

TEST(PlayerNames, RefusesWithTheReason) {
    struct Case {
        std::string name;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"abcdefghijklmnopqrstuvwxy", "longer than 24"},
        {std::string(80, 'x'), "longer than 24"},
        {"bob\x1b[2J", "control character"},
        {"bob\t", "control character"},
        {"bob\x7f", "control character"},
        {"bob\xc2\x9b"
         "31m",
         "control character"},  // C1 escape (CSI)
        {"b\xe2\x80\x8b"
         "ob",
         "invisible"},  // zero-width space
        {"\xe2\x80\xae"
         "bob",
         "invisible"},                     // right-to-left override
        {"bob\xef\xbb\xbf", "invisible"},  // byte-order mark
        {" bob", "space"},
        {"bob ", "space"},
        {"bob\xc2\xa0", "space"},  // no-break space
    };
    for (const Case& c : cases) {
        const char* why = NameRefusal(c.name);
        ASSERT_NE(why, nullptr) << c.name;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

TEST(PlayerNames, FoldsAsciiCaseOnly) {
    EXPECT_EQ(FoldName("BoB"), "bob");
    EXPECT_EQ(FoldName("Go Seigen 9"), "go seigen 9");
    EXPECT_EQ(FoldName("ÇA"), "Ça");  // letters outside ASCII keep their case
    EXPECT_NE(FoldName("bob"), FoldName("bob2"));
}

}  // namespace
