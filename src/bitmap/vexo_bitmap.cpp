// CVexoBitmap: container, loading, pixel access, copies and the transparency mask.
#include "vexo/bitmap/vexo_bitmap.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc_boundary.h"
#include "vexo/bitmap/transform_loops.h"
#include "vexo/core/memory.h"
#include "vexo/core/picture_size.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/pixel_ops.h"

namespace P = vexo::platform;

namespace {

// Whole files are read at once; nothing above this is a picture we would accept.
constexpr long kMaxFileBytes = 320L << 20;

// Succeeds only if the whole file arrives: an empty file, one over the limit, a failed seek and a
// short read are all refused. The resize may throw bad_alloc, which LoadImageFile turns into null.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    // Closes the file on every way out, including an exception from the resize below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    if (std::fseek(f, 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(f);
    // ftell reports failure as -1, which the test for size <= 0 catches along with empty files.
    if (size <= 0 || size > kMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
        return false;
    }
    out->resize(static_cast<size_t>(size));
    return std::fread(out->data(), 1, out->size(), f) == out->size();
}

// A new colour bitmap carrying the decoded pixels (spare bytes 0), or null.
P::BitmapHandle BitmapFromImage(const vexo::DecodedImage& img) {
    // The caller owns the returned bitmap.
    P::BitmapHandle b = P::Bitmap::CreateColor(img.width, img.height);
    if (b == nullptr || b->Bits32() == nullptr) {
        P::Bitmap::Delete(b);
        return nullptr;
    }
    uint32_t* d = b->Bits32();
    for (size_t i = 0, n = img.PixelCount(); i < n; ++i) {
        d[i] = img.pixels[i] & 0x00FFFFFFu;
    }
    return b;
}

}  // namespace

CVexoBitmap::CVexoBitmap(unsigned long backColour) : backColour_(backColour) {}

// Only the saved copy is owned; the background belongs to whoever set it.
CVexoBitmap::~CVexoBitmap() {
    delete saved_;
}

// Stores the bare pointer, so the background must outlive its use here or be replaced by null
// first.
void CVexoBitmap::SetBackGround(CVexoBitmap* background, int x, int y) {
    background_ = background;
    bgX_ = x;
    bgY_ = y;
}

// Without a background, x and y keep the values the caller passed in.
CVexoBitmap* CVexoBitmap::GetBackGround(int& x, int& y) {
    if (background_ != nullptr) {
        x = bgX_;
        y = bgY_;
    }
    return background_;
}

void CVexoBitmap::SetOrig(float x, float y, float z) {
    origX_ = x;
    origY_ = y;
    origZ_ = z;
}

void CVexoBitmap::SetScreenPos(int x, int y) {
    screenX_ = x;
    screenY_ = y;
}

// Takes a deep copy of the pixels, so later drawing does not reach it. The holder is created on
// the first call and reused afterwards. With no bitmap attached CopyImage does nothing, and an
// earlier snapshot stays in place.
void CVexoBitmap::Save() {
    if (saved_ == nullptr) {
        saved_ = new CVexoBitmap(0xFFFFFF);
    }
    saved_->CopyImage(GetSafeHandle());
}

// Copies the snapshot instead of handing it over, so one Save can serve several Restores. Without
// a snapshot the current bitmap is left alone.
void CVexoBitmap::Restore() {
    if (saved_ != nullptr && saved_->GetSafeHandle() != nullptr) {
        CopyImage(saved_->GetSafeHandle());
    }
}

// Loads only into an empty object: if a bitmap is already attached, the call returns 0 and keeps
// it. The colour 0xFFFFFFFF selects backColour_; if that holds the same value, ExtractBitmap skips
// its background fill.
int CVexoBitmap::LoadImageA(const char* path, unsigned long colour) {
    if (GetSafeHandle() != nullptr) {
        return 0;
    }
    if (colour == 0xFFFFFFFFul) {
        colour = backColour_;
    }
    HBITMAP b = LoadImageFile(path, colour);
    return b != nullptr && Attach(b) ? 1 : 0;
}

