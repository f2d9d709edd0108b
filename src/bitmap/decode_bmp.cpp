// BMP files and the DIBs inside icons, parsed here: every offset and size read from the
// file is checked against the bytes actually there before it is used.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "bitmap/decode_dib.h"
#include "bitmap/decode_guard.h"
#include "vexo/bitmap/picture.h"

namespace vexo {

// Turns BMP files and icon files into 32-bit pixels with alpha in the top byte. DecodeBmp strips
// the 14-byte file header and DecodeIco picks one directory entry; both then reach DecodeDib,
// except that a PNG entry goes to DecodePng. DecodeDib has ReadHeader validate the header and
// locate the palette, then sends run-length data through DecodeRle and plain rows through
// ConvertRows. Those two index the palette unchecked, so ReadHeader must have succeeded first.
// Results are built in a local image and moved to the caller only on success.
bool PictureSizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && core::PictureSizeWithinLimit(w, h);
}

// Old buffers and dimensions are dropped first, so a refused size or a failed allocation leaves an
// empty 0 by 0 image. Without zeroed the pixels are indeterminate and the caller has to write
// every one. The invert plane is only released here, not allocated.
bool DecodedImage::Allocate(int w, int h, bool zeroed) {
    pixels.reset();
    invert.reset();
    width = height = 0;
    size_t bytes = 0;
    if (!PictureSizeAllowed(w, h) || !core::PictureBytes(w, h, 4, &bytes)) {
        return false;
    }
    pixels.reset(static_cast<uint32_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes)));
    if (!pixels) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

namespace decode {
namespace {

// The compression field of the info header.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// One channel of a bit-field pixel, widened to 8 bits by repeating its bits, as the
// display converts 5- and 6-bit channels.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Field(uint32_t m) : mask(m) {
        // A zero mask must skip this: countr_zero would give 32, and shifting a 32-bit value by 32
        // is undefined. For 0x03E0 the result is shift 5 and bits 5.
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
        }
    }
    uint8_t operator()(uint32_t px) const {
        // An absent channel reads as 0. The early return also keeps the loop below from running
        // forever with a step of 0.
        if (bits == 0) {
            return 0;
        }
        uint32_t v = (px & mask) >> shift;
        if (bits >= 8) {
            // Wide channels keep their top 8 bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
            return uint8_t(v >> (bits - 8));
        }
        uint32_t out = 0;
        for (int have = 0; have < 8; have += bits) {
            out = (out << bits) | v;
        }
        // The number of bits gathered in out, a multiple of bits that is at least 8. With 5 bits
        // it is 10, so 16 repeats to 1000010000 in binary (528), and 528 >> 2 gives 132.
        const int total = ((8 + bits - 1) / bits) * bits;
        return uint8_t(out >> (total - 8));
    }
};

// Filled by ReadHeader and meaningful only when that returns true. Both offsets count from the
// first byte of the DIB, not of the file.
struct DibHeader {
    int64_t width = 0;
    int64_t height = 0;  // rows of the colour image
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = kBiRgb;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    size_t paletteOffset = 0;
    // Stays 0 above 8 bits per pixel, even when the file stores a palette that has to be skipped.
    size_t paletteEntries = 0;
    size_t paletteEntrySize = 4;
    size_t afterPalette = 0;
};

