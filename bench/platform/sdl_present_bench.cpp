// Presenting through the SDL window on a private X server (Xvfb, started here unless
// DISPLAY names one): a whole 1024 x 768 frame and a 64 x 64 change, in frames per second,
// beside the same upload and present written against SDL directly, and beside SDL's window
// surface sending only the changed rectangle.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "vexo/platform/sdl_window.h"
#include "xvfb_server.h"

using namespace vexo::platform;

namespace {

constexpr int kW = 1024, kH = 768;

bool EnsureDisplay() {
    static std::unique_ptr<vexo::testing::XvfbServer> server;
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        return true;
    }
    if (!server) {
        server = std::make_unique<vexo::testing::XvfbServer>(kW + 64, kH + 64);
        if (server->Started()) {
            setenv("DISPLAY", server->Display().c_str(), 1);
        }
    }
    return server->Started();
}

// Writes v over rectangle r of a picture `stride` pixels wide (what a flush would copy).
void Fill(uint32_t* px, int stride, int x, int y, int w, int h, uint32_t v) {
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            px[size_t(row) * size_t(stride) + size_t(col)] = v;
}

// Ours: a frame that changed `side` x `side` pixels (or everything), then the present.
void PresentBench(benchmark::State& state, const char* renderer, int side) {
    if (!EnsureDisplay()) {
        state.SkipWithError("no X server could be started");
        return;
    }
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.width = kW;
    opt.height = kH;
    opt.resizable = false;
    opt.renderDriver = renderer;
    CSdlWindow win(&loop, opt);
    if (!win.IsOpen()) {
        state.SkipWithError(win.Error());
        return;
    }
    loop.RunUntilIdle();
    const Rect r = side ? Rect{100, 100, 100 + side, 100 + side} : Rect{0, 0, kW, kH};
    uint32_t v = 0;
    for (auto _ : state) {
        {
            CWindowFrame frame(&win);
            Fill(win.Framebuffer()->Bits32(), kW, r.left, r.top, r.Width(), r.Height(), v++);
            win.OnRectChanged(r);
        }
        win.Present();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(win.RenderDriver());
}

// The same with SDL alone: streaming texture, update of the rectangle, copy, present.
void RawSdlBench(benchmark::State& state, const char* renderer, int side) {
    if (!EnsureDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no X server could be started");
        return;
    }
    SDL_Window* w = SDL_CreateWindow("raw", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
    int index = -1;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == renderer) {
            index = i;
        }
    }
    SDL_Renderer* ren = w ? SDL_CreateRenderer(w, index, 0) : nullptr;
    SDL_Texture* tex =
        ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kW, kH)
            : nullptr;
    if (!tex) {
        state.SkipWithError(SDL_GetError());
    } else {
        std::unique_ptr<uint32_t[]> px(new uint32_t[size_t(kW) * kH]);
        const SDL_Rect r = side ? SDL_Rect{100, 100, side, side} : SDL_Rect{0, 0, kW, kH};
        uint32_t v = 0;
        for (auto _ : state) {
            Fill(px.get(), kW, r.x, r.y, r.w, r.h, v++);
            SDL_UpdateTexture(tex, &r, px.get() + r.y * kW + r.x, kW * 4);
            SDL_RenderCopy(ren, tex, nullptr, nullptr);
            SDL_RenderPresent(ren);
        }
        state.counters["fps"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    if (tex)
        SDL_DestroyTexture(tex);
    if (ren)
        SDL_DestroyRenderer(ren);
    if (w)
        SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// For comparison: SDL's window surface, which can send only the changed rectangles to
// the X server (no texture, no renderer).
void RawSurfaceBench(benchmark::State& state, int side) {
    if (!EnsureDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no X server could be started");
        return;
    }
    SDL_Window* w = SDL_CreateWindow("surface", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
    SDL_Surface* surf = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!surf) {
        state.SkipWithError(SDL_GetError());
    } else {
        const SDL_Rect r = side ? SDL_Rect{100, 100, side, side} : SDL_Rect{0, 0, kW, kH};
        uint32_t v = 0;
        for (auto _ : state) {
            SDL_FillRect(surf, &r, v++);
            SDL_UpdateWindowSurfaceRects(w, &r, 1);
        }
        state.counters["fps"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    if (w)
        SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

BENCHMARK_CAPTURE(RawSurfaceBench, full, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RawSurfaceBench, rect64, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PresentBench, full_software, "software", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RawSdlBench, full_software, "software", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PresentBench, rect64_software, "software", 64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RawSdlBench, rect64_software, "software", 64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PresentBench, full_opengl, "opengl", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RawSdlBench, full_opengl, "opengl", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PresentBench, rect64_opengl, "opengl", 64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RawSdlBench, rect64_opengl, "opengl", 64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
