// The password back-off on a manual clock: guessers from one address and from many are
// held to a handful of tries while the owner still gets in.
#include <gtest/gtest.h>

#include <string>

#include "vexo/game/login_throttle.h"

namespace {

using vexo::game::LoginThrottle;

std::string Address(unsigned i) {
    return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
           std::to_string(i & 255);
}

TEST(LoginThrottle, BackoffDoublesAfterTheFreeFailuresUpToTheCap) {
    const int64_t expected[] = {0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000};
    for (unsigned f = 0; f < sizeof expected / sizeof expected[0]; ++f)
        EXPECT_EQ(LoginThrottle::BackoffMs(f), expected[f]) << f;
    EXPECT_EQ(LoginThrottle::BackoffMs(14), LoginThrottle::kMaxBackoffMs);
    EXPECT_EQ(LoginThrottle::BackoffMs(4000000000u), LoginThrottle::kMaxBackoffMs);
}

// Tries every `stepMs` for `tries` tries, each from address(i); returns the tries let through
// (all of them wrong).
template <class AddressOf>
unsigned Guess(LoginThrottle& t, AddressOf address, unsigned tries, int64_t& now, int64_t stepMs) {
    unsigned through = 0;
    for (unsigned i = 0; i < tries; ++i, now += stepMs) {
        if (t.WaitMs(address(i), "alice", now) == 0) {
            ++through;
            t.Failed(address(i), "alice", now);
        }
    }
    return through;
}

TEST(LoginThrottle, OneAddressIsSlowedAndTheOwnerGetsInFromAnother) {
    LoginThrottle t;
    int64_t now = 1000000;
    // 5000 tries in 50 s: 3 free, then 1, 2, 4, 8, 16 s apart.
    const unsigned through = Guess(
        t, [](unsigned) { return std::string("192.0.2.7"); }, 5000, now, 10);
    EXPECT_LE(through, 9u);
    EXPECT_GE(through, 4u);
    EXPECT_GT(t.WaitMs("192.0.2.7", "alice", now), 0);
    EXPECT_GT(t.WaitMs("192.0.2.7", "bob", now), 0);  // the address, whatever the account
    // The owner, from an address never seen, is not held back.
    EXPECT_EQ(t.WaitMs("198.51.100.1", "alice", now), 0);
}

TEST(LoginThrottle, ManyAddressesAreSlowedByTheAccountsBackoff) {
    LoginThrottle t;
    int64_t now = 1000000;
    t.Succeeded("198.51.100.1", "alice", now);  // the owner's usual address
    const unsigned through = Guess(t, Address, 5000, now, 10);
    EXPECT_LE(through, 9u);
    // The owner from home: no wait. From somewhere new: the account's back-off, bounded.
    EXPECT_EQ(t.WaitMs("198.51.100.1", "alice", now), 0);
    const int64_t fresh = t.WaitMs("203.0.113.5", "alice", now);
    EXPECT_GT(fresh, 0);
    EXPECT_LE(fresh, LoginThrottle::kMaxBackoffMs);
    // Other accounts are not touched.
    EXPECT_EQ(t.WaitMs("203.0.113.5", "carol", now), 0);
}

TEST(LoginThrottle, FailuresAreForgottenAndASuccessDoesNotClearThem) {
    LoginThrottle t;
    int64_t now = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(t.WaitMs("192.0.2.9", "alice", now), 0) << i;
        t.Failed("192.0.2.9", "alice", now);
        now += 60000;
    }
    // The guesser logs in to an account of its own: still held back.
    t.Succeeded("192.0.2.9", "mallory", now);
    now += 1;
    t.Failed("192.0.2.9", "alice", now);
    EXPECT_GT(t.WaitMs("192.0.2.9", "alice", now + 1), 0);
    EXPECT_EQ(t.WaitMs("192.0.2.9", "alice", now + LoginThrottle::kForgetMs), 0);
}

}  // namespace
