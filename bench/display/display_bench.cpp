// The display's frame costs through a headless window: a full repaint of an opaque
// 1024 x 768 scene, ten translucent 256 x 256 surfaces over it against the same scene
// composed with pixman in the same loop, a 64 x 64 change in scenes of several sizes, and
// the transform cache (hit cost; memory held after 10,000 distinct transforms).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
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
        background->AddDirtyRect(&all, -1, nullptr, false, true, false);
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

// Ten 256 x 256 surfaces at opacity 128 over the background, composed by the display
// manager, and the same scene composed with pixman (background copy, ten OVER with a
// solid mask, copy of the frame to the window), each timed in the same iteration.
void BM_TenTranslucentVsPixman(benchmark::State& state) {
    Scene scene(1024, 768);
    std::vector<WRect> places;
    for (int i = 0; i < 10; ++i)
        places.emplace_back(40 + (i % 5) * 190, 60 + (i / 5) * 330, 256, 256);
    std::vector<CMemoryFrameSurface*> layers;
    for (const WRect& r : places)
        layers.push_back(scene.Translucent(r, 128));

    // pixman's scene on its own buffers, from the same pictures.
    const int w = 1024, h = 768;
    Bitmap* bg = scene.background->GetSurfaceBitmap()->GetBMP()->GetSafeHandle();
    // Its buffer and window are platform bitmaps like ours, so both sides copy between
    // equally aligned rows.
    Bitmap* buffer = Bitmap::CreateColor(w, h);
    Bitmap* window = Bitmap::CreateColor(w, h);
    auto wrap = [](Bitmap* b) {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, b->Width(), b->Height(), b->Bits32(),
                                        b->Width() * 4);
    };
    pixman_image_t* pbg = wrap(bg);
    pixman_image_t* pbuf = wrap(buffer);
    pixman_image_t* pwin = wrap(window);
    pixman_color_t c = {0, 0, 0, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&c);
    std::vector<pixman_image_t*> players;
    for (auto* l : layers)
        players.push_back(wrap(l->GetSurfaceBitmap()->GetBMP()->GetSafeHandle()));

    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        scene.MarkAll();
        scene.dm.FlushSurface();
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        pixman_image_composite32(PIXMAN_OP_SRC, pbg, nullptr, pbuf, 0, 0, 0, 0, 0, 0, w, h);
        for (size_t i = 0; i < players.size(); ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, players[i], mask, pbuf, 0, 0, 0, 0,
                                     places[i].x, places[i].y, 256, 256);
        pixman_image_composite32(PIXMAN_OP_SRC, pbuf, nullptr, pwin, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["vexo_frames/s"] = n / ours;
    state.counters["pixman_frames/s"] = n / theirs;
    state.counters["vexo/pixman"] = theirs / ours;  // >= 1: ours is at least as fast
    for (auto* p : players)
        pixman_image_unref(p);
    for (auto* p : {pbg, pbuf, pwin, mask})
        pixman_image_unref(p);
    Bitmap::Delete(buffer);
    Bitmap::Delete(window);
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
BENCHMARK(BM_TenTranslucentVsPixman)->Unit(benchmark::kMicrosecond)->UseRealTime();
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
