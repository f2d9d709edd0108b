// A long-running server must not grow: 20,000 connect-send-disconnect cycles (4,000 under
// a sanitizer) against one endpoint leave its thread count and heap flat and every
// connection record released. Takes a few seconds.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/socket.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "net_test_util.h"
#include "support/frames.h"
#include "support/wait.h"

namespace {

// GCC defines __SANITIZE_*__; clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXO_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXO_SOAK_SANITIZED 1
#endif
#endif

#if defined(VEXO_SOAK_SANITIZED)
constexpr int kCycles = 4000;
constexpr bool kHeapFigures = false;  // the sanitizer's allocator keeps freed blocks
#else
constexpr int kCycles = 20000;
constexpr bool kHeapFigures = true;
#endif

class Counter : public CEventSocket {
  public:
    Counter() { SetHandleInterval(0); }
    ~Counter() override { Stop(); }
    const STATE_MACHINE_T* GetStateMachineTable() override {
        return nettest::OneHandlerTable<&Count>();
    }
    void HandleClientDown(winSocketEx*) override { downs.fetch_add(1); }
    static int Count(CSocketStateMachine* m, winSocketEx*, CMsg*) {
        static_cast<Counter*>(m)->messages.fetch_add(1);
        return 1;
    }
    std::atomic<int> messages{0};
    std::atomic<int> downs{0};
};

// Keeps the client from running more than `ahead` cycles in front of the endpoint: an
// overflowing accept backlog drops connection requests, which the kernel retries a
// second later.
void Pace(const Counter& ep, int done, int ahead = 50) {
    vexo::testing::WaitUntil([&] { return ep.downs.load() >= done - ahead; }, 20000);
}

void Cycle(unsigned port, int i, const std::vector<unsigned char>& frame) {
    winSocket c;
    ASSERT_EQ(c.Create(), WSOCK_SUCCESS);
    ASSERT_EQ(c.Connect("127.0.0.1", port), WSOCK_SUCCESS) << i;
    if (i % 2 == 1) {
        // Every other client resets instead of closing: no TIME_WAIT left behind, and
        // the reader meets a socket error rather than an orderly end.
        linger hard{1, 0};
        setsockopt(static_cast<int>(c.socketHandle), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ASSERT_EQ(c.Send(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())),
              WSOCK_SUCCESS);
    c.Close();
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// Resident set size in bytes.
size_t Resident() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(NetSoak, ConnectSendDisconnectCyclesStayFlat) {
    Counter ep;
    const unsigned port = vexo::testing::StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    const auto frame = vexo::testing::Frame(1, vexo::testing::Bytes(40));
    const int warmup = kCycles / 10;
    for (int i = 0; i < warmup; ++i) {
        Cycle(port, i, frame);
        Pace(ep, i + 1);
    }
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return ep.downs.load() == warmup; }, 20000));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return ep.GetConnectionCount() == 0; }));
    const int threads = nettest::ThreadCount();
    const size_t heap = HeapInUse();
    const size_t resident = Resident();
    int peakThreads = threads;
    for (int i = warmup; i < kCycles; ++i) {
        Cycle(port, i, frame);
        Pace(ep, i + 1);
        if (i % 500 == 0) {
            peakThreads = std::max(peakThreads, nettest::ThreadCount());
        }
    }
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return ep.downs.load() == kCycles; }, 60000));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return ep.GetConnectionCount() == 0; }));
    EXPECT_EQ(ep.messages.load(), kCycles);
    EXPECT_EQ(nettest::ThreadCount(), threads);
    // Readers end and are joined as their connections go: a handful live at a time.
    EXPECT_LT(peakThreads, threads + 64);
    if (kHeapFigures) {
        const size_t now = HeapInUse();
        EXPECT_LT(now, heap + (256u << 10)) << "heap grew from " << heap << " to " << now;
        // Freed thread stacks and arenas may stay mapped for reuse, within a bound.
        const size_t rss = Resident();
        EXPECT_LT(rss, resident + (8u << 20)) << "resident grew from " << resident << " to " << rss;
        std::printf("soak: %d cycles, heap %zu -> %zu bytes, resident %zu -> %zu bytes\n", kCycles,
                    heap, now, resident, rss);
    }
}

}  // namespace
