// The process-wide sample quality: one atomic byte, read at every scaled or turned draw.
#include "vexo/platform/sample_quality.h"

#include <atomic>

namespace vexo::platform {

namespace {
std::atomic<SampleQuality> g_quality{SampleQuality::kNearest};
}  // namespace

void SetDefaultSampleQuality(SampleQuality q) {
    g_quality.store(q == SampleQuality::kSmooth ? q : SampleQuality::kNearest,
                    std::memory_order_relaxed);
}

SampleQuality GetDefaultSampleQuality() {
    return g_quality.load(std::memory_order_relaxed);
}

}  // namespace vexo::platform
