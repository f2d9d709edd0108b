// Text, resources and bitmap deletion from several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/resource.h"

using namespace vexo::platform;

// Four threads draw text, create fonts and register resources at once. Each thread owns its bitmap
// and context, so what they share is the font and whatever the library keeps behind Font::Create,
// DrawText and the resource calls.
TEST(PlatformThreads, TextAndResourcesOnSeveralThreads) {
    LogFont lf;
    lf.height = -13;
    Font shared = Font::Create(lf);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, shared] {
            Bitmap* b = Bitmap::CreateColor(120, 40);
            CDrawContext dc;
            dc.SelectBitmap(b);
            LogFont own;
            own.height = -10 - t;
            own.weight = t % 2 ? 700 : 400;
            for (int i = 0; i < 20; ++i) {
                // Even passes create a font from own and odd passes switch back to the shared one,
                // so font creation on one thread overlaps use of shared on others.
                dc.SelectFont(i % 2 ? shared : Font::Create(own));
                Rect r{0, 0, 120, 40};
                dc.DrawText("Thread text wraps here", -1, &r, kDtWordBreak | kDtCenter);
                std::string name = "r" + std::to_string(t) + "-" + std::to_string(i);
                uint8_t byte = uint8_t(i);
                RegisterResource(nullptr, name.c_str(), "BIN", &byte, 1);
                size_t size;
                FindResourceSize(nullptr, name.c_str(), "BIN", &size);
            }
            // Deleted here while still selected; the context frees it.
            Bitmap::Delete(b);
        });
    }
    for (auto& th : threads)
        th.join();
    // The joins come first, so thread 3 has finished its last pass, i = 19, which registered one
    // byte as r3-19.
    size_t size = 0;
    EXPECT_TRUE(FindResourceSize(nullptr, "r3-19", "BIN", &size));
    EXPECT_EQ(size, 1u);
}

TEST(PlatformThreads, BitmapDeletedOnOneThreadReleasedOnAnother) {
    // The scheduler decides whether the delete or the context's destruction comes first, so the
    // race is repeated to give both orders a chance.
    for (int i = 0; i < 200; ++i) {
        Bitmap* b = Bitmap::CreateColor(2, 2);
        auto* dc = new CDrawContext;
        dc->SelectBitmap(b);
        std::thread a([b] { Bitmap::Delete(b); });
        std::thread c([dc] { delete dc; });
        a.join();
        c.join();
    }
    SUCCEED();  // exactly one side frees (ASan and TSan check)
}
