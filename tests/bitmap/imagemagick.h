// Producing picture files with ImageMagick and reading its own decoding of them, so the
// decoders are checked against an independent implementation on real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace im {

inline const char* Convert() {
    static const char* path = [] {
        for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"}) {
            if (std::FILE* f = std::fopen(p, "rb")) {
                std::fclose(f);
                return p;
            }
        }
        return static_cast<const char*>(nullptr);
    }();
    return path;
}

inline std::string Temp(const std::string& name) {
    // Test cases run as parallel processes: keep their files apart.
    return ::testing::TempDir() + "vexo_bitmap_" + std::to_string(getpid()) + "_" + name;
}

// Runs convert with args (written by the tests themselves, never from outside input).
inline bool Run(const std::string& args) {
    const std::string cmd = std::string(Convert()) + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ImageMagick's decoding of `file` (with a frame suffix like "[0]" if wanted) flattened
// over the colour `background` (e.g. "#0000FF"), as 0x00RRGGBB words.
inline std::vector<uint32_t> Pixels(const std::string& file, const std::string& background, int* w,
                                    int* h) {
    const std::string raw = Temp("out.bgra");
    const std::string flat =
        background.empty() ? std::string() : " -background '" + background + "' -flatten";
    if (!Run("'" + file + "'" + flat + " -depth 8 bgra:'" + raw + "'")) {
        return {};
    }
    std::vector<uint8_t> bytes = ReadFile(raw);
    const std::string dims = Temp("dims.txt");
    if (!Run("'" + file + "'" + flat + " -format '%w %h' info:'" + dims + "'")) {
        return {};
    }
    std::ifstream in(dims);
    in >> *w >> *h;
    std::vector<uint32_t> px(bytes.size() / 4);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] =
            bytes[4 * i] | (uint32_t(bytes[4 * i + 1]) << 8) | (uint32_t(bytes[4 * i + 2]) << 16);
    }
    return px;
}

}  // namespace im

#define REQUIRE_IMAGEMAGICK()                                   \
    do {                                                        \
        if (im::Convert() == nullptr) {                         \
            GTEST_SKIP() << "ImageMagick's convert is missing"; \
        }                                                       \
    } while (0)

namespace im {

// Tests that make their picture files with ImageMagick; skipped where it is missing.
class FileTest : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_IMAGEMAGICK(); }
    // Runs convert with args and a temporary output path named after `name` (args end
    // with the output format, e.g. "BMP3:"); returns that path.
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = im::Temp(name);
        EXPECT_TRUE(im::Run(args + "'" + path + "'")) << args;
        return path;
    }
};

}  // namespace im
