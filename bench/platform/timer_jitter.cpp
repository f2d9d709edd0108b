// vexo-timer-jitter: how late the timer service's ticks come, at 10 ms and 16 ms periods,
// beside a plain sleep_until loop on the same steady clock, all running at once.
//   vexo-timer-jitter [--seconds S]   (default 10)
// Prints p50, p99 and the largest lateness per period, and the ticks that were dropped
// (late by more than a period).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vexo/platform/timer.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Series {
    const char* what;
    uint32_t period;
    Clock::time_point start;
    std::vector<double> late;  // ms after each tick's due time
    uint64_t dropped = 0;
    int64_t lastK = 0;
    std::mutex m;

    // Records a tick seen at `now`: due at start + k * period for the k it stands for.
    void Tick(Clock::time_point now) {
        const double ms = std::chrono::duration<double, std::milli>(now - start).count();
        const int64_t k = std::max<int64_t>(1, int64_t(ms / period));
        std::lock_guard<std::mutex> lock(m);
        if (k > lastK + 1) {
            dropped += uint64_t(k - lastK - 1);
        }
        lastK = k;
        late.push_back(ms - double(k) * period);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void Report(Series& s) {
    std::lock_guard<std::mutex> lock(s.m);
    std::printf(
        "%-22s %3u ms  ticks %6zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  dropped %llu\n",
        s.what, s.period, s.late.size(), Percentile(s.late, 0.5), Percentile(s.late, 0.99),
        s.late.empty() ? 0.0 : *std::max_element(s.late.begin(), s.late.end()),
        static_cast<unsigned long long>(s.dropped));
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: vexo-timer-jitter [--seconds S]\n");
            return 2;
        }
    }
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "vexo-timer-jitter: --seconds takes 1 to 3600\n");
        return 2;
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    Series timer10{"timer service", 10, {}, {}, 0, 0, {}};
    Series timer16{"timer service", 16, {}, {}, 0, 0, {}};
    Series sleep10{"sleep_until loop", 10, {}, {}, 0, 0, {}};
    Series sleep16{"sleep_until loop", 16, {}, {}, 0, 0, {}};
    std::vector<std::thread> sleepers;
    for (Series* s : {&sleep10, &sleep16}) {
        s->start = Clock::now();
        sleepers.emplace_back([s, end] {
            for (int64_t k = 1;; ++k) {
                auto due = s->start + std::chrono::milliseconds(s->period * k);
                if (due > end) {
                    return;
                }
                std::this_thread::sleep_until(due);
                s->Tick(Clock::now());
            }
        });
    }
    std::vector<vexo::platform::TimerId> ids;
    for (Series* s : {&timer10, &timer16}) {
        s->start = Clock::now();  // the service's start is a moment later: never early
        ids.push_back(vexo::platform::StartTimer(s->period, [s] { s->Tick(Clock::now()); }));
    }
    std::this_thread::sleep_until(end);
    for (auto id : ids)
        vexo::platform::CancelTimer(id);
    for (auto& t : sleepers)
        t.join();
    std::printf("lateness over %d s, all four running at once on %u cores\n", seconds,
                std::thread::hardware_concurrency());
    for (Series* s : {&timer10, &sleep10, &timer16, &sleep16})
        Report(*s);
    return 0;
}
