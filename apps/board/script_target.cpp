// Resolves the script steps that name a point or a button into mouse events.
#include "board/script_target.h"

#include <cctype>

#include "board/board_geometry.h"
#include "common/input_script.h"

namespace vexo::board {

namespace p = vexo::platform;

namespace {

// A button's caption matches its words, or its words before a closing number (a stepper
// shows its value: "Komi 7.5", "Main 10 min").
bool CaptionMatches(const std::string& caption, const std::string& want) {
    if (caption == want) {
        return true;
    }
    // The size test keeps both index reads inside the string: the one past the space lands at
    // worst on the terminator, which is no digit. "Komi" matches "Komi 7.5" because index 4 is a
    // space and index 5 is a digit; the rest of the value is not looked at.
    return caption.size() > want.size() && caption.compare(0, want.size(), want) == 0 &&
           caption[want.size()] == ' ' &&
           std::isdigit(static_cast<unsigned char>(caption[want.size() + 1])) != 0;
}

void Click(int x, int y, bool click, std::vector<p::InputEvent>& events) {
    // The move goes first so that the pointer is over the target before the press; without click
    // it is all that is sent.
    events.push_back(vexo::app::ScriptMouse(p::InputType::kMouseMove, x, y));
    if (click) {
        events.push_back(vexo::app::ScriptMouse(p::InputType::kMouseDown, x, y));
        events.push_back(vexo::app::ScriptMouse(p::InputType::kMouseUp, x, y));
    }
}

}  // namespace

bool ParsePointName(const std::string& name, unsigned n, unsigned& x, unsigned& y) {
    static const char kColumns[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
    if (name.size() < 2 || name.size() > 3 || n == 0) {
        return false;
    }
    const char c = char(std::toupper(static_cast<unsigned char>(name[0])));
    unsigned column = 0;
    // A character not in the table stops at the terminator, which the range check below turns
    // down.
    while (kColumns[column] != '\0' && kColumns[column] != c) {
        ++column;
    }
    unsigned row = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return false;
        }
        row = row * 10 + unsigned(name[i] - '0');
    }
    // Row 0 and rows above n must be refused before the unsigned n - row, which would wrap for a
    // row above n. x and y stay untouched on failure.
    if (kColumns[column] == '\0' || column >= n || row < 1 || row > n) {
        return false;
    }
    x = column;
    // D4 on 19 lines gives x 3 and y 15.
    y = n - row;
    return true;
}

bool ResolveTarget(BoardScreen& screen, const BoardStep& step, std::vector<p::InputEvent>& events,
                   std::string& error) {
    if (step.kind == BoardStep::Kind::kPoint) {
        BoardWidget& board = screen.Board();
        const unsigned n = board.Picture().n;
        unsigned x = 0, y = 0;
        if (!board.IsVisible() || !ParsePointName(step.name, n, x, y)) {
            error = "no point " + step.name + " on the board shown";
            return false;
        }
        const BoardGeometry g = board.Geometry();
        Click(g.PixelX(x), g.PixelY(y), step.click, events);
        return true;
    }
    if (step.kind == BoardStep::Kind::kChat) {
        CInputTextWidget* field = screen.ChatField();
        if (field == nullptr || !field->IsVisible()) {
            error = "no chat field shown";
            return false;
        }
        WRect r;
        field->GetRectAsScreen(&r);
        Click(r.x + r.w / 2, r.y + r.h / 2, true, events);
        return true;
    }
    // The first visible match in Action order wins.
    for (int a = 0; a < int(Action::kCount); ++a) {
        Button& b = screen.ActionButton(Action(a));
        if (b.IsVisible() && CaptionMatches(b.caption, step.name)) {
            WRect r;
            b.GetRectAsScreen(&r);
            // The part moves the click off the middle in quarters of the width: with r.x 0 and
            // width 80, part 0 gives 40 and part 1 gives 60.
            const int x = r.x + r.w / 2 + step.part * r.w / 4;
            Click(x, r.y + r.h / 2, true, events);
            return true;
        }
    }
    error = "no button " + step.name + " shown";
    return false;
}

}  // namespace vexo::board
