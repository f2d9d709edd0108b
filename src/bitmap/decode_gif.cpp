// GIF through giflib: the first image of the stream, placed on the logical screen. The
// transparent index of the graphic control block that precedes it, and the screen area the
// image does not cover, are transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/decode_guard.h"
#include "vexo/bitmap/picture.h"

namespace vexo {
namespace {

// Decodes the first image of an in-memory GIF onto a transparent canvas the size of the logical
// screen. DecodeGif runs the work under decode::Guarded; giflib pulls its bytes through ReadInput,
// which advances a shared MemoryInput. The record loop remembers the latest transparent index,
// then hands the first image to ReadImage and stops there. Records must be consumed completely and
// in stream order, because giflib keeps its place in the stream.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadInput(GifFileType* gif, GifByteType* buf, int len) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (len <= 0) {
        return 0;
    }
    // pos never exceeds size, so the subtraction cannot wrap. Near the end fewer bytes are copied
    // than asked for, and giflib sees the short count.
    const size_t n = std::min(static_cast<size_t>(len), in->size - in->pos);
    std::memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

// Reads the remaining sub-blocks until giflib reports the terminator as a null ext, which leaves
// the stream at the next record.
bool SkipExtension(GifFileType* gif, GifByteType* ext) {
    while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
            return false;
        }
    }
    return true;
}

bool ReadImage(GifFileType* gif, int transparent, DecodedImage* img) {
    if (DGifGetImageDesc(gif) != GIF_OK) {
        return false;
    }
    const GifImageDesc& d = gif->Image;
    // The image's own colour map wins over the screen's; with neither, the image is refused.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map == nullptr || d.Width <= 0 || d.Height <= 0 || !PictureSizeAllowed(d.Width, d.Height)) {
        return false;
    }
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = 0xFF000000u;  // an index past the colour map shows black
        if (i < map->ColorCount) {
            const GifColorType& c = map->Colors[i];
            colours[i] |= (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
        }
    }
    // Done after the map is filled, so it overrides that colour, and an index past the map can be
    // transparent too.
    if (transparent >= 0 && transparent < 256) {
        colours[transparent] = 0;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced rows come in four passes.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int p = 0; p < passes; ++p) {
        const int start = d.Interlace ? kStart[p] : 0, step = d.Interlace ? kStep[p] : 1;
        // With 10 interlaced rows the passes visit 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
        // and 9.
        for (int r = start; r < d.Height; r += step) {
            if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
                return false;
            }
            const int64_t y = int64_t{d.Top} + r;
            // Tested only after the line was read: rows off the screen must still be decoded to
            // reach the ones behind them.
            if (y < 0 || y >= img->height) {
                continue;
            }
            uint32_t* row = img->pixels.get() + size_t(y) * size_t(img->width);
            for (int x = 0; x < d.Width; ++x) {
                const int64_t cx = int64_t{d.Left} + x;
                if (cx >= 0 && cx < img->width) {
                    row[cx] = colours[line[size_t(x)]];
                }
            }
        }
    }
    return true;
}

}  // namespace

static bool DecodeGifUnguarded(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage();
    // The 6-byte signature and the 7-byte screen descriptor make 13 bytes.
    if (data == nullptr || size < 13) {
        return false;
    }
    // Declared before gif so that it outlives it, as giflib holds a pointer to it.
    MemoryInput in{data, size, 0};
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&in, ReadInput, &err));
    if (!gif) {
        return false;
    }
    DecodedImage img;
    // A transparent canvas; calloc's zero pages cost nothing where the image does not go.
    if (!img.Allocate(gif->SWidth, gif->SHeight, /*zeroed=*/true)) {
        return false;
    }
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) {
                return false;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                // ext[0] is the block length, bit 0 of ext[1] says whether an index is given, and
                // ext[4] is that index. A later control block replaces an earlier one, even to say
                // there is none.
                transparent = (ext[1] & 1) ? ext[4] : -1;
            }
            if (!SkipExtension(gif.get(), ext)) {
                return false;
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (!ReadImage(gif.get(), transparent, &img)) {
                return false;
            }
            *out = std::move(img);
            return true;
        } else {
            return false;  // the stream ended before any image
        }
    }
}

bool DecodeGif(const uint8_t* data, size_t size, DecodedImage* out) {
    return decode::Guarded(out, [&] { return DecodeGifUnguarded(data, size, out); });
}

}  // namespace vexo
