// The screen buffer: the double buffer between the compositor and the window. The
// compositor writes frames into it and records the rectangles it touched; FlushToScreen
// merges them and copies only them to the window.
// Threads: no lock of its own; everything that writes into it or flushes it runs inside
// the display manager's flush, under the display manager's lock.
#pragma once

#include "vexo/core/common_object.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/display/dirty_table.h"
#include "vexo/display/mem_bitmap.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/font.h"

class VEXO_API CScreenBuffer : public CCommonObject {
  public:
    using CDC = vexo::platform::CDrawContext;
    using CFont = vexo::platform::Font;

    // A width x height buffer picture at (0, 0) compatible with screen (the window
    // context, not owned), and an empty dirty table.
    CScreenBuffer(CDC* screen, int width, int height);
    ~CScreenBuffer() override;

    const CFont* GetFont() const { return font; }
    // f is not owned and must outlive its use here.
    void SetFont(const CFont* f) { font = f; }
    CDC* GetScreenCDC() { return screenDC; }
    // A fresh memory context on the buffer picture (the window context itself when not
    // double-buffered). Give it back with ReleaseBufferDC.
    CDC* CreateBufferDC();
    void ReleaseBufferDC(CDC* dc);
    // Records r as written since the last flush.
    virtual void AddDirtyRect(const WRect* r);
    // Merges the written rectangles and copies each from the buffer to the window, inside
    // one frame of the window; then forgets them. Nothing happens when none was written.
    void FlushToScreen();

    CMemBitmap* GetBufferBitmap() { return bufferBitmap; }
    CDirtyTable* GetDirtyTable() { return dirty; }

    bool doubleBuffered = true;
    int width = 0;
    int height = 0;
    const CFont* font = nullptr;  // not owned
    CDC* screenDC = nullptr;      // not owned
    CMemBitmap* bufferBitmap = nullptr;
    CDirtyTable* dirty = nullptr;
};
