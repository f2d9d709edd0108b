// Block copy and constant-opacity blend of 1024 x 768, ours and pixman's on the same
// buffers, in megapixels per second. The *VsPixman benchmarks time both in every
// iteration and report the ratio.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <random>
#include <string>

#include "vexo/platform/dc.h"

using namespace vexo::platform;

namespace {

constexpr int kW = 1024, kH = 768;
constexpr double kMpx = double(kW) * kH / 1e6;

struct Setup {
    Setup() : src(Bitmap::CreateColor(kW, kH)), dst(Bitmap::CreateColor(kW, kH)) {
        std::mt19937 rng(1);
        for (size_t i = 0; i < src->PixelCount(); ++i) {
            src->Bits32()[i] = uint32_t(rng());
            dst->Bits32()[i] = uint32_t(rng());
        }
        sdc.SelectBitmap(src);
        ddc.SelectBitmap(dst);
        psrc = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, src->Bits32(), kW * 4);
        pdst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst->Bits32(), kW * 4);
        pixman_color_t c = {0, 0, 0, 0x8080};  // constant opacity 128 / 255
        mask = pixman_image_create_solid_fill(&c);
    }
    ~Setup() {
        pixman_image_unref(psrc);
        pixman_image_unref(pdst);
        pixman_image_unref(mask);
        sdc.SelectBitmap(nullptr);
        ddc.SelectBitmap(nullptr);
        Bitmap::Delete(src);
        Bitmap::Delete(dst);
    }
    void OursCopy() { ddc.BitBlt(0, 0, kW, kH, &sdc, 0, 0, kSrcCopy); }
    void PixmanCopy() {
        pixman_image_composite32(PIXMAN_OP_SRC, psrc, nullptr, pdst, 0, 0, 0, 0, 0, 0, kW, kH);
    }
    void OursBlend() { ddc.AlphaBlend(0, 0, kW, kH, &sdc, 0, 0, kW, kH, 128); }
    void PixmanBlend() {
        pixman_image_composite32(PIXMAN_OP_OVER, psrc, mask, pdst, 0, 0, 0, 0, 0, 0, kW, kH);
    }
    Bitmap* src;
    Bitmap* dst;
    CDrawContext sdc, ddc;
    pixman_image_t* psrc;
    pixman_image_t* pdst;
    pixman_image_t* mask;
};

void Rate(benchmark::State& state) {
    state.counters["Mpx/s"] =
        benchmark::Counter(kMpx * double(state.iterations()), benchmark::Counter::kIsRate);
}

template <void (Setup::*Op)()>
void BM_Op(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        (s.*Op)();
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// Both implementations in one loop, each timed on its own.
template <void (Setup::*Ours)(), void (Setup::*Theirs)()>
void BM_VsPixman(benchmark::State& state) {
    Setup s;
    double ours = 0, theirs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        (s.*Ours)();
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        (s.*Theirs)();
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["vexo_Mpx/s"] = kMpx * n / ours;
    state.counters["pixman_Mpx/s"] = kMpx * n / theirs;
    state.counters["vexo/pixman"] = theirs / ours;  // > 1: ours is faster
}

// Word-broken text laid out in a wide box (measuring only): the cost must grow with the
// text's length, not with its square, since chat text from peers is laid out this way.
void BM_DrawTextWordBreak(benchmark::State& state) {
    Bitmap* b = Bitmap::CreateColor(64, 64);
    CDrawContext dc;
    dc.SelectBitmap(b);
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "word ";
    for (auto _ : state) {
        Rect r{0, 0, 1 << 30, 0};
        benchmark::DoNotOptimize(dc.DrawText(text.c_str(), -1, &r, kDtWordBreak | kDtCalcRect));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));  // words
    dc.SelectBitmap(nullptr);
    Bitmap::Delete(b);
}

}  // namespace

BENCHMARK(BM_Op<&Setup::OursCopy>)->Name("BlockCopy1024x768/vexo");
BENCHMARK(BM_Op<&Setup::PixmanCopy>)->Name("BlockCopy1024x768/pixman");
BENCHMARK(BM_VsPixman<&Setup::OursCopy, &Setup::PixmanCopy>)->Name("BlockCopy1024x768/VsPixman");
BENCHMARK(BM_Op<&Setup::OursBlend>)->Name("Blend1024x768/vexo");
BENCHMARK(BM_Op<&Setup::PixmanBlend>)->Name("Blend1024x768/pixman");
BENCHMARK(BM_VsPixman<&Setup::OursBlend, &Setup::PixmanBlend>)->Name("Blend1024x768/VsPixman");

BENCHMARK(BM_DrawTextWordBreak)->Arg(1000)->Arg(10000)->Arg(100000);

BENCHMARK_MAIN();
