// The game view's own controls in the shared theme: a label (markup on a block, framed as
// a pane or plain), a button with its hover, pressed, focused and disabled looks, and a
// player's card.
//
// UI thread only.
#pragma once

#include <functional>
#include <string>

#include "vexo/widgets/theme.h"
#include "vexo/widgets/widget.h"

namespace vexo::board {

// A block of bkColor with markup text.
class Label : public CWidget {
  public:
    // Repaints when the text changes.
    void SetText(const std::string& text);
    // Repaints when the colour changes.
    void SetColour(int colour);
    const std::string& Text() const { return text_; }
    int CustDraw(CFrameSurface* s) override;
    bool framed = false;   // a rounded pane with the theme's border
    bool ruled = false;    // a line of the border's colour along the bottom
    bool centred = false;  // plain text centred (markup starts at the left)
    bool top = false;      // text from the top (several lines), not centred up and down
    bool wrap = false;     // words that do not fit go on to the next line
    uint32_t textColour = vexo::widgets::DefaultTheme().text;  // 0xRRGGBB

  protected:
    // The text as drawn in r (inside the frame).
    void DrawText(CFrameSurface* s, const WRect& r, uint32_t colour);

  private:
    std::string text_;
};

// A labelled control that runs its action when the mouse button, pressed on it, is
// released on it, while enabled (pressed and dragged off, it does nothing).
class Button : public Label {
  public:
    Button();
    int HandleEvent(int code, intptr_t data, int extra) override;
    bool HandleMouseEvent(int code, WPoint* pt, int extra) override;
    int CustDraw(CFrameSurface* s) override;
    void SetEnabled(bool on);
    bool IsEnabled() const { return enabled_; }
    // The mouse is over the button (the screen tracks it); repaints on a change.
    void SetHover(bool on);
    bool IsHover() const { return hover_; }
    // The keyboard's focus (Tab) is on the button; repaints on a change.
    void SetFocused(bool on);
    bool IsFocused() const { return focused_; }
    // The button stands for the chosen one of a list (a lit row); repaints on a change.
    void SetSelected(bool on);
    bool IsSelected() const { return selected_; }
    vexo::widgets::ControlState State() const;
    std::function<void()> onClick;
    std::string caption;
    // The button's width is split into this many parts; Part() is the one (0 first, from
    // the left) the last press went down on.
    int parts = 1;
    int Part() const { return part_; }

  private:
    void Repaint();

    bool enabled_ = true;
    bool hover_ = false;
    bool focused_ = false;
    bool selected_ = false;
    int part_ = 0;
    bool pressed_ = false;   // the button went down on us and has not come up yet
    bool released_ = false;  // this event is the release of such a press
};

// A player's card: a rounded block (dark for black, light for white) with the player's
// lines; the side to move's card wears the accent ring.
class Card : public Label {
  public:
    int CustDraw(CFrameSurface* s) override;
    // Repaints on a change.
    void SetToMove(bool on);
    bool ToMove() const { return toMove_; }
    bool dark = false;

  private:
    bool toMove_ = false;
};

}  // namespace vexo::board