int CVexoBitmap::LoadImageA(unsigned id, const char* type, HINSTANCE module, unsigned long colour) {
    if (GetSafeHandle() != nullptr) {
        return 0;
    }
    if (colour == 0xFFFFFFFFul) {
        colour = backColour_;
    }
    HBITMAP b = LoadImageResource(id, type, module, colour);
    return b != nullptr && Attach(b) ? 1 : 0;
}

CVexoBitmap::HBITMAP CVexoBitmap::LoadImageFile(const char* path, unsigned long colour) {
    // Out of memory (reading the file): null, as for a refused file.
    return vexo::core::OnBadAlloc(HBITMAP{}, [&]() -> HBITMAP {
        // The type comes from the name alone and is checked first, so a path with no known
        // extension is refused without opening the file.
        const int kind = GetFileType(path);
        if (kind == 4) {
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, &bytes)) {
            return nullptr;
        }
        if (kind == 0) {
            // A bitmap file loads as it stands, at its own size.
            vexo::DecodedImage img;
            return vexo::DecodeBmp(bytes.data(), bytes.size(), &img) ? BitmapFromImage(img)
                                                                     : nullptr;
        }
        // Kinds 1 to 3 share this path; FromBytes gets only the bytes, not the kind.
        IPicture* picture = vexo::CPicture::FromBytes(bytes.data(), bytes.size());
        if (picture == nullptr) {
            return nullptr;
        }
        HBITMAP b = ExtractBitmap(picture, colour);
        // The pixels are already rendered into b, so the picture can go, whether or not
        // ExtractBitmap succeeded.
        picture->Release();
        return b;
    });
}

CVexoBitmap::HBITMAP CVexoBitmap::LoadImageResource(unsigned id, const char* type, HINSTANCE module,
                                                    unsigned long colour) {
    // Integer resource names are 16 bits wide, so higher bits of id are dropped: 0x10005 asks for
    // resource 5.
    const char* name = P::MakeIntResource(id & 0xFFFFu);
    int size = 0;
    // The first call passes no buffer and only learns the size; the second one below copies the
    // data into a buffer of that size.
    if (!GetResource(name, type, module, nullptr, size) || size <= 0) {
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(size)]);
    if (!buffer || !GetResource(name, type, module, buffer.get(), size)) {
        return nullptr;
    }
    IPicture* picture = LoadFromBuffer(buffer.get(), size);
    if (picture == nullptr) {
        return nullptr;
    }
    HBITMAP b = ExtractBitmap(picture, colour);
    picture->Release();
    return b;
}

CVexoBitmap::IPicture* CVexoBitmap::LoadFromBuffer(unsigned char* data, int length) {
    if (data == nullptr || length <= 0) {
        return nullptr;
    }
    return vexo::CPicture::FromBytes(data, static_cast<size_t>(length));
}

// Works in two modes. With a null buffer it writes the resource's length to size. With a buffer,
// size is the capacity on entry and is left unchanged; a buffer that is too small gives 0 before
// anything is copied.
int CVexoBitmap::GetResource(const char* name, const char* type, HINSTANCE module, void* buffer,
                             int& size) {
    size_t have = 0;
    // The length is handed out as an int, so anything longer than INT32_MAX is refused before the
    // narrowing cast.
    if (!P::FindResourceSize(module, name, type, &have) || have > size_t(INT32_MAX)) {
        return 0;
    }
    if (buffer == nullptr) {
        size = static_cast<int>(have);
        return 1;
    }
    // The sign is tested first, because a negative size cast to size_t would pass as a huge
    // capacity.
    if (size < 0 || static_cast<size_t>(size) < have) {
        return 0;
    }
    size_t copied = 0;
    return P::CopyResource(module, name, type, buffer, static_cast<size_t>(size), &copied) ? 1 : 0;
}

