// vexo-hostile-bench: the attacks of tests/game/server_attack_test.cpp at full size, each
// beside an honest pair, printing the honest pair's largest gap and 99th percentile, the
// server's idle, peak and settled memory and a newcomer's time to its first move.
//   vexo-hostile-bench [--gtest_filter=HostileBench.ChatFanOut]
// Needs a descriptor limit of at least 5,000 (the attackers and the server share this
// process).
#include "attack_rig.h"

using namespace gametest;

namespace {
constexpr unsigned kMoves = 60;
}  // namespace

// 1,000 connections from four addresses each say 20 lobby lines of 200 bytes (about
// 6 MB in all) and never read.
TEST(HostileBench, ChatFanOut) {
    TestServer ts;
    const AttackFigures f = RunAttack(ts, "lobby chat, 1000 connections x 20 lines", kMoves,
                                      [&] { return ChatFanOut(ts, 1000, 20); });
    ExpectGoalsHeld(f, kMoves);
}

// 2,100 tables; eight readers ask for the lobby list again and again for the length of
// the honest game and read every reply.
TEST(HostileBench, LobbyListAmplification) {
    TestServer ts;
    auto pulled = std::make_shared<std::atomic<long long>>(0);
    const auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    const AttackFigures f = RunAttack(ts, "lobby list of 2100 tables, 8 readers", kMoves, [&] {
        auto stop = LobbyPull(ts, 2100, 8, pulled);
        return [stop, &seconds, t0] {
            stop();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
    });
    std::printf("[ figures  ] readers pulled %.1f MB in %.1f s\n", double(pulled->load()) / 1e6,
                seconds);
    ExpectGoalsHeld(f, kMoves);
}
