// A browser view in the board's square: a title, a labelled text field, a page of rows
// to pick from (a click selects a row, a click on the selected row opens it), a note line and a row
// of buttons. The Open view lists a folder's game records with it and the Archive view the server's
// archived games.
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board_screen.h"
#include "vexo/platform/font.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

namespace vexo::board {

// Where a view's parts go in its w x h rectangle (its own coordinates), its lines as high
// as the screen layout's sl and the field's label as wide as fieldLabel in font wants.
struct PickLayout {
    WRect title, fieldLabel, field, rows, note, buttons;
    int rowH = 0, rowCount = 0;
    static PickLayout For(int w, int h, const ScreenLayout& sl, const vexo::platform::Font* font,
                          const std::string& fieldLabel);
};

class PickView : public CContainerWidget {
  public:
    // The view at r (the screen's, laid out by sl with its text in font), with the captions
    // of its buttons, left to right.
    PickView(const WRect& r, const ScreenLayout& sl, const vexo::platform::Font* font,
             const std::string& title, const std::string& fieldLabel,
             const std::vector<std::string>& buttons);
    ~PickView() override;
    PickView(const PickView&) = delete;
    PickView& operator=(const PickView&) = delete;

    // The rows shown (markup), at most RowCount(); selected: the lit one (-1: none).
    void SetRows(const std::vector<std::string>& rows, int selected);
    int RowCount() const { return layout_.rowCount; }
    int Selected() const { return selected_; }
    void SetNote(const std::string& markup);
    const std::string& Note() const { return note_->Text(); }
    CInputTextWidget& Field() { return *field_; }
    Button& ViewButton(size_t i) { return *buttons_[i]; }
    // The rows and the buttons (for the screen's tracking of the mouse over them).
    std::vector<Button*> Controls() const;
    // The screen rectangle of row i and of button i (for scripts that click them).
    WRect RowRect(int i) const;
    WRect ButtonRect(size_t i) const;
    int CustDraw(CFrameSurface* s) override;

    // A row clicked: (row, open), open for a click on the row already selected.
    std::function<void(int, bool)> onRow;
    std::function<void(size_t)> onButton;

  private:
    template <class T>
    T* Make();

    WRect at_;
    PickLayout layout_;
    std::vector<std::unique_ptr<CWidget>> owned_;
    Label* note_ = nullptr;
    CInputTextWidget* field_ = nullptr;
    std::vector<Button*> rows_, buttons_;
    int selected_ = -1;
};

}  // namespace vexo::board