// Renders the picture into a new bitmap that the caller owns. The picture is only borrowed, so the
// caller still has to release it.
CVexoBitmap::HBITMAP CVexoBitmap::ExtractBitmap(IPicture* picture, unsigned long colour) {
    if (picture == nullptr) {
        return nullptr;
    }
    // The picture's physical size at the screen's resolution.
    const P::ScreenDesc screen = P::GetScreenDesc();
    // HIMETRIC units are hundredths of a millimetre, 2540 to the inch. A width of 1270 at 96 dpi
    // gives 1270 * 96 / 2540 = 48 pixels.
    const int w = P::MulDiv(picture->HimetricWidth(), screen.dpiX, 2540);
    const int h = P::MulDiv(picture->HimetricHeight(), screen.dpiY, 2540);
    // A very small picture can round down to 0 pixels and is refused like a negative size.
    if (w <= 0 || h <= 0) {
        return nullptr;
    }
    HBITMAP b = P::Bitmap::CreateColor(w, h);
    if (b == nullptr || b->Bits32() == nullptr) {
        P::Bitmap::Delete(b);
        return nullptr;
    }
    // The fill has to precede Render, so that it shows wherever the picture leaves pixels
    // untouched. 0xFFFFFFFF means no fill.
    if (colour != 0xFFFFFFFFul) {
        P::pix::FillRow(b->Bits32(), b->PixelCount(), P::ColorToPixel(P::Color(colour)));
    }
    picture->Render(b->Bits32(), w, h);
    return b;
}

// Returns 0 for .BMP, 1 for .ICO, 2 for .JPG or .JPEG, 3 for .GIF and 4 for none of them or a null
// path. The match may lie anywhere in the path and the tests run in that order, so "a.gif.bmp"
// gives 0.
int CVexoBitmap::GetFileType(const char* path) {
    if (path == nullptr) {
        return 4;
    }
    // The first place ext (upper case) appears in the path, in any case, is past its
    // first character. Compared in place: no copy that could fail.
    auto after = [path](const char* ext) {
        const size_t n = std::strlen(ext);
        for (size_t at = 0; path[at] != 0; ++at) {
            size_t i = 0;
            // The test for the terminating zero stops the comparison at the end of the path, so a
            // partial match such as ".bm" never reads beyond it.
            while (i < n && path[at + i] != 0 &&
                   std::toupper(static_cast<unsigned char>(path[at + i])) == ext[i]) {
                ++i;
            }
            if (i == n) {
                return at > 0;
            }
        }
        return false;
    };
    if (after(".BMP")) {
        return 0;
    }
    if (after(".ICO")) {
        return 1;
    }
    if (after(".JPG") || after(".JPEG")) {
        return 2;
    }
    if (after(".GIF")) {
        return 3;
    }
    return 4;
}

// Describes the given bitmap, or the object's own when handle is null. Returns the height, so 0
// doubles as the failure value, and info is left unwritten when there is no bitmap or PictureBytes
// refuses its size.
int CVexoBitmap::PrepareBitmapInfo32(BitmapInfo32& info, HBITMAP handle) {
    HBITMAP b = handle != nullptr ? handle : GetSafeHandle();
    size_t bytes = 0;
    if (b == nullptr || !vexo::core::PictureBytes(b->Width(), b->Height(), 4, &bytes)) {
        return 0;
    }
    info.headerSize = 40;
    info.width = b->Width();
    // A negative height marks the rows as running from top to bottom.
    info.height = -b->Height();
    info.planes = 1;
    info.bitCount = 32;
    info.compression = 0;
    info.sizeImage = static_cast<uint32_t>(bytes);
    info.clrUsed = 0;
    info.clrImportant = 0;
    return b->Height();
}

