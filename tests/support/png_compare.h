// Comparing pictures with golden PNG files in tests: decode, a per-pixel difference with
// a tolerance, and on failure the actual picture and a difference picture written next
// to the test's temporary files. Link the test with PNG::PNG.
//
// Set VEXO_UPDATE_GOLDEN=1 to (re)write the golden files from the actual pictures; look
// at every file it writes before committing it.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexo/platform/bitmap.h"

namespace vexo::testing {

// A picture as 0x00RRGGBB words (the framebuffer's layout), top-down rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The pixels of a colour bitmap (spare byte cleared); empty for null or a mask.
inline Image ImageOf(const vexo::platform::Bitmap* b) {
    Image img;
    if (!b || b->IsMask()) {
        return img;
    }
    img.width = b->Width();
    img.height = b->Height();
    img.pixels.resize(b->PixelCount());
    b->ReadBits32(img.pixels.data(), img.pixels.size());
    for (auto& p : img.pixels)
        p &= 0x00FFFFFFu;
    return img;
}

// Decodes any PNG file into *out (alpha dropped); false when the file is missing or bad.
inline bool ReadPngFile(const std::string& path, Image* out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    png.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
    Image img;
    img.width = int(png.width);
    img.height = int(png.height);
    img.pixels.assign(size_t(img.width) * size_t(img.height), 0);
    if (!png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    for (auto& p : img.pixels)
        p &= 0x00FFFFFFu;
    *out = std::move(img);
    return true;
}

// Writes img as an 8-bit RGB PNG file; false on failure.
inline bool WritePngFile(const std::string& path, const Image& img) {
    if (img.width < 1 || img.height < 1) {
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> opaque(img.pixels);
    for (auto& p : opaque)
        p |= 0xFF000000u;
    // Written with alpha so the reader's format matches; every pixel is opaque.
    return png_image_write_to_file(&png, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
}

// How two pictures differ.
struct PixelDiff {
    bool sameSize = true;
    int64_t differing = 0;  // pixels with a channel further apart than the tolerance
    int maxDelta = 0;       // largest channel difference seen
    int firstX = -1;        // first differing pixel, row by row
    int firstY = -1;
};

inline int ChannelDelta(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return d;
}

// Compares pixel by pixel; a pixel differs when one of its channels is more than
// tolerance (0 to 255) away from the other picture's.
inline PixelDiff DiffImages(const Image& actual, const Image& expected, int tolerance) {
    PixelDiff d;
    if (actual.width != expected.width || actual.height != expected.height) {
        d.sameSize = false;
        return d;
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            int delta = ChannelDelta(actual.At(x, y), expected.At(x, y));
            d.maxDelta = std::max(d.maxDelta, delta);
            if (delta > tolerance) {
                if (d.differing++ == 0) {
                    d.firstX = x;
                    d.firstY = y;
                }
            }
        }
    }
    return d;
}

// The difference picture: differing pixels in pure red, the rest the expected picture
// faded to a third, so the faults stand out where they are.
inline Image DiffPicture(const Image& actual, const Image& expected, int tolerance) {
    Image out = expected;
    for (int y = 0; y < out.height && y < actual.height; ++y) {
        for (int x = 0; x < out.width && x < actual.width; ++x) {
            uint32_t e = expected.At(x, y);
            uint32_t& o = out.pixels[size_t(y) * size_t(out.width) + size_t(x)];
            if (ChannelDelta(actual.At(x, y), e) > tolerance) {
                o = 0x00FF0000u;
            } else {
                uint32_t grey = (((e >> 16) & 0xFF) + ((e >> 8) & 0xFF) + (e & 0xFF)) / 9 + 170;
                o = (grey << 16) | (grey << 8) | grey;
            }
        }
    }
    return out;
}

// Where a failing comparison leaves its pictures: the test's temporary directory.
inline std::string FailurePath(const std::string& goldenPath, const char* suffix) {
    std::string base = goldenPath.substr(goldenPath.find_last_of('/') + 1);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) {
        base.resize(base.size() - 4);
    }
    return ::testing::TempDir() + base + "." + std::to_string(::getpid()) + suffix;
}

// Checks actual against the golden PNG file within tolerance. On failure writes
// <name>.<pid>.actual.png and <name>.<pid>.diff.png into the temporary directory and
// names them in the message.
inline ::testing::AssertionResult MatchesGolden(const Image& actual, const std::string& goldenPath,
                                                int tolerance = 0) {
    const char* update = std::getenv("VEXO_UPDATE_GOLDEN");
    if (update && *update == '1') {
        if (!WritePngFile(goldenPath, actual)) {
            return ::testing::AssertionFailure() << "cannot write golden " << goldenPath;
        }
        return ::testing::AssertionSuccess() << "golden rewritten: " << goldenPath;
    }
    Image expected;
    if (!ReadPngFile(goldenPath, &expected)) {
        std::string a = FailurePath(goldenPath, ".actual.png");
        WritePngFile(a, actual);
        return ::testing::AssertionFailure()
               << "cannot read golden " << goldenPath << "; actual picture written to " << a;
    }
    PixelDiff d = DiffImages(actual, expected, tolerance);
    if (d.sameSize && d.differing == 0) {
        return ::testing::AssertionSuccess();
    }
    std::string a = FailurePath(goldenPath, ".actual.png");
    WritePngFile(a, actual);
    auto fail = ::testing::AssertionFailure();
    if (!d.sameSize) {
        fail << "size " << actual.width << "x" << actual.height << " differs from golden "
             << expected.width << "x" << expected.height;
    } else {
        std::string diff = FailurePath(goldenPath, ".diff.png");
        WritePngFile(diff, DiffPicture(actual, expected, tolerance));
        fail << d.differing << " pixels differ by more than " << tolerance << " (largest "
             << d.maxDelta << ", first at " << d.firstX << "," << d.firstY << "); diff " << diff;
    }
    return fail << "; actual " << a << "; golden " << goldenPath;
}

}  // namespace vexo::testing
