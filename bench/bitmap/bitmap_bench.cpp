// The transforms that run at every animation tick, and JPEG decoding, in megapixels per
// second; pixman's nearest-neighbour scaling and projective transform on the same sizes
// beside them. "Kernel" times the pixel loop alone; "Bitmap" the whole CVexoBitmap call
// (the picture drawn onto, loop, swap of the result); "StretchBlt" the drawing context's
// scaled copy. Every *VsPixman benchmark times ours and pixman's in the same iterations
// and reports both rates and their ratio (speedup > 1: ours is faster); JPEG decoding is
// measured the same way beside libjpeg-turbo alone.
//
//   (top)                       noise pictures, the rate counters and the paired timing
//   --- Stretch ---             scaling 512 x 384 up to 1024 x 768
//   --- Rotate_y ---            the perspective turn at 30 degrees
//   --- the filtered forms ---  both transforms with bilinear filtering
//   --- DaoYin ---              the reflection of 1024 x 384
//   --- AlphaBlend ---          the constant-opacity blend
//   --- decoding ---            a 1024 x 768 JPEG beside libjpeg-turbo
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// libjpeg's header needs size_t and FILE first.
#include <jpeglib.h>

#include "vexo/bitmap/picture.h"
#include "vexo/bitmap/transform_loops.h"
#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/platform/dc.h"

namespace P = vexo::platform;

namespace {

std::vector<uint32_t> Noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(w) * h);
    for (auto& p : px)
        p = uint32_t(rng());
    return px;
}

vexo::PixelView View(std::vector<uint32_t>& px, int w, int h) {
    return {reinterpret_cast<RGBX*>(px.data()), w, h};
}

void Rate(benchmark::State& state, double pixels) {
    state.counters["Mpx/s"] =
        benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Times ours and pixman's alternately in every iteration, so that load from elsewhere
// on the machine falls on both alike; `prepare` runs untimed before each pair.
// speedup > 1: ours is faster.
template <class Prepare, class Ours, class Theirs>
void Paired(benchmark::State& state, double pixels, Prepare prepare, Ours ours, Theirs theirs) {
    using Clock = std::chrono::steady_clock;
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        prepare();
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tTheirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = pixels * double(state.iterations()) / 1e6;
    state.counters["ours_Mpx/s"] = n / tOurs;
    state.counters["pixman_Mpx/s"] = n / tTheirs;
    state.counters["speedup"] = tTheirs / tOurs;
}

template <class Ours, class Theirs>
void Paired(benchmark::State& state, double pixels, Ours ours, Theirs theirs) {
    Paired(
        state, pixels, [] {}, ours, theirs);
}

void MakeBitmap(CVexoBitmap& b, const std::vector<uint32_t>& px, int w, int h) {
    P::Bitmap* bm = P::Bitmap::CreateColor(w, h);
    std::memcpy(bm->Bits32(), px.data(), px.size() * 4);
    b.Attach(bm);
}

// --- Stretch 512 x 384 -> 1024 x 768 ---

void BM_Stretch_Kernel(benchmark::State& state) {
    auto src = Noise(512, 384, 1), dst = Noise(1024, 768, 2);
    for (auto _ : state) {
        vexo::StretchPixels(View(src, 512, 384), 2, 2, View(dst, 1024, 768), 0, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, 1024.0 * 768);
}

void BM_Stretch_Bitmap(benchmark::State& state) {
    auto src = Noise(512, 384, 1), back = Noise(1024, 768, 2);
    CVexoBitmap bg;
    MakeBitmap(bg, back, 1024, 768);
    for (auto _ : state) {
        state.PauseTiming();
        CVexoBitmap pic;
        MakeBitmap(pic, src, 512, 384);
        pic.SetBackGround(&bg, 0, 0);
        state.ResumeTiming();
        pic.Stretch(2, 2);
    }
    Rate(state, 1024.0 * 768);
}

// pixman's side of the stretch: the source sampled at half steps, nearest neighbour.
void ScaleByTwo(pixman_image_t* s, pixman_filter_t filter = PIXMAN_FILTER_NEAREST) {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, filter, nullptr, 0);
    // Samples past the edge repeat the edge, as the filtered stretch clamps.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
}

void BM_Stretch_Pixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), dst = Noise(1024, 768, 2);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 512, 384, src.data(), 512 * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, dst.data(), 1024 * 4);
    ScaleByTwo(s);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1024, 768);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    Rate(state, 1024.0 * 768);
}

