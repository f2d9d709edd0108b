// Test pictures as files: a 24-bit BMP written into the test's temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexo::testing {

// Writes a w x h 24-bit BMP whose pixel (x, y) is colour(x, y) (0xRRGGBB), named after
// name and the process; returns its path.
template <class F>
std::string WriteBmpFile(const char* name, int w, int h, F colour) {
    const std::string path = ::testing::TempDir() + name + std::to_string(::getpid()) + ".bmp";
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> f(54 + size_t(stride) * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* px = &f[54 + size_t(h - 1 - y) * size_t(stride) + size_t(x) * 3];
            px[0] = uint8_t(c);
            px[1] = uint8_t(c >> 8);
            px[2] = uint8_t(c >> 16);
        }
    FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr) << "cannot write " << path;
    if (fp != nullptr) {
        std::fwrite(f.data(), 1, f.size(), fp);
        std::fclose(fp);
    }
    return path;
}

// The same from rows of letters: pixel (x, y) has the colour palette(rows[y][x]).
template <class Palette>
std::string WriteBmpFile(const char* name, const std::vector<std::string>& rows, Palette palette) {
    return WriteBmpFile(name, int(rows[0].size()), int(rows.size()), [&](int x, int y) {
        return uint32_t(palette(rows[size_t(y)][size_t(x)]));
    });
}

}  // namespace vexo::testing