bool ReadHeader(Bytes dib, bool icon, DibHeader* h) {
    const uint32_t hdr = dib.U32(0);
    if (hdr < 12 || !dib.Has(0, hdr)) {
        return false;
    }
    // The 12-byte header has unsigned 16-bit sizes and no compression field, so compression keeps
    // its kBiRgb default, and its palette entries take 3 bytes instead of 4.
    if (hdr == 12) {
        h->width = dib.U16(4);
        h->height = dib.U16(6);
        h->bpp = dib.U16(10);
        h->paletteEntrySize = 3;
    } else if (hdr >= 40) {
        h->width = dib.I32(4);
        h->height = dib.I32(8);
        h->bpp = dib.U16(14);
        h->compression = dib.U32(16);
    } else {
        return false;
    }
    // A negative height marks rows stored top first. Negating is safe from overflow because the
    // 32-bit value was widened to int64_t.
    if (h->height < 0) {
        if (icon) {
            return false;
        }
        h->topDown = true;
        h->height = -h->height;
    }
    // Icon heights count the colour rows and the mask rows together: a stored 64 means 32 rows of
    // each.
    if (icon) {
        h->height /= 2;
    }
    // Checked after halving, so the limit applies to the real picture, and before the size feeds
    // any stride or buffer computation.
    if (!PictureSizeAllowed(h->width, h->height)) {
        return false;
    }
    size_t off = hdr;
    switch (h->compression) {
        case kBiRgb:
            // Without explicit masks, 16-bit pixels are 5-5-5 with the top bit unused.
            if (h->bpp == 16) {
                h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;
            } else if (h->bpp == 32 || h->bpp == 24) {
                h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF;
            } else if (h->bpp != 1 && h->bpp != 4 && h->bpp != 8) {
                return false;
            }
            break;
        case kBiBitfields:
        case kBiAlphaBitfields: {
            if (h->bpp != 16 && h->bpp != 32) {
                return false;
            }
            const int n = h->compression == kBiBitfields ? 3 : 4;
            // From 52 bytes on, the masks lie inside the header at bytes 40 to 51, so off does not
            // move. Shorter headers are followed by the masks, which push the palette back by 12
            // or 16 bytes.
            if (hdr >= 52) {
                for (int i = 0; i < 3; ++i) {
                    h->masks[i] = dib.U32(40 + 4 * i);
                }
            } else {
                if (!dib.Has(off, 4 * n)) {
                    return false;
                }
                for (int i = 0; i < n; ++i) {
                    h->masks[i] = dib.U32(off + 4 * i);
                }
                off += 4 * n;
            }
            break;
        }
        case kBiRle8:
        case kBiRle4:
            // Run-length rows go bottom-up only, and never in icons.
            if (icon || h->topDown || h->bpp != (h->compression == kBiRle8 ? 8 : 4)) {
                return false;
            }
            break;
        default:
            return false;  // embedded JPEG/PNG bitmaps are not loaded
    }
    size_t entries = 0;
    if (h->bpp <= 8) {
        const size_t full = size_t{1} << h->bpp;
        const uint32_t used = hdr >= 40 ? dib.U32(32) : 0;
        // A count of 0 means a full palette, and larger counts are cut to what the depth can
        // index: at 4 bits, 10 stays 10 but 300 becomes 16.
        entries = used == 0 ? full : std::min<size_t>(used, full);
    } else if (hdr >= 40) {
        // A palette may still be stored for display hints; skip it.
        entries = std::min<size_t>(dib.U32(32), 256);
    }
    h->paletteOffset = off;
    h->paletteEntries = h->bpp <= 8 ? entries : 0;
    // This one check covers every palette read made later by ConvertRows and DecodeRle.
    if (!dib.Has(off, entries * h->paletteEntrySize)) {
        return false;
    }
    h->afterPalette = off + entries * h->paletteEntrySize;
    return true;
}

// Bytes per stored row, rounded up to a multiple of 4. Three 24-bit pixels need 72 bits: (72 + 31)
// / 32 = 3 words, so 12 bytes.
size_t Stride(int64_t width, int bpp) {
    return size_t((width * bpp + 31) / 32) * 4;
}