void BM_Stretch_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), dst = Noise(1024, 768, 2), pdst = dst;
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 512, 384, src.data(), 512 * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, pdst.data(), 1024 * 4);
    ScaleByTwo(s);
    Paired(
        state, 1024.0 * 768,
        [&] { vexo::StretchPixels(View(src, 512, 384), 2, 2, View(dst, 1024, 768), 0, 0); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1024, 768);
        });
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// pixman's stretch, set up on its own buffers.
struct PixmanStretch {
    explicit PixmanStretch(pixman_filter_t filter = PIXMAN_FILTER_NEAREST)
        : src(Noise(512, 384, 1)), dst(Noise(1024, 768, 2)) {
        s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 512, 384, src.data(), 512 * 4);
        d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, dst.data(), 1024 * 4);
        ScaleByTwo(s, filter);
    }
    ~PixmanStretch() {
        pixman_image_unref(s);
        pixman_image_unref(d);
    }
    void Draw() {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1024, 768);
    }
    std::vector<uint32_t> src, dst;
    pixman_image_t* s;
    pixman_image_t* d;
};

// The whole CVexoBitmap::Stretch call (a fresh 512 x 384 picture each time, made untimed).
void BM_Stretch_Bitmap_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), back = Noise(1024, 768, 2);
    CVexoBitmap bg;
    MakeBitmap(bg, back, 1024, 768);
    CVexoBitmap pic;
    PixmanStretch pm;
    Paired(
        state, 1024.0 * 768,
        [&] {
            pic.DeleteObject();
            MakeBitmap(pic, src, 512, 384);
            pic.SetBackGround(&bg, 0, 0);
        },
        [&] { pic.Stretch(2, 2); }, [&] { pm.Draw(); });
}

// The drawing context's StretchBlt (SRCCOPY) on the same sizes.
void BM_StretchBlt_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), back = Noise(1024, 768, 2);
    P::Bitmap* sb = P::Bitmap::CreateColor(512, 384);
    P::Bitmap* db = P::Bitmap::CreateColor(1024, 768);
    std::memcpy(sb->Bits32(), src.data(), src.size() * 4);
    std::memcpy(db->Bits32(), back.data(), back.size() * 4);
    P::CDrawContext sdc, ddc;
    sdc.SelectBitmap(sb);
    ddc.SelectBitmap(db);
    PixmanStretch pm;
    Paired(
        state, 1024.0 * 768,
        [&] { ddc.StretchBlt(0, 0, 1024, 768, &sdc, 0, 0, 512, 384, P::kSrcCopy); },
        [&] { pm.Draw(); });
    sdc.SelectBitmap(nullptr);
    ddc.SelectBitmap(nullptr);
    P::Bitmap::Delete(sb);
    P::Bitmap::Delete(db);
}

// --- Rotate_y of 512 x 384 at 30 degrees onto 1024 x 768 ---

vexo::RotateYParams Rotation() {
    vexo::RotateYParams p;
    p.angle = 30;
    p.d = 1000;
    p.ox = 256;
    p.oy = 192;
    p.bgX = 256;
    p.bgY = 192;
    return p;
}

// Pixels of the turned picture's bounding box: the work of both implementations.
double BoxPixels() {
    float l, t, r, b;
    vexo::RotateYDestSize(512, 384, Rotation(), l, t, r, b);
    return double(int(r - l)) * int(b - t);
}

// The rotation loop alone, with or without the reflection.
void RotateKernel(benchmark::State& state, bool reflect) {
    auto src = Noise(512, 384, 3), dst = Noise(1024, 768, 4);
    vexo::RotateYParams p = Rotation();
    p.reflect = reflect;
    for (auto _ : state) {
        vexo::RotateYPixels(View(src, 512, 384), View(dst, 1024, 768), p);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, BoxPixels());
}

