// Tracing from the platform layer: off by default, tagged with file and line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vexo/platform/trace.h"

using namespace vexo::platform;

namespace {
// The context pointer is the vector given to SetTraceHook, and each traced line is copied into it,
// so the text need not outlive the call.
void Collect(const char* line, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(line);
}
}  // namespace

TEST(Trace, OffByDefaultAndTaggedWithFileAndLine) {
    // The first assertion needs tracing to start switched off, so a run with the variable set is
    // skipped.
    if (std::getenv("VEXO_TRACE")) {
        GTEST_SKIP() << "VEXO_TRACE is set in this environment";
    }
    EXPECT_FALSE(TraceEnabled());
    VEXO_TRACE("nobody hears %d\n", 1);  // no hook, no environment: nothing happens

    std::vector<std::string> lines;
    SetTraceHook(&Collect, &lines);
    EXPECT_TRUE(TraceEnabled());
    // Holds the line number of the macro call directly below; the two statements must stay
    // adjacent.
    int line = __LINE__ + 1;
    VEXO_TRACE("CImageAlpha::ProcessPixels took %0.03f seconds\n", 0.25);
    SetTraceHook(nullptr, nullptr);
    EXPECT_FALSE(TraceEnabled());
    VEXO_TRACE("after removal\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "trace_test.cpp(" + std::to_string(line) +
                            "): CImageAlpha::ProcessPixels took 0.250 seconds\n");
}
