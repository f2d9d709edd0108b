// The display's frame costs through a headless window: a full repaint of an opaque
// 1024 x 768 scene, ten translucent 256 x 256 surfaces over it against the same scene
// composed with pixman in the same loop, a 64 x 64 change in scenes of several sizes, and
// the transform cache (hit cost; memory held after 10,000 distinct transforms).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vexo/bitmap/transform_cache.h"
#include "vexo/display/display_manage.h"
#include "vexo/display/draw_html.h"
#include "vexo/platform/window.h"

using vexo::platform::Bitmap;
using vexo::platform::CHeadlessWindow;

namespace {

// A window, its display manager and a listed opaque memory surface covering the window.
struct Scene {
    Scene(int w, int h) : win(w, h), dm(&win, w, h), all(0, 0, w, h) {
        background = dm.CreateNewMemorySurface(&all);
        Bitmap* b = background->GetSurfaceBitmap()->GetBMP()->GetSafeHandle();
        std::mt19937 rng(1);
        for (size_t i = 0; i < b->PixelCount(); ++i)
            b->Bits32()[i] = uint32_t(rng()) & 0xFFFFFF;
        background->AddDirtyRect(&all, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true,
                                 /*background=*/false);
        dm.AddFrameSurface(background);
        owned.push_back(background);
    }
    ~Scene() {
        for (CFrameSurface* s : owned) {
            dm.RemoveFrameSurface(s);
            delete s;
        }
    }
    // A listed translucent memory surface at r.
    CMemoryFrameSurface* Translucent(WRect r, int alpha) {
        CMemoryFrameSurface* s = dm.CreateNewMemorySurface(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, 0x3080F0);
        s->SetAlpha(alpha);
        dm.AddFrameSurface(s);
        owned.push_back(s);
        return s;
    }
    void MarkAll() {
        CLockGuard guard(dm.lock);
        for (CFrameSurface* s = dm.surfaceFirst; s; s = s->next)
            s->SetUpdated(true);
    }
    CHeadlessWindow win;
    CDisplayManage dm;
    WRect all;
    CMemoryFrameSurface* background;
    std::vector<CFrameSurface*> owned;
};

void FramesPerSecond(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Every frame composites the whole opaque scene into the buffer and copies it to the
// window.
void BM_FullRepaint(benchmark::State& state) {
    Scene scene(1024, 768);
    for (auto _ : state) {
        scene.MarkAll();
        scene.dm.FlushSurface();
        benchmark::ClobberMemory();
    }
    FramesPerSecond(state);
}

// The same through a one-shot surface that a widget tree would paint: a new surface,
// one fill of the whole window, EndPaint (list, composite, copy, delete).
void BM_FullRepaintOffline(benchmark::State& state) {
    Scene scene(1024, 768);
    scene.dm.RemoveFrameSurface(scene.background);
    for (auto _ : state) {
        CFrameSurface* s = scene.dm.BeginPaint(&scene.all);
        s->SetClipRect(&scene.all);
        s->FillRect(&scene.all, 0x808080);
        scene.dm.EndPaint(s);
    }
    scene.dm.AddFrameSurface(scene.background);
    FramesPerSecond(state);
}

// Ten 256 x 256 surfaces at opacities from 37 to 250, stacked up to four deep over an
// opaque 1024 x 768 background, composed by the display manager and flushed to the
// window; beside it the same scene composed with pixman (background copy, ten OVER with a
// solid mask of each surface's opacity, copy of the frame to the window). The two sides
// run in interleaved batches of frames in one process, each batch on its own warm caches
// (timing them frame against frame instead would make each side pay for the other's
// cache misses); which side goes first alternates from one round to the next. The
// largest channel difference between the two frames is reported beside the rates.
struct TenLayerScene {
    static constexpr int kLayers = 10;
    static constexpr int kW = 1024, kH = 768;

    TenLayerScene() : scene(kW, kH) {
        for (int i = 0; i < kLayers; ++i) {
            // Two stacks of four (each surface a step right and down from the one below),
            // and a pair: every stack has a part where all four overlap.
            const int stack = i < 4 ? 0 : i < 8 ? 1 : 2, k = i < 8 ? i % 4 : i - 8;
            const int x0[3] = {40, 520, 300}, y0[3] = {30, 60, 420};
            places.emplace_back(x0[stack] + k * 56, y0[stack] + k * 48, 256, 256);
            alphas.push_back(37 + (250 - 37) * i / (kLayers - 1));
            CMemoryFrameSurface* s = scene.Translucent(places.back(), alphas.back());
            Bitmap* b = s->GetSurfaceBitmap()->GetBMP()->GetSafeHandle();
            std::mt19937 rng(100 + unsigned(i));
            for (size_t p = 0; p < b->PixelCount(); ++p)
                b->Bits32()[p] = uint32_t(rng()) & 0xFFFFFF;
            layers.push_back(b);
        }
        Bitmap* bg = scene.background->GetSurfaceBitmap()->GetBMP()->GetSafeHandle();
        // Its buffer and window are platform bitmaps like ours, so both sides copy between
        // equally aligned rows.
        buffer = Bitmap::CreateColor(kW, kH);
        window = Bitmap::CreateColor(kW, kH);
        pbg = Wrap(bg);
        pbuf = Wrap(buffer);
        pwin = Wrap(window);
        for (int i = 0; i < kLayers; ++i) {
            const uint16_t a = uint16_t(alphas[size_t(i)] * 257);
            pixman_color_t c = {0, 0, 0, a};
            masks.push_back(pixman_image_create_solid_fill(&c));
            players.push_back(Wrap(layers[size_t(i)]));
        }
    }
    ~TenLayerScene() {
        for (auto* p : players)
            pixman_image_unref(p);
        for (auto* p : masks)
            pixman_image_unref(p);
        for (auto* p : {pbg, pbuf, pwin})
            pixman_image_unref(p);
        Bitmap::Delete(buffer);
        Bitmap::Delete(window);
    }
    static pixman_image_t* Wrap(Bitmap* b) {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, b->Width(), b->Height(), b->Bits32(),
                                        b->Width() * 4);
    }
    void Ours() {
        scene.MarkAll();
        scene.dm.FlushSurface();
        benchmark::ClobberMemory();
    }
    void Pixman() {
        pixman_image_composite32(PIXMAN_OP_SRC, pbg, nullptr, pbuf, 0, 0, 0, 0, 0, 0, kW, kH);
        for (size_t i = 0; i < players.size(); ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, players[i], masks[i], pbuf, 0, 0, 0, 0,
                                     places[i].x, places[i].y, 256, 256);
        pixman_image_composite32(PIXMAN_OP_SRC, pbuf, nullptr, pwin, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    // The largest difference of one colour channel between our window and pixman's.
    int MaxDifference() {
        Ours();
        Pixman();
        const uint32_t* ours = scene.win.Framebuffer()->Bits32();
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const uint32_t a = ours[size_t(y) * kW + size_t(x)];
                const uint32_t b = window->Bits32()[size_t(y) * kW + size_t(x)];
                for (int sh = 0; sh < 24; sh += 8)
                    worst =
                        std::max(worst, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
            }
        }
        return worst;
    }

    Scene scene;
    std::vector<WRect> places;
    std::vector<int> alphas;
    std::vector<Bitmap*> layers;
    Bitmap* buffer;
    Bitmap* window;
    pixman_image_t *pbg, *pbuf, *pwin;
    std::vector<pixman_image_t*> masks, players;
};

void BM_TenTranslucentVsPixman(benchmark::State& state) {
    TenLayerScene t;
    const int batch = int(state.range(0));
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    bool oursFirst = true;
    auto timed = [&](auto&& frame) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            frame();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        if (oursFirst) {
            ours += timed([&] { t.Ours(); });
            theirs += timed([&] { t.Pixman(); });
        } else {
            theirs += timed([&] { t.Pixman(); });
            ours += timed([&] { t.Ours(); });
        }
        oursFirst = !oursFirst;
    }
    const double n = double(state.iterations()) * batch;
    state.counters["vexo_frames/s"] = n / ours;
    state.counters["pixman_frames/s"] = n / theirs;
    state.counters["vexo/pixman"] = theirs / ours;  // >= 1: ours is at least as fast
    state.counters["max_diff"] = t.MaxDifference();
}

// A 64 x 64 change (a one-shot paint) in a full, listed scene of the window's size: only
// the change is composited and copied, so the time follows the change, not the window.
void BM_SmallChange(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4, side = int(state.range(1));
    Scene scene(w, h);
    scene.dm.FlushSurface();  // the scene stands; its surface stays listed, not updated
    int i = 0;
    for (auto _ : state) {
        WRect r((i * 37) % (w - side), (i * 23) % (h - side), side, side);
        CFrameSurface* s = scene.dm.BeginPaint(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, 0x00FF00 + i);
        scene.dm.EndPaint(s);
        ++i;
    }
    const auto frames = scene.win.TakeFrames();
    state.counters["rects/frame"] = frames.empty() ? 0 : double(frames.back().size());
    FramesPerSecond(state);
}

// Markup text laid out with word break (measuring only): linear in the text, since text
// from peers reaches it.
void BM_DrawHtmlWords(benchmark::State& state) {
    Bitmap* b = Bitmap::CreateColor(64, 64);
    vexo::platform::CDrawContext dc;
    dc.SelectBitmap(b);
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text += i % 7 ? "word " : "<b>bold</b> <font color=#FF0000>red</font> ";
    for (auto _ : state) {
        vexo::platform::Rect r{0, 0, 400, 0};
        benchmark::DoNotOptimize(DrawHTML(&dc, text.c_str(), -1, &r, 0x410));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));  // words
    dc.SelectBitmap(nullptr);
    Bitmap::Delete(b);
}

