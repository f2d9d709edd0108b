// The row kernels: plain reference loops and the fast forms (SSE2 where the machine has
// it) that match them exactly.
#include "vexo/platform/pixel_ops.h"

#include <cstring>

#include "vexo/platform/dc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vexo::platform::pix {

namespace {
// A plain vector copy: the C library's string-instruction copy stalls when source and
// destination rows lie a multiple of 4 KiB apart, which whole-bitmap copies often do.
void CopyRow(uint32_t* dst, const uint32_t* src, size_t n) {
    // The vector loop runs forward and would overwrite source pixels not yet read when dst lies a
    // little after src, so overlapping rows go to memmove.
    if (dst < src + n && src < dst + n) {
        std::memmove(dst, src, n * 4);
        return;
    }
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i* s = reinterpret_cast<const __m128i*>(src + i);
        __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
        __m128i c = _mm_loadu_si128(s + 2), d = _mm_loadu_si128(s + 3);
        __m128i* o = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(o, a);
        _mm_storeu_si128(o + 1, b);
        _mm_storeu_si128(o + 2, c);
        _mm_storeu_si128(o + 3, d);
    }
#endif
    // Copies the last 0 to 15 pixels, or the whole row without SSE2.
    for (; i < n; ++i)
        dst[i] = src[i];
}
}  // namespace

// Mixes all four bytes of a pixel, the top one included, by the low 8 bits of alpha. This is the
// result the vector forms must reproduce bit for bit.
void BlendRowRef(uint32_t* dst, const uint32_t* src, size_t n, unsigned alpha) {
    unsigned a = alpha & 0xFF;
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = src[i], d = dst[i], out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            // Adding 127 before dividing by 255 rounds to nearest: s = 200, d = 100, a = 128 gives
            // 25600 + 12700 = 38300, and 38427 / 255 = 150.
            unsigned x = ((s >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * (255 - a);
            out |= uint32_t((x + 127) / 255) << sh;
        }
        dst[i] = out;
    }
}

#if defined(__SSE2__)
namespace {
// Four pixels: (s * a + d * (255 - a)) / 255 rounded, in 16-bit lanes. The sums stay
// below 65408, so the "add the high byte" division by 255 is exact.
inline __m128i Blend4(__m128i s, __m128i d, __m128i va, __m128i vna) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
    __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
    // Each lane holds at most 255 * 255 = 65025, since the two weights add up to 255, so the low
    // 16 bits of the products and their sum lose nothing when read as unsigned.
    __m128i xl = _mm_add_epi16(_mm_mullo_epi16(sl, va), _mm_mullo_epi16(dl, vna));
    __m128i xh = _mm_add_epi16(_mm_mullo_epi16(sh, va), _mm_mullo_epi16(dh, vna));
    xl = _mm_add_epi16(xl, half);
    xh = _mm_add_epi16(xh, half);
    // For the sum 38300, y is 38428; y >> 8 is 150, and (38428 + 150) >> 8 = 150, the same as the
    // plain division.
    xl = _mm_srli_epi16(_mm_add_epi16(xl, _mm_srli_epi16(xl, 8)), 8);
    xh = _mm_srli_epi16(_mm_add_epi16(xh, _mm_srli_epi16(xh, 8)), 8);
    return _mm_packus_epi16(xl, xh);
}
}  // namespace
#endif

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
// Sixteen pixels a step where the processor has AVX2 (chosen at run time): the products
// and sums of Blend4 in 16-bit lanes; the rounded division by 255 is one high multiply,
// ((x + 128) * 257) >> 16, which equals Blend4's (y + (y >> 8)) >> 8 for y = x + 128.
__attribute__((target("avx2"), always_inline)) inline __m256i Blend8Avx2(__m256i s, __m256i d,
                                                                         __m256i va, __m256i vna) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
    const __m256i sl = _mm256_unpacklo_epi8(s, zero), sh = _mm256_unpackhi_epi8(s, zero);
    const __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
    __m256i xl = _mm256_add_epi16(_mm256_mullo_epi16(sl, va), _mm256_mullo_epi16(dl, vna));
    __m256i xh = _mm256_add_epi16(_mm256_mullo_epi16(sh, va), _mm256_mullo_epi16(dh, vna));
    // The multiply must be the unsigned one, as sums above 32767 would count as negative in a
    // signed multiply. For 38428 it gives 38428 * 257 >> 16 = 150.
    xl = _mm256_mulhi_epu16(_mm256_add_epi16(xl, half), k257);
    xh = _mm256_mulhi_epu16(_mm256_add_epi16(xh, half), k257);
    // Unpacking and packing both work inside each 128-bit half, so the pixels come out in their
    // original order without a permute.
    return _mm256_packus_epi16(xl, xh);
}

