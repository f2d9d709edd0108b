// vexo-board's review of a game record: the record read once, its main line stepped
// through with the buttons and the keys, each step's position, captures and comment shown.
#include <algorithm>

#include "board/board_app.h"
#include "board/markup_text.h"
#include "common/sgf_reader.h"
#include "common/text_file.h"

namespace vexo::board {

namespace p = vexo::platform;

// Either failure sets offline_ before Refresh(), so the refresh already sees the new state; on
// success ReviewText has done the refresh itself.
bool BoardApp::LoadReview() {
    std::string text, error;
    if (!vexo::app::ReadTextFile(options_.reviewPath, text, error, vexo::app::kMaxSgfBytes)) {
        Say(options_.reviewPath + ": " + error, true);
        offline_ = true;  // nothing to show: the address field offers a server instead
        Refresh();
        return false;
    }
    if (!ReviewText(options_.reviewPath, text)) {
        offline_ = true;
        Refresh();
        return false;
    }
    return true;
}

// The record is parsed and loaded into locals, and review_ is replaced only when both steps
// succeed; a bad record therefore leaves a review already open as it was.
bool BoardApp::ReviewText(const std::string& name, const std::string& text) {
    std::string error;
    vexo::app::SgfGame game;
    if (!vexo::app::ParseSgf(text, game, error)) {
        Say(name + ": " + error, true);
        return false;
    }
    auto review = std::make_unique<vexo::app::SgfReview>();
    if (!review->Load(game)) {
        Say(name + ": out of memory", true);
        return false;
    }
    review_ = std::move(review);
    Say(game.skippedVariations != 0 ? "this record has variations: the main line is shown" : "",
        false);
    Refresh();
    return true;
}

// Moves by delta steps and stops at either end: from step 3, a delta of -10 goes to step 0. The
// sums are done in long because a negative delta would wrap in size_t. The clamp needs a review of
// at least one step.
void BoardApp::StepReview(long delta) {
    if (!review_) {
        return;
    }
    const size_t before = review_->Current();
    const long target = std::clamp(long(before) + delta, 0L, long(review_->StepCount()) - 1);
    review_->GoTo(size_t(target));
    // Judged by where the review ended up, not by delta: a jump of 10 from the last step but one
    // lands one step on and counts as forward, while a step at the very end stays put and makes no
    // sound.
    reviewForward_ = review_->Current() == before + 1;
    if (reviewForward_) {
        Play(review_->Captured().empty() ? Sound::kStone : Sound::kCapture);
    }
    Refresh();
}

// True means the input was used up here. Keys without a case of their own, and input other than
// key presses, go on to the screen.
bool BoardApp::ReviewInput(const p::InputEvent& e) {
    if (e.type == p::InputType::kKeyDown) {
        switch (e.key) {
            case p::kKeyLeft:
                StepReview(-1);
                return true;
            case p::kKeyRight:
                StepReview(1);
                return true;
            case p::kKeyUp:
                StepReview(-10);
                return true;
            case p::kKeyDown:
                StepReview(10);
                return true;
            case p::kKeyHome:
                // Far beyond the start on purpose: StepReview clamps it to the first step, as it
                // clamps the End key's jump to the last.
                StepReview(-1000000L);
                return true;
            case p::kKeyEnd:
                StepReview(1000000L);
                return true;
            case p::kKeyEscape:
                if (reviewFrom_ != Browse::kNone) {
                    CloseReview();  // back to the list it came from
                }
                // Escape is used up even when there is no list to go back to.
                return true;
            case 'Q':
                // Left to the caller.
                return false;
            default:
                break;
        }
    }
    if (screen_) {
        screen_->Input(e);  // the buttons
    }
    return true;
}

// Draws everything from the review's current step, so it can be called again at any time; review_
// and screen_ must both be set.
void BoardApp::RefreshReview() {
    const vexo::app::SgfGame& g = review_->Game();
    BoardPicture pic = PictureOf(review_->Board());
    pic.showNumbers = showNumbers_;
    if (showNumbers_) {
        pic.numbers = review_->Numbers();
    }
    screen_->ShowAddress(false, "");
    screen_->ShowChatPane(false);
    screen_->ShowLobby(false);
    screen_->ShowResult("");
    BoardWidget& board = screen_->Board();
    board.SetGhostSide(0);
    // One step forward is a move: its stone drops. Any other step (back, a jump) is a
    // new position, shown at once: stones that only go would wait for a move otherwise.
    board.EnableAnimation(options_.animate && reviewForward_);
    // The flag serves one refresh only: drawing the same step again later must not count as a new
    // move.
    reviewForward_ = false;
    board.Show(pic);
    shown_ = pic;
    const std::string black = g.black.empty() ? "black" : g.black;
    const std::string white = g.white.empty() ? "white" : g.white;
    const unsigned byBlack = review_->Prisoners(GO_SIDE_BLACK);
    const unsigned byWhite = review_->Prisoners(GO_SIDE_WHITE);
    std::string status =
        "<b>Review</b>: <b>" + Escaped(black) + "</b> (black) vs <b>" + Escaped(white) +
        "</b> (white) - move " + std::to_string(review_->MoveNumber()) + " of " +
        std::to_string(review_->MoveCount()) + " - captures " + std::to_string(byBlack) + " : " +
        std::to_string(byWhite) + " - komi " + Points(g.komiTenths);
    if (g.handicap != 0) {
        status += " - handicap " + std::to_string(g.handicap);
    }
    // The result is held back until the last step.
    if (review_->Current() + 1 == review_->StepCount() && !g.result.empty()) {
        status += " - result " + Escaped(g.result);
    }
    screen_->Status().SetText(status);
    // The node's comment; a stone the rules would not take is said so.
    // One line: a comment's line breaks (gnugo ends its own with one) become spaces.
    std::string note = review_->Comment();
    std::replace_if(
        note.begin(), note.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    // A closing line break has just become a space, so a comment made only of breaks ends up empty
    // here.
    while (!note.empty() && note.back() == ' ') {
        note.pop_back();
    }
    if (review_->Irregular()) {
        note = "(a move the rules do not allow, shown as recorded) " + note;
    }
    // After the first step an empty note is set too, to clear the comment of the step shown
    // before. At step 0 an empty note leaves the message line alone.
    if (!note.empty() || review_->Current() != 0) {
        screen_->Message().SetText(Escaped(note));
    }
    if (screen_->HasCards()) {
        screen_->SetCardText(GO_SIDE_BLACK, "<font color=#FFFFFF><b>" + Escaped(black) +
                                                "</b><br>black<br>captures " +
                                                std::to_string(byBlack) + "</font>");
        screen_->SetCardText(GO_SIDE_WHITE, "<b>" + Escaped(white) + "</b><br>white<br>captures " +
                                                std::to_string(byWhite));
        // The card of the side to move faces: after a move its opponent's; at the start
        // white's when black has handicap stones.
        const unsigned mover = g.nodes[review_->Current()].side;
        // A node whose side is 0 has no mover to take the opponent of, so the handicap decides.
        const unsigned next = mover != 0 ? (mover == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK)
                              : g.handicap != 0 ? GO_SIDE_WHITE
                                                : GO_SIDE_BLACK;
        screen_->TurnCardsTo(next, options_.animate);
    }
    ShowReviewBar();
}

void BoardApp::ShowReviewBar() {
    const ScreenLayout sl = ScreenLayout::For(window_->Width(), window_->Height(), options_.scale);
    const bool close = reviewFrom_ != Browse::kNone;
    const ReviewBarLayout l = ReviewBarLayout::For(sl, &screen_->Display().font, close);
    // row and at run in parallel: each action takes the rectangle at its own index, so an entry
    // added to one needs its partner in the other.
    std::vector<Action> row = {Action::kFirst, Action::kBack, Action::kForward, Action::kLast};
    std::vector<WRect> at = {l.first, l.back, l.forward, l.last};
    if (close) {
        row.push_back(Action::kClose);
        at.push_back(l.close);
    }
    screen_->ShowActions(row, at);
    const bool atStart = review_->Current() == 0;
    const bool atEnd = review_->Current() + 1 >= review_->StepCount();
    screen_->ActionButton(Action::kFirst).SetEnabled(!atStart);
    screen_->ActionButton(Action::kBack).SetEnabled(!atStart);
    screen_->ActionButton(Action::kForward).SetEnabled(!atEnd);
    screen_->ActionButton(Action::kLast).SetEnabled(!atEnd);
    // Built on the first call and reused afterwards. Adopt takes over the unique_ptr, and slider_
    // keeps only a plain pointer to the widget.
    if (slider_ == nullptr) {
        auto slider = std::make_unique<MoveSlider>();
        slider->bkColor = screen_->Message().bkColor;
        WRect r = l.slider;
        slider->SetRect(&r, true);
        // The slider reports an absolute step, while StepReview takes a distance: step 3 from step
        // 10 becomes -7, which needs the casts to long. The callback can outlive a review, hence
        // the test.
        slider->onStep = [this](size_t step) {
            if (review_) {
                StepReview(long(step) - long(review_->Current()));
            }
        };
        slider_ = static_cast<MoveSlider*>(screen_->Adopt(std::move(slider)));
    }
    // Steps count from 0, so the top of the range is one less than their number.
    slider_->SetRange(review_->StepCount() - 1, review_->Current());
    if (!slider_->IsVisible()) {
        slider_->SetVisible(true);
        slider_->InvalidateContent(nullptr);
    }
}

// Plays at most one sound per call, with the start and end of a game going before a stone's. It
// compares next with shown_, so it must run before shown_ is replaced; takenBefore is the total of
// both sides' captures before the update.
void BoardApp::SoundsFor(const BoardPicture& next, unsigned takenBefore) {
    const bool playing = session_.IsPlaying();
    const bool over = session_.IsOver();
    if (playing && !wasPlaying_) {
        Play(Sound::kStart);
    } else if (over && !wasOver_) {
        Play(Sound::kEnd);
    } else if (next.n == shown_.n && next.n != 0 && next.stones != shown_.stones) {
        // A stone came: its click, or the capture's when stones went with it.
        const unsigned taken = capturedByBlack_ + capturedByWhite_;
        // Compares the stones now with those that would remain had captures alone happened. With
        // none taken, 41 after 40 is a placed stone. When a capture of 3 is undone, 38 stones
        // become 40 while the total falls by 3: 40 is not above 38 + 3, so no click. The casts to
        // long keep that negative difference from wrapping.
        const bool placed =
            std::count_if(next.stones.begin(), next.stones.end(), [](uint8_t v) {
                return v != 0;
            }) > std::count_if(shown_.stones.begin(), shown_.stones.end(), [](uint8_t v) {
                     return v != 0;
                 }) - (long(taken) - long(takenBefore));
        if (taken > takenBefore) {
            Play(Sound::kCapture);
        } else if (placed) {
            Play(Sound::kStone);
        }
    }
    // Kept for the next call, so that the start and end sounds come on the change and not on each
    // update.
    wasPlaying_ = playing;
    wasOver_ = over;
}

}  // namespace vexo::board