// Colour rows into out (alpha 255), and the 32-bit fourth byte into alpha when asked.
void ConvertRows(Bytes bits, const DibHeader& h, const Bytes& dib, DecodedImage* out,
                 std::vector<uint8_t>* alpha) {
    // The caller must have checked that bits holds stride * height bytes, since the rows are read
    // without further tests. ReadHeader admits only the depths handled below, so every output
    // pixel gets written.
    const size_t stride = Stride(h.width, h.bpp);
    uint32_t palette[256] = {};
    for (size_t i = 0; i < h.paletteEntries; ++i) {
        const size_t at = h.paletteOffset + i * h.paletteEntrySize;
        palette[i] = 0xFF000000u | (uint32_t(dib.data[at + 2]) << 16) |
                     (uint32_t(dib.data[at + 1]) << 8) | dib.data[at];
    }
    for (size_t i = h.paletteEntries; i < 256; ++i) {
        palette[i] = 0xFF000000u;  // an index past the palette shows black
    }
    const Field fr(h.masks[0]), fg(h.masks[1]), fb(h.masks[2]);
    const int w = int(h.width);
    for (int64_t r = 0; r < h.height; ++r) {
        const uint8_t* src = bits.data + size_t(r) * stride;
        // Output rows run top first. In a bottom-up picture of 3 rows, stored row 0 lands in
        // output row 2.
        const int64_t y = h.topDown ? r : h.height - 1 - r;
        uint32_t* dst = out->pixels.get() + size_t(y) * size_t(w);
        uint8_t* arow = alpha ? alpha->data() + size_t(y) * size_t(w) : nullptr;
        switch (h.bpp) {
            case 1:
            case 4:
            case 8: {
                const int per = 8 / h.bpp;
                const unsigned m = (1u << h.bpp) - 1;
                for (int x = 0; x < w; ++x) {
                    const unsigned byte = src[x / per];
                    // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0.
                    const int sh = 8 - h.bpp * (x % per + 1);
                    dst[x] = palette[(byte >> sh) & m];
                }
                break;
            }
            case 16:
                for (int x = 0; x < w; ++x) {
                    const uint32_t px = src[2 * x] | (uint32_t(src[2 * x + 1]) << 8);
                    dst[x] =
                        0xFF000000u | (uint32_t(fr(px)) << 16) | (uint32_t(fg(px)) << 8) | fb(px);
                }
                break;
            case 24:
                for (int x = 0; x < w; ++x) {
                    dst[x] = 0xFF000000u | (uint32_t(src[3 * x + 2]) << 16) |
                             (uint32_t(src[3 * x + 1]) << 8) | src[3 * x];
                }
                break;
            case 32:
                for (int x = 0; x < w; ++x) {
                    const uint32_t px = src[4 * x] | (uint32_t(src[4 * x + 1]) << 8) |
                                        (uint32_t(src[4 * x + 2]) << 16) |
                                        (uint32_t(src[4 * x + 3]) << 24);
                    dst[x] =
                        0xFF000000u | (uint32_t(fr(px)) << 16) | (uint32_t(fg(px)) << 8) | fb(px);
                    // The raw byte is set aside while the pixel stays opaque, because DecodeDib
                    // can tell only from the whole picture whether these bytes are alpha.
                    if (arow) {
                        arow[x] = src[4 * x + 3];
                    }
                }
                break;
        }
    }
}