// Returns how many pixels were done, a multiple of 16, and leaves the rest to the caller. It may
// run only after BlendHasAvx2 has said yes, since its instructions fault on a processor without
// AVX2.
__attribute__((target("avx2"))) size_t BlendRowAvx2(uint32_t* dst, const uint32_t* src, size_t n,
                                                    unsigned a) {
    const __m256i va = _mm256_set1_epi16(short(a)), vna = _mm256_set1_epi16(short(255 - a));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i* s = reinterpret_cast<const __m256i*>(src + i);
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        const __m256i s0 = _mm256_loadu_si256(s), s1 = _mm256_loadu_si256(s + 1);
        const __m256i d0 = _mm256_loadu_si256(d), d1 = _mm256_loadu_si256(d + 1);
        _mm256_storeu_si256(d, Blend8Avx2(s0, d0, va, vna));
        _mm256_storeu_si256(d + 1, Blend8Avx2(s1, d1, va, vna));
    }
    return i;
}

bool BlendHasAvx2() {
    // The processor is asked once; later calls read the stored answer, and C++ makes the first
    // initialisation of a local static thread-safe.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
}  // namespace
#endif

// The stages hand on the index i, each taking what the wider one left: with AVX2, 29 pixels split
// into 16, then 8, then 5 in the plain loop. As all of them give the same integers, the split
// never shows in the output.
void BlendRow(uint32_t* dst, const uint32_t* src, size_t n, unsigned alpha) {
    unsigned a = alpha & 0xFF;
    if (n == 0) {
        return;
    }
    // The two end values need no arithmetic: 255 gives exactly the source, top byte included, and
    // 0 exactly the destination.
    if (a == 255) {
        CopyRow(dst, src, n);
        return;
    }
    if (a == 0) {
        return;
    }
    size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (BlendHasAvx2()) {
        i = BlendRowAvx2(dst, src, n, a);
    }
#endif
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(short(a)), vna = _mm_set1_epi16(short(255 - a));
    for (; i + 8 <= n; i += 8) {
        __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Blend4(s0, d0, va, vna));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), Blend4(s1, d1, va, vna));
    }
#endif
    BlendRowRef(dst + i, src + i, n - i, a);
}

// The result says whether rop is one of the four supported codes. For any other code dst is left
// as it was and the answer is false.
bool RopRowRef(uint32_t* dst, const uint32_t* src, size_t n, uint32_t rop) {
    if (n == 0) {
        // An empty row still reports whether the code is supported, without handing the pointers
        // to memmove.
        return rop == kSrcCopy || rop == kSrcAnd || rop == kSrcPaint || rop == kSrcInvert;
    }
    switch (rop) {
        case kSrcCopy:
            std::memmove(dst, src, n * 4);
            return true;
        case kSrcAnd:
            for (size_t i = 0; i < n; ++i)
                dst[i] &= src[i];
            return true;
        case kSrcPaint:
            for (size_t i = 0; i < n; ++i)
                dst[i] |= src[i];
            return true;
        case kSrcInvert:
            for (size_t i = 0; i < n; ++i)
                dst[i] ^= src[i];
            return true;
        default:
            return false;
    }
}

namespace {
// Works for bitwise operations only: no bit affects its neighbour, so two pixels can share one
// 64-bit word. An operation with carries, such as addition, would leak from one pixel into the
// next. __restrict also promises the compiler that the rows do not overlap.
template <class Op>
inline void RopLoop(uint32_t* __restrict dst, const uint32_t* __restrict src, size_t n, Op op) {
    // 64-bit words: two pixels per step; the compiler widens this further.
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint64_t d, s;
        // Copying through memcpy permits 8-byte access to pixels aligned to only 4 bytes and keeps
        // within the aliasing rules.
        std::memcpy(&d, dst + i, 8);
        std::memcpy(&s, src + i, 8);
        d = op(d, s);
        std::memcpy(dst + i, &d, 8);
    }
    // An odd last pixel is widened to 64 bits for op and cut back to 32.
    for (; i < n; ++i)
        dst[i] = uint32_t(op(dst[i], src[i]));
}
}  // namespace