// A cache of `entries` shapes; every probe hits.
template <bool (CTransformBitmapCache::*Lookup)(CTransformBitmap*)>
void BM_TransformCacheHit(benchmark::State& state) {
    const int entries = int(state.range(0));
    CTransformBitmapCache cache;
    for (int i = 0; i < entries; ++i) {
        auto* e = new CTransformBitmap;
        e->rect = WRect(0, 0, 120, 90);
        e->angle = float(i);
        e->viewDistance = 500;
        e->pictureBytes = 1;
        cache.AddCache(e);
    }
    CTransformBitmap probe;
    probe.rect = WRect(10, 10, 120, 90);
    probe.viewDistance = 500;
    // Shapes in random order, so a hit walks half the list on average (a hit moves its
    // entry to the tail).
    std::mt19937 rng(7);
    std::vector<float> angles(4096);
    for (float& a : angles)
        a = float(rng() % unsigned(entries));
    size_t k = 0;
    for (auto _ : state) {
        probe.angle = angles[k++ % angles.size()];
        benchmark::DoNotOptimize((cache.*Lookup)(&probe));
    }
    probe.picture = nullptr;
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * 4;
}

// 10,000 distinct transforms of a 64 x 64 widget (a turning animation: a new angle every
// frame), each with its 16 KiB picture, into a cache with the budget in MiB given (0:
// unbounded, the behaviour without eviction).
void BM_TransformCacheAfter10000(benchmark::State& state) {
    const size_t budget = state.range(0) ? size_t(state.range(0)) << 20 : SIZE_MAX;
    for (auto _ : state) {
        const long before = ResidentKiB();
        auto cache = std::make_unique<CTransformBitmapCache>();
        cache->SetByteBudget(budget);
        WRect rc(0, 0, 64, 64);
        for (int i = 0; i < 10000; ++i) {
            auto* e = new CTransformBitmap;
            auto* pic = new CMemBitmap(nullptr, &rc);
            e->picture = pic;
            e->pictureBytes = pic->ByteSize();
            e->rect = rc;
            e->angle = float(i) * 0.036f;
            e->viewDistance = 500;
            cache->AddCache(e);
        }
        state.counters["entries"] = cache->count;
        state.counters["MiB_held"] = double(cache->GetByteCount()) / (1 << 20);
        state.counters["rss_growth_MiB"] = double(ResidentKiB() - before) / 1024;
        cache.reset();
    }
}

}  // namespace

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FullRepaintOffline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TenTranslucentVsPixman)
    ->Arg(1)
    ->Arg(16)
    ->ArgName("batch")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_SmallChange)
    ->Args({512, 64})
    ->Args({1024, 64})
    ->Args({2048, 64})
    ->Args({1024, 128})
    ->Args({1024, 256})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_DrawHtmlWords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformCacheHit<&CTransformBitmapCache::GetCache>)
    ->Name("BM_TransformCacheHit/indexed")
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096);
BENCHMARK(BM_TransformCacheHit<&CTransformBitmapCache::GetCacheByWalk>)
    ->Name("BM_TransformCacheHit/walk")
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096);
BENCHMARK(BM_TransformCacheAfter10000)
    ->Arg(16)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
