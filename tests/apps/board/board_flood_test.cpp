// vexo-board against a server that floods table updates (26): it keeps one lobby list
// request under way, asking once more when that list has come, instead of one request
// (and one whole reply kept) for every update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "support/raw_peers.h"
#include "support/test_font.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_ext.h"

using namespace vexo::game;
using vexo::testing::ChildProcess;

namespace {

// The types of the messages the board sends until `until` comes (inclusive), or the
// connection is quiet for `quietMs`.
std::vector<unsigned> TypesUntil(vexo::testing::FrameServer& s, unsigned until, int quietMs) {
    s.conn.set_RecvTimeout(quietMs);
    std::vector<unsigned> types;
    for (vexo::testing::Message m; vexo::testing::ReadMessage(s.conn, m);) {
        types.push_back(m.type);
        if (m.type == until)
            break;
    }
    return types;
}

size_t Count(const std::vector<unsigned>& types, unsigned type) {
    return size_t(std::count(types.begin(), types.end(), type));
}

}  // namespace

TEST(BoardFlood, AFloodOfTableUpdatesAsksForTheListOnceAtATime) {
    vexo::testing::FrameServer server;
    ASSERT_NE(server.port, 0u);
    const std::string log = ::testing::TempDir() + "board_flood.log";
    ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(server.port), "--name", "bob",
         "--headless", "--script",
         std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/lobby_flood.script", "--out",
         ::testing::TempDir(), "--font", vexo::testing::kTestFontPath, "--report"},
        log);
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(Count(TypesUntil(server, kMsgExtHello, 5000), kMsgExtHello), 1u);
    server.SendRecord(kMsgExtWelcome, EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 1, {}});
    ASSERT_EQ(Count(TypesUntil(server, kMsgListExt, 5000), kMsgListExt), 1u);
    // 2,000 updates while that list is under way: no further request yet.
    for (unsigned i = 0; i < 2000; ++i)
        server.SendRecord(kMsgGameUpdated, EVENT_GAME_UPDATED_T{kMsgGameUpdated, 2 + i % 50});
    EXPECT_EQ(Count(TypesUntil(server, kMsgListExt, 1500), kMsgListExt), 0u);
    // The list comes: one more request, for what changed meanwhile.
    const std::vector<uint8_t> list = EncodeLobby(0, {});
    server.Send(kMsgListExtRsp, list.data(), unsigned(list.size()));
    EXPECT_EQ(Count(TypesUntil(server, kMsgListExt, 3000), kMsgListExt), 1u);
    EXPECT_EQ(board.Wait(), 0);
}

// The same flood at a server that keeps accounts: one question for who is online at a
// time as well, and one more once its answer has come.
TEST(BoardFlood, AFloodOfTableUpdatesAsksWhoIsOnlineOnceAtATime) {
    vexo::testing::FrameServer server;
    ASSERT_NE(server.port, 0u);
    const std::string log = ::testing::TempDir() + "board_flood_who.log";
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(server.port), "--name",
                        "bob", "--headless", "--script",
                        std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/lobby_flood.script",
                        "--out", ::testing::TempDir(), "--font", vexo::testing::kTestFontPath},
                       log);
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(Count(TypesUntil(server, kMsgExtHello, 5000), kMsgExtHello), 1u);
    server.SendRecord(kMsgExtWelcome,
                      EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll | kExtAccounts, 1, {}});
    ASSERT_EQ(Count(TypesUntil(server, kMsgWho, 5000), kMsgWho), 1u);
    for (unsigned i = 0; i < 2000; ++i)
        server.SendRecord(kMsgGameUpdated, EVENT_GAME_UPDATED_T{kMsgGameUpdated, 2 + i % 50});
    EXPECT_EQ(Count(TypesUntil(server, kMsgWho, 1500), kMsgWho), 0u);
    const std::vector<uint8_t> who = EncodeWho(0, {});
    server.Send(kMsgWhoRsp, who.data(), unsigned(who.size()));
    EXPECT_EQ(Count(TypesUntil(server, kMsgWho, 3000), kMsgWho), 1u);
    const std::vector<uint8_t> list = EncodeLobby(0, {});
    server.Send(kMsgListExtRsp, list.data(), unsigned(list.size()));
    EXPECT_EQ(board.Wait(), 0) << log;
}

namespace {

// The board is built like this test: under a sanitizer its memory says nothing (freed
// memory waits in quarantine), and the figure is only printed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryFiguresHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryFiguresHold = false;
#else
constexpr bool kMemoryFiguresHold = true;
#endif
#else
constexpr bool kMemoryFiguresHold = true;
#endif

long long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

}  // namespace

// 600,000 table updates at once: the board keeps only a bounded number of them waiting.
TEST(BoardFlood, UpdatesWaitingForTheBoardAreBounded) {
    vexo::testing::FrameServer server;
    ASSERT_NE(server.port, 0u);
    const std::string log = ::testing::TempDir() + "board_flood_memory.log";
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(server.port), "--name",
                        "bob", "--headless", "--script",
                        std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/lobby_lost.script",
                        "--out", ::testing::TempDir(), "--font", vexo::testing::kTestFontPath},
                       log);
    ASSERT_TRUE(server.Accept());
    TypesUntil(server, kMsgExtHello, 5000);
    server.SendRecord(kMsgExtWelcome, EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll, 1, {}});
    TypesUntil(server, kMsgListExt, 5000);
    const long long idle = ResidentKiB(board.Pid());
    std::vector<unsigned char> flood;
    std::vector<unsigned char> payload(EVENT_GAME_UPDATED_T::kWireSize);
    for (unsigned i = 0; i < 600000; ++i) {
        Encode(EVENT_GAME_UPDATED_T{kMsgGameUpdated, 2 + i % 50}, payload.data());
        const auto f = vexo::testing::Frame(kMsgGameUpdated, payload);
        flood.insert(flood.end(), f.begin(), f.end());
    }
    server.SendBytes(flood.data(), int(flood.size()));
    long long peak = idle;
    for (int i = 0; i < 100; ++i) {
        peak = std::max(peak, ResidentKiB(board.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf(
        "[ figures  ] vexo-board: %.1f MiB idle, %.1f MiB at most under 600,000 "
        "table updates\n",
        double(idle) / 1024, double(peak) / 1024);
    if (kMemoryFiguresHold) {
        EXPECT_LT(peak - idle, 8ll << 10);
    }
}