// Gives the same answers as RopRowRef. Only the copy accepts overlapping rows, through CopyRow;
// the other three run in RopLoop and need separate ones.
bool RopRow(uint32_t* dst, const uint32_t* src, size_t n, uint32_t rop) {
    if (n == 0) {
        return RopRowRef(dst, src, 0, rop);
    }
    switch (rop) {
        case kSrcCopy:
            CopyRow(dst, src, n);
            return true;
        case kSrcAnd:
            RopLoop(dst, src, n, [](uint64_t d, uint64_t s) { return d & s; });
            return true;
        case kSrcPaint:
            RopLoop(dst, src, n, [](uint64_t d, uint64_t s) { return d | s; });
            return true;
        case kSrcInvert:
            RopLoop(dst, src, n, [](uint64_t d, uint64_t s) { return d ^ s; });
            return true;
        default:
            return false;
    }
}

// Nearest-column scaling of sw source columns to dw destination columns, beginning at destination
// column x0. With sw = 4, dw = 10 and x0 = 3 the source columns are 12 / 10 = 1, 16 / 10 = 1 and
// 20 / 10 = 2. The product is taken in 64 bits so that large sizes do not overflow.
void StretchRowRef(uint32_t* dst, const uint32_t* src, size_t n, int x0, int dw, int sw) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[(int64_t(x0) + int64_t(i)) * sw / dw];
    }
}

void StretchRow(uint32_t* dst, const uint32_t* src, size_t n, int x0, int dw, int sw) {
    // Exact incremental form of (x0 + i) * sw / dw: quotient and remainder advance by
    // sw / dw and sw % dw per column, with no division in the loop.
    int64_t start = int64_t(x0) * sw;
    // dw must be positive, and x0 and sw not negative, so that r starts in 0..dw - 1. For sw = 4,
    // dw = 10, x0 = 3 this gives q = 1, r = 2.
    int64_t q = start / dw, r = start % dw;
    const int64_t stepQ = sw / dw, stepR = sw % dw;
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[q];
        q += stepQ;
        r += stepR;
        // Both r and stepR are below dw, so their sum is below 2 * dw and one subtraction is
        // enough. In the example r runs 2, 6, 10; the 10 becomes 0 and q moves from 1 to 2.
        if (r >= dw) {
            r -= dw;
            ++q;
        }
    }
}

// Picks source pixels by index. cols may repeat or go in any order, but its entries are not
// checked, so each must be a valid index into src.
void GatherRowRef(uint32_t* dst, const uint32_t* src, const int32_t* cols, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[cols[i]];
    }
}

void GatherRow(uint32_t* dst, const uint32_t* src, const int32_t* cols, size_t n) {
    // Four independent loads per step, so that their latencies overlap.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // All four pixels are read before the first is stored, which leaves the loads free of any
        // dependence on the stores of the same step.
        const uint32_t a = src[cols[i]], b = src[cols[i + 1]];
        const uint32_t c = src[cols[i + 2]], d = src[cols[i + 3]];
        dst[i] = a;
        dst[i + 1] = b;
        dst[i + 2] = c;
        dst[i + 3] = d;
    }
    for (; i < n; ++i) {
        dst[i] = src[cols[i]];
    }
}

// Takes the bits under kSpareMask from spare and the others from rgb. spare may be dst itself,
// which keeps the destination's own spare bits, because each pixel is read before it is written.
void CopyRGBRowRef(uint32_t* dst, const uint32_t* spare, const uint32_t* rgb, size_t n) {
    PixelWord* d = dst;
    const PixelWord* sp = spare;
    const PixelWord* s = rgb;
    for (size_t i = 0; i < n; ++i) {
        d[i] = KeepSpare(sp[i], s[i]);
    }
}

void CopyRGBRow(uint32_t* dst, const uint32_t* spare, const uint32_t* rgb, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(static_cast<int>(kSpareMask));
    for (; i + 4 <= n; i += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spare + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + i));
        // The and-not inverts its first operand, so it clears the spare bits of s before those of
        // sp are merged in.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_and_si128(keep, sp), _mm_andnot_si128(keep, s)));
    }
#endif
    CopyRGBRowRef(dst + i, spare + i, rgb + i, n - i);
}

// The same merge as CopyRGBRowRef, with the colour looked up through cols while spare is read at
// the destination position.
void GatherRGBRowRef(uint32_t* dst, const uint32_t* spare, const uint32_t* src, const int32_t* cols,
                     size_t n) {
    PixelWord* d = dst;
    const PixelWord* sp = spare;
    const PixelWord* s = src;
    for (size_t i = 0; i < n; ++i) {
        d[i] = KeepSpare(sp[i], s[cols[i]]);
    }
}