void BM_RotateY_Kernel(benchmark::State& state) {
    RotateKernel(state, /*reflect=*/false);
}

void BM_RotateY_Kernel_Reflection(benchmark::State& state) {
    RotateKernel(state, /*reflect=*/true);
}

void BM_RotateY_Bitmap(benchmark::State& state) {
    auto src = Noise(512, 384, 3), back = Noise(1024, 768, 4);
    CVexoBitmap pic, bg;
    MakeBitmap(pic, src, 512, 384);
    MakeBitmap(bg, back, 1024, 768);
    pic.SetBackGround(&bg, 256, 192);
    pic.SetOrig(256, 192, 0);
    for (auto _ : state) {
        pic.Rotate_y(30, 1000, 255);
    }
    Rate(state, BoxPixels());
}

// pixman drawing the same projection (destination to source, as a projective matrix) over
// the same bounding box, nearest neighbour, source over the background.
struct PixmanRotation {
    PixmanRotation(std::vector<uint32_t>& src, std::vector<uint32_t>& dst,
                   pixman_filter_t filter = PIXMAN_FILTER_NEAREST) {
        for (auto& p : src)
            p |= 0xFF000000u;
        s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 384, src.data(), 512 * 4);
        d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, dst.data(), 1024 * 4);
        const vexo::RotateYParams p = Rotation();
        const double rad = p.angle * M_PI / 180, c = std::cos(rad), sn = std::sin(rad), dd = p.d;
        float l, tp, r, b;
        vexo::RotateYDestSize(512, 384, p, l, tp, r, b);
        // The turned picture's bounding box has its top-left corner at the background
        // offset. About the origin, x = X (d - oz) / (s X + c d) and
        // y = Y (d - oz) c / (s X + c d); all divided by d for small fixed-point entries.
        const double ox = p.ox, oy = p.oy, dx = p.bgX - (l - p.ox), dy = p.bgY - (tp - p.oy);
        const double a = (dd - p.oz) / dd, e = (dd - p.oz) * c / dd, g = sn / dd, k = c;
        pixman_f_transform m;
        m.m[0][0] = a + ox * g, m.m[0][1] = 0, m.m[0][2] = -dx * (a + ox * g) + ox * k;
        m.m[1][0] = oy * g, m.m[1][1] = e, m.m[1][2] = -dx * oy * g - dy * e + oy * k;
        m.m[2][0] = g, m.m[2][1] = 0, m.m[2][2] = -dx * g + k;
        pixman_transform_t t;
        pixman_transform_from_pixman_f_transform(&t, &m);
        pixman_image_set_transform(s, &t);
        pixman_image_set_filter(s, filter, nullptr, 0);
        x0 = p.bgX, y0 = p.bgY, w = int(r - l), h = int(b - tp);
    }
    ~PixmanRotation() {
        pixman_image_unref(s);
        pixman_image_unref(d);
    }
    void Draw() {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, x0, y0, 0, 0, x0, y0, w, h);
    }
    pixman_image_t* s;
    pixman_image_t* d;
    int x0, y0, w, h;
};

void BM_RotateY_Pixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), dst = Noise(1024, 768, 4);
    PixmanRotation pr(src, dst);
    for (auto _ : state) {
        pr.Draw();
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, BoxPixels());
}

// The whole CVexoBitmap::Rotate_y call beside pixman's transform.
void BM_RotateY_Bitmap_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), back = Noise(1024, 768, 4), psrc = src, pdst = back;
    CVexoBitmap pic, bg;
    MakeBitmap(pic, src, 512, 384);
    MakeBitmap(bg, back, 1024, 768);
    pic.SetBackGround(&bg, 256, 192);
    pic.SetOrig(256, 192, 0);
    PixmanRotation pr(psrc, pdst);
    Paired(
        state, BoxPixels(), [&] { pic.Rotate_y(30, 1000, 255); }, [&] { pr.Draw(); });
}

