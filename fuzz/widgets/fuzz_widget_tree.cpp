// The widget tree fuzzer: the input is a list of four-byte operations applied to a
// widget tree of every kind, checked after each step against its invariants and the
// reference picture (tests/support/widget_tree_fuzz.h). A failure prints the operations
// shrunk to a short list and aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "support/widget_tree_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexo::testing::treefuzz;
    const std::vector<Op> ops = Decode(data, size);
    const Failure f = Run(ops);
    if (f.failed) {
        const std::vector<Op> shrunk = Shrink(ops, f.step);
        const Failure g = Run(shrunk);
        std::fprintf(stderr, "widget tree: after step %zu: %s\nops:\n%s", g.step, g.what.c_str(),
                     Listing(g.failed ? shrunk : ops).c_str());
        std::abort();
    }
    return 0;
}