void GatherRGBRow(uint32_t* dst, const uint32_t* spare, const uint32_t* src, const int32_t* cols,
                  size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const PixelWord* s = src;
    const __m128i keep = _mm_set1_epi32(static_cast<int>(kSpareMask));
    for (; i + 4 <= n; i += 4) {
        // The intrinsic takes its highest lane first, so the indices run backwards to put pixel i
        // in the lowest lane.
        const __m128i v =
            _mm_set_epi32(static_cast<int>(s[cols[i + 3]]), static_cast<int>(s[cols[i + 2]]),
                          static_cast<int>(s[cols[i + 1]]), static_cast<int>(s[cols[i]]));
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spare + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_and_si128(keep, sp), _mm_andnot_si128(keep, v)));
    }
#endif
    // spare and cols move on with dst, but src does not: the entries of cols count from the start
    // of the source row.
    GatherRGBRowRef(dst + i, spare + i, src, cols + i, n - i);
}

// Weighs two rows byte by byte and drops the fraction: 101 and 100 at weights of 0.5 give 100.5,
// stored as 100. The weights need not add up to 1, and the result is not clamped. The fourth byte
// of each pixel comes from keep.
void MixRowRef(uint32_t* dst, const uint32_t* a, float wa, const uint32_t* b, float wb,
               const uint32_t* keep, size_t n) {
    uint8_t* out = reinterpret_cast<uint8_t*>(dst);
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    const uint8_t* k = reinterpret_cast<const uint8_t*>(keep);
    for (size_t i = 0; i < 4 * n; ++i) {
        const float v = static_cast<float>(x[i]) * wa + static_cast<float>(y[i]) * wb;
        // Going through int32_t first makes a value above 255 wrap in a defined way: 260.7 becomes
        // 260, then 4. A direct cast from float to a byte is undefined outside the byte's range.
        const uint8_t r = static_cast<uint8_t>(static_cast<int32_t>(v));
        out[i] = (i & 3) == 3 ? k[i] : r;
    }
}

#if defined(__SSE2__)
namespace {
// One quarter of 16 bytes in single precision: the same products, sums and truncations
// as the plain form, lane by lane.
inline __m128i MixQuarter(__m128i a16, __m128i b16, bool high, __m128 wa, __m128 wb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a32 = high ? _mm_unpackhi_epi16(a16, zero) : _mm_unpacklo_epi16(a16, zero);
    const __m128i b32 = high ? _mm_unpackhi_epi16(b16, zero) : _mm_unpacklo_epi16(b16, zero);
    const __m128 v =
        _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(a32), wa), _mm_mul_ps(_mm_cvtepi32_ps(b32), wb));
    // The mask does what the byte cast does in the plain form. It also leaves every lane within
    // 0..255, so the saturating packs that follow cannot alter a value.
    return _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(0xFF));
}
}  // namespace
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Tells MixRow that the AVX2 helpers below are compiled in; whether they run is still decided by
// HasAvx2.
#define VEXO_PIX_AVX2 1
namespace {
// Eight pixels a step where the processor has AVX2 (chosen at run time): the same lanes
// as the SSE2 form in each 128-bit half, so the same products, sums and truncations.
// Only AVX2 is enabled here, not FMA, so no multiply and add is ever fused.
__attribute__((target("avx2"), always_inline)) inline __m256i MixQuarterAvx2(__m256i x16,
                                                                             __m256i y16, bool high,
                                                                             __m256 wa, __m256 wb) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x32 = high ? _mm256_unpackhi_epi16(x16, zero) : _mm256_unpacklo_epi16(x16, zero);
    const __m256i y32 = high ? _mm256_unpackhi_epi16(y16, zero) : _mm256_unpacklo_epi16(y16, zero);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(x32), wa),
                                   _mm256_mul_ps(_mm256_cvtepi32_ps(y32), wb));
    return _mm256_and_si256(_mm256_cvttps_epi32(v), _mm256_set1_epi32(0xFF));
}

