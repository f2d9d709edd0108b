// The trace hook: tags of file and module, and long text cut at its bound.
#include "vexo/core/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ctx is the vector handed to SetTraceHook. Storing a std::string copies the text, so the line
// need not outlive the call.
void Collect(const char* line, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(line);
}

// Installs the collecting hook for one scope.
struct HookScope {
    std::vector<std::string> lines;
    HookScope() { vexo::core::SetTraceHook(&Collect, &lines); }
    // Must unset the hook, because it points at lines, which is destroyed with this scope.
    ~HookScope() { vexo::core::SetTraceHook(nullptr, nullptr); }
};

TEST(Trace, FileTagsAreBaseNamesModuleTagsStayAsGiven) {
    HookScope hook;
    // The expected numbers depend on layout: the two macro calls must stay on the two lines
    // directly after this one.
    const int line = __LINE__ + 1;
    VEXO_TRACE("seen %d\n", 7);
    VEXO_TRACE_AS("game/weiqiserver", "%s", "Join Game Success\n!");
    vexo::core::TraceAt("/a/b/c.cpp", 5, "plain");
    vexo::core::TraceTagged(nullptr, 6, "untagged\n");
    const std::vector<std::string> expected = {
        "trace_test.cpp(" + std::to_string(line) + "): seen 7\n",
        "game/weiqiserver(" + std::to_string(line + 1) + "): Join Game Success\n!",
        "c.cpp(5): plain",
        "?(6): untagged\n",
    };
    EXPECT_EQ(hook.lines, expected);
}

// Only the tag at the start and a length below 5000 are checked, not the exact bound.
TEST(Trace, LongTextIsCutNotOverrun) {
    HookScope hook;
    const std::string big(5000, 'x');
    VEXO_TRACE_AS("t", "%s", big.c_str());
    ASSERT_EQ(hook.lines.size(), 1u);
    EXPECT_EQ(hook.lines[0].rfind("t(", 0), 0u);
    EXPECT_LT(hook.lines[0].size(), big.size());
}

}  // namespace
