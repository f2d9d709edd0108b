// Fonts: a logical description matched to an installed face and rasterised by the
// platform's font engine.
#pragma once

#include <cstdint>
#include <memory>

#include "vexo/core/export.h"

namespace vexo::platform {

// A logical font description.
struct LogFont {
    // Negative: character height (em size) in pixels; positive: cell height (ascent plus
    // descent); 0: the default size.
    int height = 0;
    int width = 0;     // average character width; 0 keeps the face's proportions
    int weight = 400;  // 100 to 900; 700 is bold, 0 means 400
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    char faceName[32] = {};  // face (family) name, zero-terminated; empty: sans-serif
};

// Metrics of a font in pixels.
struct TextMetrics {
    int height = 0;  // ascent + descent: the line height
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;  // height minus the em size
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = 400;
    bool italic = false;
    bool underlined = false;
};

struct FontFace;  // the matched and sized face with its glyph cache (shared, immutable
                  // description; internally locked)

// A font object: a cheap, copyable handle to a shared face. An empty Font (default
// constructed) stands for the context's stock font where a context takes one.
// Threads: a Font may be copied and used on any thread.
class VEXO_API Font {
  public:
    Font() = default;
    // A font for the description (never fails: an unknown face falls back to the
    // installed sans-serif face; with no usable face at all, text measures 0 wide and
    // draws nothing).
    static Font Create(const LogFont& desc);
    // The stock font of a new drawing context: sans-serif, character height 13.
    static Font Stock();

    bool IsNull() const { return !face_; }
    // The description this font was created from (the stock one for an empty Font).
    LogFont GetLogFont() const;
    // The metrics of the matched face at this size.
    TextMetrics GetMetrics() const;
    // The family name fontconfig matched for this font ("DejaVu Sans", ...), or "".
    const char* MatchedFamily() const;
    // Releases this handle (the face lives on while other handles or contexts hold it).
    void Reset() { face_.reset(); }

    friend bool operator==(const Font& a, const Font& b) { return a.face_ == b.face_; }

    const std::shared_ptr<FontFace>& Face() const { return face_; }

  private:
    std::shared_ptr<FontFace> face_;
};

// Pins every font created from now on to the first face of one font file: whatever family
// a description names, that face is used, at the size asked for, emboldened or slanted
// where the description asks for bold or italic and the face is not. Text then draws the
// same on every machine that has the same file (tests, reproducible pictures). Null or ""
// returns to fontconfig matching. False, and nothing changes, when the file cannot be
// opened as a face. Fonts created earlier keep their faces. Thread-safe.
VEXO_API bool PinFontFile(const char* path);

}  // namespace vexo::platform