// Does whole groups of eight pixels and returns how many pixels that was. Call it only when
// HasAvx2 is true.
__attribute__((target("avx2"))) size_t MixRowAvx2(uint32_t* dst, const uint32_t* a, float wa,
                                                  const uint32_t* b, float wb, const uint32_t* keep,
                                                  size_t n) {
    const __m256 va = _mm256_set1_ps(wa), vb = _mm256_set1_ps(wb);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i spare = _mm256_set1_epi32(static_cast<int>(kSpareMask));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i kp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + i));
        const __m256i xlo = _mm256_unpacklo_epi8(x, zero), xhi = _mm256_unpackhi_epi8(x, zero);
        const __m256i ylo = _mm256_unpacklo_epi8(y, zero), yhi = _mm256_unpackhi_epi8(y, zero);
        // Each unpack splits both 128-bit halves: xlo holds pixels 0, 1 and 4, 5, and xhi holds 2,
        // 3 and 6, 7. The packs undo this half by half, so bytes ends up in the order 0 to 7.
        const __m256i r01 = _mm256_packs_epi32(MixQuarterAvx2(xlo, ylo, false, va, vb),
                                               MixQuarterAvx2(xlo, ylo, true, va, vb));
        const __m256i r23 = _mm256_packs_epi32(MixQuarterAvx2(xhi, yhi, false, va, vb),
                                               MixQuarterAvx2(xhi, yhi, true, va, vb));
        const __m256i bytes = _mm256_packus_epi16(r01, r23);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(dst + i),
            _mm256_or_si256(_mm256_andnot_si256(spare, bytes), _mm256_and_si256(spare, kp)));
    }
    return i;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
}  // namespace
#endif

// Runs the widest form first and passes the index on: with AVX2, 15 pixels split into 8, 4 and 3.
// A change to the rounding or the order of operations must be made in all the forms, or the result
// would depend on the processor and on the position in the row.
void MixRow(uint32_t* dst, const uint32_t* a, float wa, const uint32_t* b, float wb,
            const uint32_t* keep, size_t n) {
    size_t i = 0;
#if defined(VEXO_PIX_AVX2)
    if (HasAvx2()) {
        i = MixRowAvx2(dst, a, wa, b, wb, keep, n);
    }
#endif
#if defined(__SSE2__)
    const __m128 va = _mm_set1_ps(wa), vb = _mm_set1_ps(wb);
    const __m128i zero = _mm_setzero_si128();
    const __m128i spare = _mm_set1_epi32(static_cast<int>(kSpareMask));
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i kp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
        const __m128i xlo = _mm_unpacklo_epi8(x, zero), xhi = _mm_unpackhi_epi8(x, zero);
        const __m128i ylo = _mm_unpacklo_epi8(y, zero), yhi = _mm_unpackhi_epi8(y, zero);
        const __m128i r0 = MixQuarter(xlo, ylo, false, va, vb);
        const __m128i r1 = MixQuarter(xlo, ylo, true, va, vb);
        const __m128i r2 = MixQuarter(xhi, yhi, false, va, vb);
        const __m128i r3 = MixQuarter(xhi, yhi, true, va, vb);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        // The computed spare byte is thrown away and the one from keep put in its place, as the
        // plain form does for every fourth byte.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_andnot_si128(spare, bytes), _mm_and_si128(spare, kp)));
    }
#endif
    MixRowRef(dst + i, a + i, wa, b + i, wb, keep + i, n - i);
}

// Writes px whole, top byte included, whereas CoverRow leaves the destination's top byte alone.
void FillRow(uint32_t* dst, size_t n, uint32_t px) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = px;
}

// Blends one colour into the row with a separate weight for each pixel, as for glyph coverage.
// Only the low three bytes change; the top byte of px is ignored.
void CoverRow(uint32_t* dst, const uint8_t* coverage, size_t n, uint32_t px) {
    for (size_t i = 0; i < n; ++i) {
        unsigned c = coverage[i];
        if (c == 0) {
            continue;
        }
        uint32_t d = dst[i];
        // Full coverage gives the colour itself, the value the formula below would reach, without
        // the three divisions.
        if (c == 255) {
            dst[i] = (d & 0xFF000000u) | (px & 0x00FFFFFFu);
            continue;
        }
        uint32_t out = d & 0xFF000000u;
        // Stopping before bit 24 keeps the top byte already placed in out. A channel of 200 over
        // 100 at coverage 51 gives 10200 + 20400 = 30600, and 30727 / 255 = 120.
        for (int sh = 0; sh < 24; sh += 8) {
            unsigned x = ((px >> sh) & 0xFF) * c + ((d >> sh) & 0xFF) * (255 - c);
            out |= uint32_t((x + 127) / 255) << sh;
        }
        dst[i] = out;
    }
}

}  // namespace vexo::platform::pix