// The turn with its fading reflection (which pixman's transform does not draw) beside
// pixman's plain projection: what the reflection costs on top.
void BM_RotateY_Reflection_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), dst = Noise(1024, 768, 4), psrc = src, pdst = dst;
    PixmanRotation pr(psrc, pdst);
    vexo::RotateYParams p = Rotation();
    p.reflect = true;
    Paired(
        state, BoxPixels(),
        [&] { vexo::RotateYPixels(View(src, 512, 384), View(dst, 1024, 768), p); },
        [&] { pr.Draw(); });
}

void BM_RotateY_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), dst = Noise(1024, 768, 4), psrc = src, pdst = dst;
    PixmanRotation pr(psrc, pdst);
    const vexo::RotateYParams p = Rotation();
    Paired(
        state, BoxPixels(),
        [&] { vexo::RotateYPixels(View(src, 512, 384), View(dst, 1024, 768), p); },
        [&] { pr.Draw(); });
}

// --- the filtered forms beside pixman's PIXMAN_FILTER_BILINEAR on the same transforms ---

void BM_Stretch_Smooth_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), dst = Noise(1024, 768, 2);
    PixmanStretch pm(PIXMAN_FILTER_BILINEAR);
    Paired(
        state, 1024.0 * 768,
        [&] {
            vexo::StretchPixels(View(src, 512, 384), 2, 2, View(dst, 1024, 768), 0, 0,
                                vexo::SampleQuality::kSmooth);
        },
        [&] { pm.Draw(); });
}

void BM_Stretch_Smooth_Bitmap_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), back = Noise(1024, 768, 2);
    CVexoBitmap bg;
    MakeBitmap(bg, back, 1024, 768);
    CVexoBitmap pic;
    PixmanStretch pm(PIXMAN_FILTER_BILINEAR);
    Paired(
        state, 1024.0 * 768,
        [&] {
            pic.DeleteObject();
            MakeBitmap(pic, src, 512, 384);
            pic.SetBackGround(&bg, 0, 0);
        },
        [&] { pic.Stretch(2, 2, vexo::SampleQuality::kSmooth); }, [&] { pm.Draw(); });
}

void BM_StretchBlt_Smooth_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 1), back = Noise(1024, 768, 2);
    P::Bitmap* sb = P::Bitmap::CreateColor(512, 384);
    P::Bitmap* db = P::Bitmap::CreateColor(1024, 768);
    std::memcpy(sb->Bits32(), src.data(), src.size() * 4);
    std::memcpy(db->Bits32(), back.data(), back.size() * 4);
    P::CDrawContext sdc, ddc;
    sdc.SelectBitmap(sb);
    ddc.SelectBitmap(db);
    PixmanStretch pm(PIXMAN_FILTER_BILINEAR);
    Paired(
        state, 1024.0 * 768,
        [&] {
            ddc.StretchBlt(0, 0, 1024, 768, &sdc, 0, 0, 512, 384, P::kSrcCopy,
                           vexo::SampleQuality::kSmooth);
        },
        [&] { pm.Draw(); });
    sdc.SelectBitmap(nullptr);
    ddc.SelectBitmap(nullptr);
    P::Bitmap::Delete(sb);
    P::Bitmap::Delete(db);
}

void BM_RotateY_Smooth_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), dst = Noise(1024, 768, 4), psrc = src, pdst = dst;
    PixmanRotation pr(psrc, pdst, PIXMAN_FILTER_BILINEAR);
    const vexo::RotateYParams p = Rotation();
    Paired(
        state, BoxPixels(),
        [&] {
            vexo::RotateYPixels(View(src, 512, 384), View(dst, 1024, 768), p,
                                vexo::SampleQuality::kSmooth);
        },
        [&] { pr.Draw(); });
}

void BM_RotateY_Smooth_Bitmap_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), back = Noise(1024, 768, 4), psrc = src, pdst = back;
    CVexoBitmap pic, bg;
    MakeBitmap(pic, src, 512, 384);
    MakeBitmap(bg, back, 1024, 768);
    pic.SetBackGround(&bg, 256, 192);
    pic.SetOrig(256, 192, 0);
    PixmanRotation pr(psrc, pdst, PIXMAN_FILTER_BILINEAR);
    Paired(
        state, BoxPixels(), [&] { pic.Rotate_y(30, 1000, 255, vexo::SampleQuality::kSmooth); },
        [&] { pr.Draw(); });
}

