// CVexoBitmap: the library's one bitmap class. It owns one platform bitmap and adds picture
// loading (BMP, ICO, JPEG, GIF from files, module resources and memory), a 32-bit pixel
// view, independent copies, save and restore, a transparency mask, a borrowed background
// that the transforms draw onto, and the transforms themselves.
// Threads: no lock. One thread uses a bitmap at a time (an animation's bitmaps are worked
// on the timer thread while the display serialises its own use).
#pragma once

#include <cstdint>

#include "vexo/bitmap/picture.h"
#include "vexo/bitmap/rgbx.h"
#include "vexo/bitmap/transform_loops.h"
#include "vexo/core/export.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/resource.h"
#include "vexo/platform/types.h"

// The description of a 32-bit, top-down, uncompressed read or write of a bitmap's rows.
struct VEXO_API BitmapInfo32 {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows from the top down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;  // bytes of all rows
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

class VEXO_API CVexoBitmap : public vexo::platform::CPlatformBitmap {
  public:
    using HBITMAP = vexo::platform::BitmapHandle;
    using HINSTANCE = vexo::platform::ModuleHandle;
    using CSize = vexo::platform::Size;
    using CBitmap = vexo::platform::CPlatformBitmap;
    using IPicture = vexo::CPicture;

    // No handle attached; backColour is the default background colour for loading.
    explicit CVexoBitmap(unsigned long backColour = 0xFFFFFF);
    // Destroys the saved copy; the base deletes the handle.
    ~CVexoBitmap() override;

    // Background and geometry. The background is borrowed: the caller keeps it alive
    // while it is set. A null background clears it.
    void SetBackGround(CVexoBitmap* background, int x, int y);
    // The background, with its offset written to x and y; null (x, y untouched) if none.
    CVexoBitmap* GetBackGround(int& x, int& y);
    void SetOrig(float x, float y, float z);
    void SetScreenPos(int x, int y);
    void SetViewerPosition(float, float, float) {}

    // Save keeps an independent copy of the picture (overwriting an earlier one);
    // Restore brings it back (and can again); without a saved copy it does nothing.
    void Save();
    void Restore();

    // Loading; only while no handle is held (else 0, nothing changes). A colour of
    // 0xFFFFFFFF selects the default background colour. 1 when a bitmap was attached.
    int LoadImageA(const char* path, unsigned long colour);
    int LoadImageA(unsigned id, const char* type, HINSTANCE module, unsigned long colour);
    // A new bitmap owned by the caller, or null. Kind by the path's extension (GetFileType):
    // a .BMP loads at its own size, ignoring colour; icons, JPEGs and GIFs are rendered over
    // colour (0xFFFFFFFF: over the new bitmap's black).
    static HBITMAP LoadImageFile(const char* path, unsigned long colour);
    // The same from the resource (id's low 16 bits, type) of module, any kind by content.
    static HBITMAP LoadImageResource(unsigned id, const char* type, HINSTANCE module,
                                     unsigned long colour);
    // Decodes a picture from memory: holding one reference for the caller, or null.
    static IPicture* LoadFromBuffer(unsigned char* data, int length);
    // Resource access. buffer null: size := the resource's size. Else copies it when size
    // is at least the resource's size. 1 on success, 0 when missing or too small.
    static int GetResource(const char* name, const char* type, HINSTANCE module, void* buffer,
                           int& size);

    // Replaces this bitmap's handle by a new screen-compatible bitmap with the source's
    // pixels (independent of it). 0 on failure, and then this bitmap keeps its handle.
    int CopyImage(HBITMAP source);
    int CopyImage(CBitmap* source);

    // A one-bit mask of width x height, 1 where this bitmap's block at (x, y) has the
    // transparent colour (0xFFFFFFFF: the colour of pixel (x, y)); the key-coloured pixels
    // of this bitmap's block at (0, 0) are then blackened. The mask belongs to the caller
    // (vexo::platform::Bitmap::Delete); null without a picture.
    HBITMAP CreateBitmapMask(unsigned long transparent, int x, int y, int width, int height);

    // True when the held handle (if any) and the saved copy (if any) are sound, the saved
    // copy is not this bitmap and the background is not this bitmap's saved copy.
    bool CheckInvariants() const;

    // Picture operations kept for callers; they change nothing and return 1.
    int ShearImage(int, int, int) { return 1; }
    int GrayImage() { return 1; }
    int BlurImage(int) { return 1; }
    int SharpenImage(int) { return 1; }
    int ResizeImage(float) { return 1; }
    int FlipImage(int, int) { return 1; }
    int NegateImage() { return 1; }
    int ReplaceColor(unsigned long, unsigned long) { return 1; }
    int RotateImage(int, int) { return 1; }

