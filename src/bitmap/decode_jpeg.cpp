// JPEG through libjpeg-turbo. A broken or truncated stream is a refusal: libjpeg's own
// recovery (grey fill after a premature end) would hand back a picture the file does not
// hold. The decoder's working memory is capped so that a forged header cannot make it
// allocate without bound.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// libjpeg's headers need size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>

#include "bitmap/decode_guard.h"
#include "vexo/bitmap/picture.h"

namespace vexo {
namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    uint32_t* pixels;  // the output block, freed by the caller after a jump
    uint8_t* cmykRow;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Warnings (level -1) mean corrupt or missing data; only stray bytes after the
    // picture are harmless.
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) {
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
    }
}

void Silent(j_common_ptr) {}

// Adobe writes CMYK inverted (0 = full ink); plain CMYK would read as a negative.
inline uint32_t CmykToPixel(const uint8_t* p, bool inverted) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    }
    const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Only plain data lives in this frame: longjmp leaves it without running destructors.
bool Decode(const uint8_t* data, size_t size, int* outW, int* outH, uint32_t** outPixels) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnError;
    err.mgr.emit_message = OnMessage;
    err.mgr.output_message = Silent;
    err.pixels = nullptr;
    err.cmykRow = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(err.pixels);
        delete[] err.cmykRow;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !PictureSizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // BGRA fills the fourth byte with 0xFF: opaque pixels straight from the decoder.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const size_t w = cinfo.output_width, h = cinfo.output_height;
    size_t bytes = 0;
    if (!core::PictureBytes(int64_t(w), int64_t(h), 4, &bytes)) {
        std::longjmp(err.jump, 1);
    }
    err.pixels = static_cast<uint32_t*>(std::malloc(bytes));
    if (cmyk) {
        err.cmykRow = new (std::nothrow) uint8_t[w * 4];
    }
    if (err.pixels == nullptr || (cmyk && err.cmykRow == nullptr)) {
        std::longjmp(err.jump, 1);
    }
    while (cinfo.output_scanline < h) {
        const size_t y = cinfo.output_scanline;
        uint8_t* row = cmyk ? err.cmykRow : reinterpret_cast<uint8_t*>(err.pixels + y * w);
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            std::longjmp(err.jump, 1);
        }
        uint32_t* out = err.pixels + y * w;
        if (cmyk) {
            for (size_t x = 0; x < w; ++x) {
                out[x] = CmykToPixel(row + 4 * x, cinfo.saw_Adobe_marker);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete[] err.cmykRow;
    *outW = int(w);
    *outH = int(h);
    *outPixels = err.pixels;
    return true;
}

}  // namespace

static bool DecodeJpegUnguarded(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage();
    if (data == nullptr || size < 4 || size > (size_t{1} << 31)) {
        return false;
    }
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    if (!Decode(data, size, &w, &h, &px)) {
        return false;
    }
    out->pixels.reset(px);
    out->width = w;
    out->height = h;
    return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out) {
    return decode::Guarded(out, [&] { return DecodeJpegUnguarded(data, size, out); });
}

}  // namespace vexo
