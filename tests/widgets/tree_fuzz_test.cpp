// The widget tree fuzzer in the normal test run: random operation lists for a few
// seconds (VEXO_TREE_FUZZ_SECONDS to run longer, VEXO_TREE_FUZZ_SEED to start elsewhere),
// each checked against the reference picture after every step; a failure is shrunk to a
// short list of operations and reported with the window's and the reference's pictures.
// The lists that found faults before stay here as cases.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXO_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXO_LEAK_CHECK 1
#endif
#if VEXO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

// What fontconfig keeps for the life of the process (as fuzz/lsan.supp says for the fuzz
// targets) is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

#include "support/png_compare.h"
#include "support/widget_tree_fuzz.h"

namespace {

using vexo::testing::treefuzz::Failure;
using vexo::testing::treefuzz::Op;
using vexo::testing::treefuzz::Picture;

vexo::testing::Image ImageOf(const Picture& p) {
    vexo::testing::Image img;
    img.width = p.width;
    img.height = p.height;
    img.pixels = p.px;
    return img;
}

// Writes the window, the reference and their difference (red where they differ, grey
// where the reference does not look) next to the test's files; returns where.
std::string WritePictures(const Failure& f, const std::string& name) {
    const std::string base = ::testing::TempDir() + name;
    if (f.window.width == 0) {
        return {};
    }
    vexo::testing::WritePngFile(base + "-window.png", ImageOf(f.window));
    vexo::testing::WritePngFile(base + "-reference.png", ImageOf(f.reference));
    Picture diff = f.window;
    for (size_t i = 0; i < diff.px.size(); ++i) {
        diff.px[i] = f.ignored[i] ? 0x404040 : f.window.px[i] == f.reference.px[i] ? 0 : 0xFF0000;
    }
    vexo::testing::WritePngFile(base + "-diff.png", ImageOf(diff));
    return base + "-{window,reference,diff}.png";
}

std::string Report(const std::vector<Op>& ops, const Failure& f, const std::string& name) {
    return "after step " + std::to_string(f.step) + ": " + f.what + "\nops:\n" +
           vexo::testing::treefuzz::Listing(ops) + "pictures: " + WritePictures(f, name);
}

// Operation lists that the fuzzer shrank from its findings, each the fault it showed.
TEST(TreeFuzz, FormerFindings) {
    const struct {
        const char* fault;
        std::vector<Op> ops;
    } cases[] = {
        {"a scroll that shrinks a panel's viewport leaves the band it gave back stale",
         {{125, 160, 134, 148},
          {150, 228, 42, 245},
          {100, 245, 23, 48},
          {147, 94, 0, 176},
          {175, 169, 183, 228},
          {225, 234, 218, 15},
          {61, 188, 7, 98}}},
        {"a zoom after a restored turn repaints only the place the factors call larger",
         {{159, 106, 250, 187}, {210, 248, 237, 106}, {9, 60, 187, 148}}},
        {"a zoom inside a zoomed container repaints where the rectangles say, not where the "
         "stretched picture shows it",
         {{184, 74, 87, 200},
          {0, 190, 195, 255},
          {50, 34, 34, 255},
          {150, 220, 248, 255},
          {100, 234, 25, 255},
          {225, 205, 96, 189},
          {25, 216, 100, 255},
          {209, 187, 253, 202}}},
        {"a scrolled box with a reflection moved: the host reset its viewport and left the "
         "place it was painted at meanwhile (its reflection's repaint) stale",
         {{0, 0, 0, 255},
          {0, 0, 0, 163},
          {236, 179, 233, 249},
          {125, 107, 30, 255},
          {197, 22, 126, 77},
          {157, 229, 23, 135},
          {82, 87, 49, 232}}},
        {"a scrolled box's picture moves with its offset into a place that is not repainted",
         {{75, 234, 138, 255}, {125, 105, 36, 199}, {211, 38, 64, 43}}},
    };
    for (const auto& c : cases) {
        const Failure f = vexo::testing::treefuzz::Run(c.ops);
        EXPECT_FALSE(f.failed) << c.fault << "\n" << Report(c.ops, f, "tree-fuzz-case");
    }
}

// Findings in the list's removal animation: its photographs composed outside the
// containers the list pokes out of, and the photographs of the items that wait to glide
// up never freed when their sequences are taken back before they start (the world's end
// in mid-animation). The leak shows under LeakSanitizer, checked here and not only at exit.
TEST(TreeFuzz, ListRemovalFindings) {
    const struct {
        const char* fault;
        std::vector<Op> ops;
    } cases[] = {
        {"a list poking out of its container: the removal animation composes the list's "
         "background outside the container",
         {{125, 239, 30, 255}, {150, 3, 43, 2},     {0, 61, 176, 255},   {0, 130, 25, 255},
          {0, 115, 18, 255},   {100, 252, 16, 255}, {100, 110, 74, 255}, {75, 46, 98, 255},
          {0, 153, 255, 255},  {75, 119, 11, 255},  {50, 154, 80, 255},  {50, 169, 114, 255},
          {52, 118, 137, 52},  {50, 226, 46, 255},  {225, 175, 59, 255}, {175, 230, 220, 255},
          {125, 6, 73, 255},   {75, 120, 22, 255},  {94, 110, 37, 41},   {125, 26, 199, 255},
          {0, 18, 111, 255},   {225, 37, 31, 255},  {150, 42, 169, 255}, {50, 206, 76, 255},
          {95, 48, 212, 94},   {46, 61, 158, 10}}},
        {"the first of two items removed, the world gone while the second waits to glide up",
         {{0, 0, 7, 20},   // a list in the root
          {0, 0, 0, 255},  // two boxes, out of the tree
          {0, 0, 0, 255},
          {19, 1, 2, 5},  // both into the list
          {19, 1, 3, 5},
          {20, 1, 0, 0},    // the first out, animated
          {21, 0, 1, 0}}},  // two ticks
        {"a list taken out of the tree, an item removed: its photographs slid on the window",
         {{50, 28, 44, 255},    {125, 156, 171, 255}, {75, 214, 179, 255}, {50, 6, 15, 255},
          {125, 50, 180, 255},  {0, 91, 214, 255},    {200, 102, 87, 255}, {50, 178, 69, 255},
          {100, 128, 106, 255}, {125, 249, 28, 255},  {200, 19, 189, 255}, {175, 218, 31, 197},
          {75, 75, 138, 255},   {50, 54, 40, 255},    {75, 95, 52, 255},   {75, 86, 221, 255},
          {75, 113, 32, 255},   {25, 123, 19, 255},   {77, 126, 98, 80},   {175, 225, 110, 255},
          {100, 80, 93, 255},   {100, 67, 98, 255},   {175, 249, 54, 28},  {200, 127, 15, 255},
          {102, 29, 135, 224},  {247, 190, 140, 77},  {244, 37, 130, 136}, {175, 54, 31, 255},
          {175, 24, 150, 255},  {0, 30, 18, 255},     {225, 3, 170, 255},  {45, 70, 192, 239},
          {221, 71, 253, 197}}},
    };
    for (const auto& c : cases) {
        const Failure f = vexo::testing::treefuzz::Run(c.ops);
        EXPECT_FALSE(f.failed) << c.fault << "\n" << Report(c.ops, f, "tree-fuzz-list");
#if VEXO_LEAK_CHECK
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << c.fault;
#endif
    }
}

TEST(TreeFuzz, RandomTreesMatchTheReferencePicture) {
    double seconds = 3.0;
    if (const char* s = std::getenv("VEXO_TREE_FUZZ_SECONDS")) {
        seconds = std::atof(s);
    }
    unsigned seed = 1;
    if (const char* s = std::getenv("VEXO_TREE_FUZZ_SEED")) {
        seed = unsigned(std::strtoul(s, nullptr, 10));
    }
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    int runs = 0;
    do {
        std::mt19937 rng(seed);
        const std::vector<Op> ops = vexo::testing::treefuzz::RandomOps(rng, 150);
        const Failure f = vexo::testing::treefuzz::Run(ops);
        if (f.failed) {
            const std::vector<Op> shrunk = vexo::testing::treefuzz::Shrink(ops, f.step);
            const Failure g = vexo::testing::treefuzz::Run(shrunk);
            FAIL() << "seed " << seed << ", "
                   << Report(g.failed ? shrunk : ops, g.failed ? g : f, "tree-fuzz");
        }
        ++seed;
        ++runs;
    } while (std::chrono::steady_clock::now() < end);
    std::printf("tree fuzz: %d runs of 150 operations, seeds up to %u\n", runs, seed - 1);
}

}  // namespace