// Returns a separate copy of the pixels, so writing to it does not alter the bitmap. The buffer
// comes from VEXO_MALLOC and passes to the caller, who must release it with VEXO_FREE.
RGBX* CVexoBitmap::GetDIBits32() {
    BitmapInfo32 info;
    if (PrepareBitmapInfo32(info) == 0 || info.sizeImage == 0) {
        return nullptr;
    }
    void* buffer = VEXO_MALLOC(static_cast<int>(info.sizeImage));
    if (buffer == nullptr) {
        return nullptr;
    }
    // ReadBits32 counts pixels, not bytes, hence the division by 4: 20000 bytes are 5000 pixels.
    if (!GetSafeHandle()->ReadBits32(static_cast<uint32_t*>(buffer), info.sizeImage / 4)) {
        VEXO_FREE(buffer);
        return nullptr;
    }
    return static_cast<RGBX*>(buffer);
}

// The copy is complete before Replace deletes the old bitmap. A failure therefore leaves the
// object unchanged, and source may even be the object's own handle.
int CVexoBitmap::CopyImage(HBITMAP source) {
    BitmapInfo32 info;
    // The info is filled only to validate the source; its fields are not used for the copy.
    if (source == nullptr || PrepareBitmapInfo32(info, source) == 0 || info.width == 0) {
        return 0;
    }
    HBITMAP copy = P::Bitmap::CreateColor(source->Width(), source->Height());
    if (copy == nullptr || !source->ReadBits32(copy->Bits32(), copy->PixelCount())) {
        P::Bitmap::Delete(copy);
        return 0;
    }
    Replace(copy);
    return 1;
}

int CVexoBitmap::CopyImage(CBitmap* source) {
    return source == nullptr ? 0 : CopyImage(source->GetSafeHandle());
}

int CVexoBitmap::Fill(RGBX* pixels, CSize size, unsigned long colour) {
    return vexo::FillPixels(pixels, size.cx, size.cy, colour);
}

// Produces the mask and also changes this bitmap, turning key pixels black. The caller owns the
// mask. Passing 0xFFFFFFFF as transparent takes the key colour from the pixel at (x, y).
CVexoBitmap::HBITMAP CVexoBitmap::CreateBitmapMask(unsigned long transparent, int x, int y,
                                                   int width, int height) {
    if (GetSafeHandle() == nullptr) {
        return nullptr;
    }
    HBITMAP mask = P::Bitmap::CreateMask(std::max(width, 0), std::max(height, 0));
    if (mask == nullptr) {
        return nullptr;
    }
    P::CDrawContext image, maskDc;
    image.SelectBitmap(GetSafeHandle());
    maskDc.SelectBitmap(mask);
    const P::Color key = transparent == 0xFFFFFFFFul ? image.GetPixel(x, y) : P::Color(transparent);
    // This has to be set before both blits: the first compares against the background colour, and
    // the second expands mask ones into it. For a key of 0xFF00FF, a key pixel becomes 0xFF00FF ^
    // 0xFF00FF = 0.
    image.SetBkColor(key);
    // Colour to mask: 1 where the image has the key colour.
    maskDc.BitBlt(0, 0, width, height, &image, x, y, P::kSrcCopy);
    // Mask to colour through XOR: 1 turns into the key colour, which blackens key pixels;
    // 0 turns into black, which changes nothing.
    image.BitBlt(0, 0, width, height, &maskDc, 0, 0, P::kSrcInvert);
    return mask;
}

bool CVexoBitmap::CheckInvariants() const {
    const HBITMAP b = GetSafeHandle();
    if (b != nullptr && !b->CheckInvariants()) {
        return false;
    }
    // The comparison with this comes first, as a self-reference would make the check recurse
    // without end.
    if (saved_ != nullptr && (saved_ == this || !saved_->CheckInvariants())) {
        return false;
    }
    return background_ == nullptr || background_ != saved_;
}

// Takes ownership of b. Null is ignored and keeps the current bitmap; otherwise the old one is
// deleted before the new one is attached.
void CVexoBitmap::Replace(HBITMAP b) {
    if (b == nullptr) {
        return;
    }
    DeleteObject();
    Attach(b);
}