// The turn with its reflection (which pixman does not draw) beside pixman's projection.
void BM_RotateY_Smooth_Reflection_VsPixman(benchmark::State& state) {
    auto src = Noise(512, 384, 3), dst = Noise(1024, 768, 4), psrc = src, pdst = dst;
    PixmanRotation pr(psrc, pdst, PIXMAN_FILTER_BILINEAR);
    vexo::RotateYParams p = Rotation();
    p.reflect = true;
    Paired(
        state, BoxPixels(),
        [&] {
            vexo::RotateYPixels(View(src, 512, 384), View(dst, 1024, 768), p,
                                vexo::SampleQuality::kSmooth);
        },
        [&] { pr.Draw(); });
}

// --- DaoYin of 1024 x 384 ---

void BM_FadingReflection_Kernel(benchmark::State& state) {
    auto pic = Noise(1024, 384, 5), base = Noise(1024, 384, 6);
    for (auto _ : state) {
        vexo::FadingReflectionPixels(View(pic, 1024, 384), View(base, 1024, 384), 150);
        benchmark::DoNotOptimize(base.data());
    }
    Rate(state, 1024.0 * 384);
}

void BM_DaoYin_Bitmap(benchmark::State& state) {
    auto px = Noise(1024, 384, 5), bpx = Noise(1024, 384, 6);
    CVexoBitmap pic, base;
    MakeBitmap(base, bpx, 1024, 384);
    MakeBitmap(pic, px, 1024, 384);
    for (auto _ : state) {
        pic.DaoYin(&base, true);
    }
    Rate(state, 1024.0 * 384);
}

// --- AlphaBlend of 1024 x 768 (for the record) ---

void BM_AlphaBlend_Kernel(benchmark::State& state) {
    auto pic = Noise(1024, 768, 7), bg = Noise(1024, 768, 8);
    for (auto _ : state) {
        vexo::AlphaBlendPixels(View(pic, 1024, 768), View(bg, 1024, 768), 0, 0, 128);
        benchmark::DoNotOptimize(pic.data());
    }
    Rate(state, 1024.0 * 768);
}

// pixman's constant-opacity OVER of the background onto the picture: the same blend.
void BM_AlphaBlend_VsPixman(benchmark::State& state) {
    auto pic = Noise(1024, 768, 7), bg = Noise(1024, 768, 8), ppic = pic;
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, bg.data(), 1024 * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, ppic.data(), 1024 * 4);
    pixman_color_t c = {0, 0, 0, 0x7F7F};  // weight of the background: 1 - 128 / 255
    pixman_image_t* m = pixman_image_create_solid_fill(&c);
    Paired(
        state, 1024.0 * 768,
        [&] { vexo::AlphaBlendPixels(View(pic, 1024, 768), View(bg, 1024, 768), 0, 0, 128); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, 1024, 768); });
    pixman_image_unref(s);
    pixman_image_unref(d);
    pixman_image_unref(m);
}

// pixman drawing the same fading reflection: the picture flipped upside down, over the
// base through a one-pixel-wide mask that holds each row's weight.
void BM_FadingReflection_VsPixman(benchmark::State& state) {
    auto pic = Noise(1024, 384, 5), base = Noise(1024, 384, 6), ppic = pic, pbase = base;
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 384, ppic.data(), 1024 * 4);
    pixman_image_t* d =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 384, pbase.data(), 1024 * 4);
    std::vector<uint32_t> weights(384);  // a8 rows padded to 4 bytes
    float w = 150;
    for (auto& row : weights) {
        w -= 150.0f / 384 * 1.1f;
        row = uint32_t(w > 0 ? w : 0);
    }
    pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, 1, 384, weights.data(), 4);
    pixman_image_set_repeat(m, PIXMAN_REPEAT_PAD);
    pixman_transform_t flip;
    pixman_transform_init_scale(&flip, pixman_int_to_fixed(1), pixman_int_to_fixed(-1));
    pixman_transform_translate(&flip, nullptr, 0, pixman_int_to_fixed(384));
    pixman_image_set_transform(s, &flip);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    Paired(
        state, 1024.0 * 384,
        [&] { vexo::FadingReflectionPixels(View(pic, 1024, 384), View(base, 1024, 384), 150); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, 1024, 384); });
    pixman_image_unref(s);
    pixman_image_unref(d);
    pixman_image_unref(m);
}