// Expands run-length rows (8 or 4 bits) into one palette index per pixel, bottom row
// first as stored. Pixels the stream skips keep index 0. False when the stream ends
// before its end-of-picture mark with rows still missing, or holds a bad escape.
bool ExpandRle(Bytes in, const DibHeader& h, std::vector<uint8_t>* idx) {
    const int64_t w = h.width, rows = h.height;
    idx->assign(size_t(w) * size_t(rows), 0);
    const bool four = h.compression == kBiRle4;
    int64_t x = 0, y = 0;  // y counts stored rows, bottom first
    size_t p = 0;
    auto put = [&](uint8_t v) {
        // Pixels outside the picture are dropped but x still advances, so an overlong run is
        // clipped at the right edge and does not wrap into the next row.
        if (x < w && y < rows) {
            (*idx)[size_t(y) * size_t(w) + size_t(x)] = v;
        }
        ++x;
    };
    while (y < rows) {
        if (!in.Has(p, 2)) {
            return false;
        }
        const uint8_t count = in.data[p], value = in.data[p + 1];
        p += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                // A 4-bit run alternates the two halves of value, high one first: count 3 with
                // 0x5A gives 5, 10, 5.
                put(four ? uint8_t((i & 1) ? value & 0x0F : value >> 4) : value);
            }
            continue;
        }
        if (value == 0) {  // end of row
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            // Rows not reached yet keep index 0 and so take the first palette colour.
            return true;
        } else if (value == 2) {  // move right and up
            if (!in.Has(p, 2)) {
                return false;
            }
            x += in.data[p];
            // A jump past the last row ends the loop, and the picture counts as complete.
            y += in.data[p + 1];
            p += 2;
        } else {  // `value` literal pixels, padded to a 16-bit boundary
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (!in.Has(p, bytes)) {
                return false;
            }
            for (int i = 0; i < value; ++i) {
                const uint8_t b = in.data[p + (four ? size_t(i) / 2 : size_t(i))];
                put(four ? uint8_t((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            // Skips the padding byte after an odd byte count: 5 literals at 4 bits take 3 bytes,
            // and p moves on by 4.
            p += bytes + (bytes & 1);
        }
    }
    return true;
}

// A run-length DIB: expanded to indices, then to colours through the palette.
bool DecodeRle(Bytes dib, size_t at, const DibHeader& h, DecodedImage* out) {
    std::vector<uint8_t> idx;
    // Compressed rows have no length known in advance, so the expander gets everything from at
    // onwards and tests each read itself.
    if (at > dib.size || !ExpandRle(dib.Sub(at), h, &idx)) {
        return false;
    }
    DecodedImage img;
    if (!img.Allocate(int(h.width), int(h.height))) {
        return false;
    }
    uint32_t palette[256];
    // All 256 slots are filled because an 8-bit stream can hold any index, even one beyond the
    // stored palette.
    for (size_t i = 0; i < 256; ++i) {
        palette[i] = 0xFF000000u;
        if (i < h.paletteEntries) {
            const uint8_t* e = dib.data + h.paletteOffset + i * h.paletteEntrySize;
            palette[i] |= (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
        }
    }
    const size_t w = size_t(h.width);
    for (int64_t r = 0; r < h.height; ++r) {
        const uint8_t* src = idx.data() + size_t(r) * w;
        uint32_t* dst = img.pixels.get() + size_t(h.height - 1 - r) * w;
        for (size_t x = 0; x < w; ++x) {
            dst[x] = palette[src[x]];
        }
    }
    *out = std::move(img);
    return true;
}

}  // namespace

bool DecodeDib(Bytes dib, size_t bitsOffset, bool icon, DecodedImage* out) {
    *out = DecodedImage();
    DibHeader h;
    if (!ReadHeader(dib, icon, &h)) {
        return false;
    }
    const size_t at = bitsOffset == SIZE_MAX ? h.afterPalette : bitsOffset;
    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        return DecodeRle(dib, at, h, out);
    }
    const size_t stride = Stride(h.width, h.bpp);
    const size_t bytes = stride * size_t(h.height);
    // For an icon this covers the colour rows only. The mask after them is tested later, and only
    // if it is needed.
    if (!dib.Has(at, bytes)) {
        return false;
    }
    DecodedImage img;
    if (!img.Allocate(int(h.width), int(h.height))) {
        return false;
    }
    const bool wantAlpha = icon && h.bpp == 32;
    std::vector<uint8_t> alpha;
    if (wantAlpha) {
        alpha.resize(img.PixelCount());
    }
    ConvertRows(dib.Sub(at), h, dib, &img, wantAlpha ? &alpha : nullptr);
    if (icon) {
        // Fourth bytes that are all 0 would make the whole icon invisible, so they are taken as
        // unused and the mask decides. A single nonzero byte makes them alpha, and the mask is
        // then not read at all.
        const bool useAlpha =
            wantAlpha && std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a; });
        if (useAlpha) {
            for (size_t i = 0; i < img.PixelCount(); ++i) {
                img.pixels[i] = (img.pixels[i] & 0xFFFFFFu) | (uint32_t(alpha[i]) << 24);
            }
        } else {
            // The AND mask: 1 keeps what lies under the icon (XORed with the colour).
            const size_t mstride = Stride(h.width, 1);
            const size_t mat = at + bytes;
            if (!dib.Has(mat, mstride * size_t(h.height))) {
                return false;
            }
            img.invert.reset(new (std::nothrow) uint8_t[img.PixelCount()]);
            if (!img.invert) {
                return false;
            }
            for (int64_t r = 0; r < h.height; ++r) {
                const uint8_t* m = dib.data + mat + size_t(r) * mstride;
                // Mask rows are bottom-up without exception, as ReadHeader refuses icons of
                // negative height.
                const size_t y = size_t(h.height - 1 - r);
                for (int x = 0; x < img.width; ++x) {
                    const size_t i = y * size_t(img.width) + size_t(x);
                    const bool set = (m[x / 8] >> (7 - x % 8)) & 1;
                    // A set bit over black is plain transparency. Over any other colour the pixel
                    // also gets alpha 0 but keeps its colour, and invert marks it for XOR.
                    img.invert[i] = set && (img.pixels[i] & 0xFFFFFFu) != 0;
                    if (set) {
                        img.pixels[i] &= 0xFFFFFFu;
                    }
                }
            }
        }
    }
    *out = std::move(img);
    return true;
}

}  // namespace decode