    // Transforms. Each returns 0 when this bitmap holds no picture.
    // This picture scaled by (sx, sy) onto a copy of the background at the background
    // offset, sampled as GetDefaultSampleQuality() says; the copy becomes this picture.
    // Without a background the scaled picture alone (over black) becomes this picture.
    int Stretch(float sx, float sy);
    // The same sampled as quality says (vexo::StretchPixels).
    int Stretch(float sx, float sy, vexo::SampleQuality quality);
    int ZoomIn(float f);
    int ZoomOut(float f);
    // This picture blended over the background under it with weight alpha / 255; 0 also
    // without a background.
    int AlphaBlend(float alpha);
    // This bitmap becomes base's picture with an upside-down, fading copy of this picture
    // blended in from the top; base is unchanged. 0 also when base has no picture.
    int DaoYin(CVexoBitmap* base, bool);
    // Rows between a and b pushed left by up to 5 pixels, onto a copy of the background
    // (or a blank picture of this size).
    void TractrixX(float a, float b);
    // Bounding box of this picture turned by angle degrees about the vertical axis through
    // the origin, seen from eye distance d, relative to the picture's top-left corner.
    int GetRotateYDestSize(float& left, float& top, float& right, float& bottom, float angle,
                           float d);
    // Draws this picture so turned onto the background (whose picture it replaces), with
    // the reflection when switched on; alpha 255 copies, other values blend. 0 also
    // without a background. When no drawing context has the background's bitmap selected,
    // it is drawn on in place and keeps its handle; otherwise a new bitmap with the result
    // replaces it (a context that holds the old one keeps seeing the old pixels). Sampled
    // as GetDefaultSampleQuality() says.
    int Rotate_y(float angle, float d, int alpha);
    // The same sampled as quality says (vexo::RotateYPixels).
    int Rotate_y(float angle, float d, int alpha, vexo::SampleQuality quality);
    // Rotate_y followed by the timing trace.
    int Rotate_y_fixed(float angle, float d, int alpha);

  protected:
    static HBITMAP ExtractBitmap(IPicture* picture, unsigned long colour);
    // 0 .BMP, 1 .ICO, 2 .JPG/.JPEG, 3 .GIF, 4 anything else (also a match at position 0).
    static int GetFileType(const char* path);
    // Fills info for a 32-bit top-down read of handle (null: this bitmap's); returns the
    // height in rows, 0 on failure.
    int PrepareBitmapInfo32(BitmapInfo32& info, HBITMAP handle = nullptr);
    // A new copy of all pixels (free it with VEXO_FREE), or null.
    RGBX* GetDIBits32();
    // Fills size.cx x size.cy pixels (see vexo::FillPixels); 0 for a null buffer.
    static int Fill(RGBX* pixels, CSize size, unsigned long colour);

  private:
    // Attaches b in place of the held handle (deleted); a null b changes nothing.
    void Replace(HBITMAP b);
    vexo::PixelView View();
    vexo::RotateYParams RotateParams(float angle, float d, int alpha) const;

    CVexoBitmap* saved_ = nullptr;  // owned
    int screenX_ = 0;
    int screenY_ = 0;

  public:
    // Reflection of Rotate_y, set directly by its callers.
    float reflectLength = 0.5f;  // reflection length over each column's drawn height
    bool reflect = false;
    int reflectAlpha = 150;

  private:
    CVexoBitmap* background_ = nullptr;  // borrowed
    int bgX_ = 0;
    int bgY_ = 0;
    unsigned long backColour_;
    float origX_ = 0, origY_ = 0, origZ_ = 0;
};

// A per-pixel processor over RGBX buffers, for host programs to derive from.
class VEXO_API C32BitImageProcessor {
  public:
    using CSize = vexo::platform::Size;

    explicit C32BitImageProcessor(int weighting = 0) : weighting_(weighting) {}
    C32BitImageProcessor(const C32BitImageProcessor&) = default;
    C32BitImageProcessor& operator=(const C32BitImageProcessor&) = default;
    virtual ~C32BitImageProcessor();

    // The size a pass produces from a source of the given size; the base keeps it.
    virtual CSize CalcDestSize(CSize source);
    // The base copies the pixels (as many as both buffers hold, at most destSize's) and
    // returns 1; 0 for a null buffer.
    virtual int ProcessPixels(RGBX* source, CSize sourceSize, RGBX* dest, CSize destSize);

    // The mean of a horizontal and a vertical linear interpolation at (x, y); for x < 0 or
    // y < 0 the pixel at the clamped position itself. Expects a non-zero weighting switch.
    RGBX CalcWeightedColor(RGBX* pixels, CSize size, float x, float y);

  protected:
    int weighting_;
};