C32BitImageProcessor::~C32BitImageProcessor() = default;

// By default the result has the size of the source, which makes the default ProcessPixels a plain
// copy.
C32BitImageProcessor::CSize C32BitImageProcessor::CalcDestSize(CSize source) {
    return source;
}

// Copies as many pixels as both buffers hold, as one run without regard to rows. The buffers must
// not overlap, since memcpy is used.
int C32BitImageProcessor::ProcessPixels(RGBX* source, CSize sourceSize, RGBX* dest,
                                        CSize destSize) {
    if (source == nullptr || dest == nullptr) {
        return 0;
    }
    auto count = [](CSize s) {
        // The factors are widened before multiplying, so a large picture does not overflow int; an
        // empty or negative side counts as no pixels.
        return s.cx > 0 && s.cy > 0 ? size_t(s.cx) * size_t(s.cy) : size_t{0};
    };
    const size_t n = std::min(count(sourceSize), count(destSize));
    std::memcpy(static_cast<void*>(dest), source, n * sizeof(RGBX));
    return 1;
}

// Blends the pixel under (x, y) with its right and lower neighbours; the diagonal one takes no
// part. A null buffer, an empty size or a NaN coordinate yields a default RGBX.
RGBX C32BitImageProcessor::CalcWeightedColor(RGBX* pixels, CSize size, float x, float y) {
    // The caller is expected to have switched weighting on; the colour is computed anyway.
    assert(weighting_ != 0);
    const int cx = size.cx, cy = size.cy;
    if (pixels == nullptr || cx <= 0 || cy <= 0 || x != x || y != y) {
        return RGBX();
    }
    // Positions beyond the picture are clamped to its last row and column.
    const float fxMax = static_cast<float>(cx - 1), fyMax = static_cast<float>(cy - 1);
    // Clamping happens while the value is still a float, because converting a huge or infinite
    // float to int is undefined.
    const int ix = static_cast<int>(std::max(std::min(x, fxMax), -1.0f));
    const int iy = static_cast<int>(std::max(std::min(y, fyMax), -1.0f));
    auto at = [&](int px, int py) -> RGBX& { return pixels[size_t(py) * size_t(cx) + px]; };
    // Left of or above the picture there is no blending, just the nearest pixel: (-0.5, 2.7) takes
    // column 0, row 2.
    if (x < 0 || y < 0) {
        return at(std::max(ix, 0), std::max(iy, 0));
    }
    // Beyond the last column or row (outside the caller's contract) the weight is that
    // of the clamped position, so no weight grows without bound.
    const float fx = (x < static_cast<float>(cx) ? x : fxMax) - static_cast<float>(ix);
    const float fy = (y < static_cast<float>(cy) ? y : fyMax) - static_cast<float>(iy);
    // In the last column or row the neighbour is the pixel itself, so that axis adds no foreign
    // colour: with cx = 4 and x = 3.5, both ix and ix1 are 3.
    const int ix1 = std::min(ix + 1, cx - 1), iy1 = std::min(iy + 1, cy - 1);
    const RGBX &p00 = at(ix, iy), &p10 = at(ix1, iy), &p01 = at(ix, iy1);
    auto mix = [&](uint8_t a, uint8_t b, uint8_t c) {
        const float v = a * (1 - fx) + b * fx + a * (1 - fy) + c * fy;
        // The two axes each contribute weights that sum to 1, so the total is halved and stays
        // within a byte. With a = 100, b = 200, c = 50, fx = 0.5 and fy = 0.25, v is 150 + 87.5 =
        // 237.5 and the result is 118.
        return static_cast<uint8_t>(static_cast<int>(v / 2.0));
    };
    RGBX out;
    out.b = mix(p00.b, p10.b, p01.b);
    out.g = mix(p00.g, p10.g, p01.g);
    out.r = mix(p00.r, p10.r, p01.r);
    return out;
}
