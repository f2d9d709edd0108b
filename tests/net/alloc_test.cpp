// This executable defines its own VEXO_MALLOC, which the dynamic linker binds in place of
// the library's, to watch the sizes the reader asks for and to make one size fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "net_test_util.h"
#include "support/frames.h"
#include "vexo/core/memory.h"

namespace {
std::atomic<long long> g_largest{0};  // largest size asked for since the last reset
std::atomic<int> g_failSize{-1};      // requests of exactly this size fail
}  // namespace

extern "C" void* VEXO_MALLOC(int size) {
    if (size < 0) {
        return nullptr;
    }
    long long seen = g_largest.load();
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
    if (size == g_failSize.load()) {
        return nullptr;
    }
    return std::malloc(static_cast<size_t>(size));
}

namespace {

using nettest::Recorder;
using vexo::testing::Bytes;
using vexo::testing::Frame;
using vexo::testing::RawClient;

TEST(NetAllocation, OversizedHeaderIsRefusedWithoutAllocating) {
    Recorder ep;
    const unsigned port = vexo::testing::StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient c;
    ASSERT_TRUE(c.Open(port));
    auto header = Frame(1, {});
    const uint32_t announced = 512u << 20;  // 512 MiB
    std::memcpy(&header[28], &announced, 4);
    g_largest = 0;
    ASSERT_TRUE(c.Put(std::vector<unsigned char>(header.begin(), header.begin() + 56)));
    ASSERT_TRUE(ep.WaitDowns(1));
    EXPECT_LE(g_largest.load(), 1 << 20);
    CLockGuard lock(ep.mutex);
    EXPECT_TRUE(ep.seen.empty());
}

TEST(NetAllocation, PayloadAtTheLimitIsTaken) {
    Recorder ep;
    const unsigned port = vexo::testing::StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient c;
    ASSERT_TRUE(c.Open(port));
    const auto payload = Bytes(1u << 20);
    ASSERT_TRUE(c.Put(Frame(2, payload)));
    ASSERT_TRUE(ep.WaitSeen(1));
    CLockGuard lock(ep.mutex);
    EXPECT_EQ(ep.seen[0].payload, payload);
    EXPECT_TRUE(ep.downs.empty());
}

TEST(NetAllocation, FailedPayloadAllocationBreaksOnlyThatConnection) {
    Recorder ep;
    const unsigned port = vexo::testing::StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient bad, good;
    ASSERT_TRUE(bad.Open(port));
    ASSERT_TRUE(good.Open(port));
    g_failSize = 777;
    ASSERT_TRUE(bad.Put(Frame(1, Bytes(777))));
    ASSERT_TRUE(ep.WaitDowns(1));
    g_failSize = -1;
    char b;
    const int end = bad.s.Receive(bad.s.socketHandle, &b, 1);  // closed, or reset
    EXPECT_TRUE(end == 0 || end == WSOCK_FAILED) << end;
    ASSERT_TRUE(good.Put(Frame(3, Bytes(777))));
    ASSERT_TRUE(ep.WaitSeen(1));
    CLockGuard lock(ep.mutex);
    EXPECT_EQ(ep.seen.size(), 1u);
    EXPECT_EQ(ep.seen[0].type, 3u);
}

}  // namespace