// --- decoding a 1024 x 768 JPEG ---

std::vector<uint8_t> MakeJpeg(int w, int h, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {  // a smooth picture with some detail, like a photo
            row[3 * x] = uint8_t(128 + 100 * std::sin(x * 0.02) * std::cos(y * 0.03));
            row[3 * x + 1] = uint8_t((x * y / 37) & 0xFF);
            row[3 * x + 2] = uint8_t(255 - (x + y) / 8);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

void BM_DecodeJpeg(benchmark::State& state) {
    const std::vector<uint8_t> jpeg = MakeJpeg(1024, 768, state.range(0) != 0);
    for (auto _ : state) {
        vexo::DecodedImage img;
        benchmark::DoNotOptimize(vexo::DecodeJpeg(jpeg.data(), jpeg.size(), &img));
    }
    Rate(state, 1024.0 * 768);
}

// libjpeg-turbo alone decoding the same bytes to the same 32-bit rows: what our checks,
// allocation and picture object cost on top. speedup near 1: nothing.
void DecodeWithLibjpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    out.resize(size_t(c.output_width) * c.output_height * 4);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = out.data() + size_t(c.output_scanline) * c.output_width * 4;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

void BM_DecodeJpeg_VsLibjpeg(benchmark::State& state) {
    const std::vector<uint8_t> jpeg = MakeJpeg(1024, 768, state.range(0) != 0);
    std::vector<uint8_t> out;
    using Clock = std::chrono::steady_clock;
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            vexo::DecodedImage img;
            benchmark::DoNotOptimize(vexo::DecodeJpeg(jpeg.data(), jpeg.size(), &img));
        }
        const auto t1 = Clock::now();
        DecodeWithLibjpeg(jpeg, out);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = Clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tTheirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = 1024.0 * 768 * double(state.iterations()) / 1e6;
    state.counters["ours_Mpx/s"] = n / tOurs;
    state.counters["libjpeg_Mpx/s"] = n / tTheirs;
    state.counters["speedup"] = tTheirs / tOurs;
}

}  // namespace

BENCHMARK(BM_Stretch_Kernel);
BENCHMARK(BM_Stretch_Bitmap);
BENCHMARK(BM_Stretch_Pixman);
BENCHMARK(BM_Stretch_VsPixman);
BENCHMARK(BM_Stretch_Bitmap_VsPixman);
BENCHMARK(BM_StretchBlt_VsPixman);
BENCHMARK(BM_RotateY_Kernel);
BENCHMARK(BM_RotateY_Kernel_Reflection);
BENCHMARK(BM_RotateY_Bitmap);
BENCHMARK(BM_RotateY_Pixman);
BENCHMARK(BM_RotateY_VsPixman);
BENCHMARK(BM_RotateY_Bitmap_VsPixman);
BENCHMARK(BM_RotateY_Reflection_VsPixman);
BENCHMARK(BM_Stretch_Smooth_VsPixman);
BENCHMARK(BM_Stretch_Smooth_Bitmap_VsPixman);
BENCHMARK(BM_StretchBlt_Smooth_VsPixman);
BENCHMARK(BM_RotateY_Smooth_VsPixman);
BENCHMARK(BM_RotateY_Smooth_Bitmap_VsPixman);
BENCHMARK(BM_RotateY_Smooth_Reflection_VsPixman);
BENCHMARK(BM_FadingReflection_Kernel);
BENCHMARK(BM_DaoYin_Bitmap);
BENCHMARK(BM_AlphaBlend_Kernel);
BENCHMARK(BM_AlphaBlend_VsPixman);
BENCHMARK(BM_FadingReflection_VsPixman);
BENCHMARK(BM_DecodeJpeg)->Arg(0)->Arg(1)->ArgName("progressive");
BENCHMARK(BM_DecodeJpeg_VsLibjpeg)->Arg(0)->Arg(1)->ArgName("progressive");

BENCHMARK_MAIN();