static bool DecodeBmpUnguarded(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage();
    const decode::Bytes file{data, size};
    if (data == nullptr || !file.Has(0, 14) || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const uint32_t offBits = file.U32(10);
    // The pixel offset counts from the start of the file and cannot fall before the end of the
    // file header plus the smallest DIB header. Below, an offset of 54 becomes 40 once the file
    // header is cut off.
    if (offBits < 14 + 12) {
        return false;
    }
    return decode::DecodeDib(file.Sub(14), offBits - 14, /*icon=*/false, out);
}

bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out) {
    return decode::Guarded(out, [&] { return DecodeBmpUnguarded(data, size, out); });
}

static bool DecodeIcoUnguarded(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage();
    const decode::Bytes file{data, size};
    if (data == nullptr || !file.Has(0, 6) || file.U16(0) != 0 ||
        (file.U16(2) != 1 && file.U16(2) != 2)) {
        return false;
    }
    const size_t count = file.U16(4);
    if (count == 0 || !file.Has(6, 16 * count)) {
        return false;
    }
    // The best entry: the largest area, then the most bits per pixel, then the first.
    size_t best = SIZE_MAX;
    bool bestPng = false;
    int64_t bestArea = -1;
    int bestBits = -1;
    for (size_t i = 0; i < count; ++i) {
        const size_t e = 6 + 16 * i;
        const uint32_t len = file.U32(e + 8), off = file.U32(e + 12);
        // Any entry that runs outside the file refuses the whole icon, even if another entry would
        // have won.
        if (!file.Has(off, len)) {
            return false;  // a truncated or lying directory
        }
        // Too short for the 8-byte signature comparison below.
        if (len < 8) {
            continue;
        }
        const decode::Bytes entry{data + off, len};
        int64_t w = 0, h = 0;
        int bits = 0;
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const bool png = std::memcmp(entry.data, kPng, 8) == 0;
        if (png) {
            if (!entry.Has(16, 10)) {
                continue;
            }
            auto be = [&](size_t o) {
                return (uint32_t(entry.data[o]) << 24) | (uint32_t(entry.data[o + 1]) << 16) |
                       (uint32_t(entry.data[o + 2]) << 8) | entry.data[o + 3];
            };
            w = be(16);
            h = be(20);
            // Bit depth times four channels, whatever the PNG's colour type, so that 8 bits per
            // channel ranks level with a 32-bit DIB.
            bits = entry.data[24] * 4;
        } else if (entry.U32(0) >= 40) {
            w = entry.I32(4);
            h = entry.I32(8) / 2;
            bits = entry.U16(14);
        } else {
            continue;
        }
        // Sizes beyond any allowed picture only rank; keep the product in range.
        const int64_t area =
            std::clamp<int64_t>(w, 0, 1 << 20) * std::clamp<int64_t>(h, 0, 1 << 20);
        // Strict comparisons keep the earlier entry on a full tie. A 48 by 48 entry at 4 bits
        // beats 32 by 32 at 32 bits, as depth counts only between equal areas.
        if (area > bestArea || (area == bestArea && bits > bestBits)) {
            best = i;
            bestPng = png;
            bestArea = area;
            bestBits = bits;
        }
    }
    if (best == SIZE_MAX) {
        return false;
    }
    const size_t e = 6 + 16 * best;
    // Offset and length were checked against the file when the loop visited this entry.
    const uint8_t* entry = data + file.U32(e + 12);
    const size_t len = file.U32(e + 8);
    // Decoded as it was ranked: a DIB header whose first byte happens to be 0x89 is a DIB.
    if (bestPng) {
        return DecodePng(entry, len, out);
    }
    return decode::DecodeDib(decode::Bytes{entry, len}, SIZE_MAX, /*icon=*/true, out);
}

bool DecodeIco(const uint8_t* data, size_t size, DecodedImage* out) {
    return decode::Guarded(out, [&] { return DecodeIcoUnguarded(data, size, out); });
}

}  // namespace vexo
