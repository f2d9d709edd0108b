// The small concrete widgets: a background that covers its container's visible area, an
// image drawn from a file by a tiling command, a message written over an image, a
// translucent mask laid over another widget, and a one-line text input.
#pragma once

#include <cstddef>
#include <string>

#include "vexo/core/export.h"
#include "vexo/widgets/widget.h"

// Covers its container's visible area whatever rectangle it was given, in bkColor. Needs
// a container.
class VEXO_API CBackGroundWidget : public CWidget {
  public:
    // The container's viewport (the widget's own rect without a container).
    int GetRect(WRect* out) override;
    void GetRectAsScreen(WRect* out) override;
    int CustDraw(CFrameSurface* s) override;
};

// An image from a file (through the display manager's cache) drawn under a tiling
// command.
class VEXO_API CImageWidget : public CWidget {
  public:
    static constexpr size_t kMaxPath = 127;     // characters of imagePath
    static constexpr size_t kMaxCommand = 510;  // characters of a command before the comma

    CImageWidget();

    int Draw(CFrameSurface* s) override;
    // Nothing without a path; loads the image once, then draws it under drawCommand.
    int CustDraw(CFrameSurface* s) override;

    // Stores command followed by a comma, and path. A path of kMaxPath + 1 characters or
    // more, or a command of kMaxCommand + 1 or more, is refused whole: false, and nothing
    // changes. Null stands for the empty text. Once loaded, the image is not reloaded
    // for another path; the command takes effect at the next drawing.
    bool setImage(const char* path, const char* command);
    void setLabel(const wchar_t*) {}

    char imagePath[kMaxPath + 1] = {};
    void* imageHandle = nullptr;  // a CWidgetResource of the display manager's cache
    char drawCommand[kMaxCommand + 2] = {};
};

// Text (markup of DrawHTML, centred and wrapped) over the image widget's picture.
class VEXO_API CMessageWidget : public CImageWidget {
  public:
    int CustDraw(CFrameSurface* s) override;
    void SetMessage(const std::string& text) { message = text; }
    const std::string& GetMessage() const { return message; }
    // Kept for the host; drawing does not use it.
    void SetBKColor(int c) { msgBkColor = c; }

    int msgBkColor = 0;
    std::string message;
};

// A rectangle of bkColor laid over another widget with the mask's own opacity (the hover
// highlight of lists).
class VEXO_API CMaskWidget : public CWidget {
  public:
    // With w: shows the mask over w with opacity alpha and repaints it. Null: hides the
    // mask (no repaint; GetMaskedWidget keeps its value). Needs a container.
    void Mask(CWidget* w, int alpha);
    CWidget* GetMaskedWidget() const { return maskedWidget; }
    int CustDraw(CFrameSurface* s) override;

    CWidget* maskedWidget = nullptr;  // not owned
};

// A one-line text field. A click gives it the focus (taking it from every other widget
// of the tree); while focused it takes typed text (WEVENT_TEXT_INPUT) and the editing
// keys Backspace, Delete, Left, Right, Home and End. The text is drawn as it stands
// (no markup), in the display's font, with a caret while focused; text longer than the
// field scrolls to keep the caret in view.
class VEXO_API CInputTextWidget : public CWidget {
  public:
    static constexpr size_t kMaxText = 1024;  // bytes; typing stops there

    int HandleEvent(int code, intptr_t data, int extra) override;
    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    bool HandleKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
    int GainFocus() override;
    int LostFocus() override;
    int CustDraw(CFrameSurface* s) override;

    // Replaces the text (cut at kMaxText on a character boundary); the caret goes to its
    // end. No repaint.
    void SetText(const std::string& text);
    const std::string& GetText() const { return text_; }
    // Byte offset of the caret in the text, always on a character boundary.
    size_t GetCaret() const { return caret_; }
    void SetTextColor(int colour) { textColor_ = colour; }
    // Drawn as the theme's field (rounded border, focus ring while focused, the theme's
    // surface under the text) instead of a plain block of bkColor.
    bool framed = false;

    // How far the text is shifted left so that the caret stays in view, in pixels (as
    // of the last drawing).
    int GetScrollOffset() const { return scroll_; }

  private:
    void Insert(const char* utf8);
    void Changed();
    // The shift that keeps caretX (from the text's start) inside a box width wide.
    static int ScrollFor(int scroll, int caretX, int textW, int width);

    std::string text_;
    size_t caret_ = 0;
    int textColor_ = 0x000000;
    int scroll_ = 0;
};
