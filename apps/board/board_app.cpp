#include "board/board_app.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"

namespace vexo::board {

namespace p = vexo::platform;
using vexo::app::Note;
using vexo::app::SessionEvent;

namespace {

std::string Today() {
    char date[16] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    return date;
}

std::string Points(int32_t tenths) {
    const int32_t a = tenths < 0 ? -tenths : tenths;
    return std::string(tenths < 0 ? "-" : "") + std::to_string(a / 10) +
           (a % 10 != 0 ? "." + std::to_string(a % 10) : "");
}

// Markup-safe text: the names come from other players.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

BoardApp::BoardApp(p::CHostLoop* loop, p::CWindowTarget* window, AppOptions options,
                   std::function<void()> posted)
    : loop_(loop),
      window_(window),
      options_(std::move(options)),
      link_(
          loop, [this](const vexo::app::ServerMessage& m) { OnMessage(m); }, [this] { OnLost(); },
          std::move(posted)) {
    session_.EnableExtensions(true);
    session_.SetDate(Today());
    Resized();
}

BoardApp::~BoardApp() {
    link_.Close();
    ClearProxyAddress(&options_.proxy);
}

bool BoardApp::Start() {
    std::string error;
    if (!link_.Open(options_.host, options_.port, options_.useProxy ? &options_.proxy : nullptr,
                    error)) {
        Say(error, true);
        return false;
    }
    session_.Connected();
    session_.Hello(options_.name);
    Flush();
    return true;
}

void BoardApp::Resized() {
    screen_.reset();
    screen_ = std::make_unique<BoardScreen>(
        window_, [this](Action a) { Act(a); },
        [this](unsigned x, unsigned y) { ClickPoint(x, y); });
    shown_ = BoardPicture{};
    Refresh();
    if (options_.report) {
        const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height());
        std::printf("layout %d %d board %d %d %d\n", window_->Width(), window_->Height(), l.board.x,
                    l.board.y, l.board.w);
        std::fflush(stdout);
    }
}

void BoardApp::OnMessage(const vexo::app::ServerMessage& m) {
    session_.Receive(m);
    // Once the server's extensions are known, the table asked for on the command line.
    if (!autoStarted_ && session_.IsRegistered() && session_.ExtensionsKnown()) {
        autoStarted_ = true;
        if (options_.createSize != 0) {
            session_.CreateWithTerms(options_.createSize, options_.createSide, options_.komi, 0, 0,
                                     0);
        } else if (options_.join != 0) {
            session_.Join(options_.join);
        }
    }
    Flush();
}

void BoardApp::OnLost() {
    session_.ConnectionLost();
    if (session_.CanReclaim() && !options_.useProxy) {
        // The seat is kept for a while: a new connection takes it back with the token,
        // and the server's snapshot puts the position back.
        Say("connection lost: reconnecting to " + options_.host + "...", true);
        std::string error;
        if (link_.Open(options_.host, options_.port, nullptr, error)) {
            session_.Reclaim();
        } else {
            Say("connection lost: " + error, true);
        }
    } else {
        Say("connection to the server lost", true);
    }
    Flush();
}

void BoardApp::Flush() {
    for (const vexo::app::Request& r : session_.TakeRequests()) {
        link_.Send(r);
    }
    for (const Note& n : session_.TakeNotes()) {
        if (n.kind != Note::kBoard) {
            Say(n.text, n.kind == Note::kError);
        }
    }
    Refresh();
}

void BoardApp::Say(const std::string& text, bool error) {
    if (error) {
        lastError_ = text;
    }
    if (screen_) {
        screen_->Message().SetText(error ? "<font color=#B00000>" + Escaped(text) + "</font>"
                                         : Escaped(text));
    }
}

void BoardApp::CountCaptures(const BoardPicture& next) {
    if (next.n != shown_.n || next.stones.size() != shown_.stones.size()) {
        return;
    }
    for (size_t i = 0; i < next.stones.size(); ++i) {
        if (shown_.stones[i] != 0 && next.stones[i] == 0) {
            (shown_.stones[i] == GO_SIDE_WHITE ? capturedByBlack_ : capturedByWhite_) += 1;
        }
    }
}

void BoardApp::Refresh() {
    if (!screen_) {
        return;
    }
    BoardPicture pic = PictureOf(session_.Board());
    if (!session_.IsPlaying()) {
        pic = BoardPicture{};
        capturedByBlack_ = capturedByWhite_ = 0;
    }
    if (session_.IsScoring() && pic.n != 0) {
        const uint32_t* dead = session_.DeadMarks();
        for (size_t i = 0; i < pic.dead.size(); ++i) {
            pic.dead[i] = (dead[i / 32] >> (i % 32)) & 1u;
        }
        pic.area = AreaOf(pic.n, pic.stones, pic.dead);
    }
    pic.cursorX = cursorX_;
    pic.cursorY = cursorY_;
    if (pic.n != shown_.n) {
        capturedByBlack_ = capturedByWhite_ = 0;
        cursorX_ = cursorY_ = pic.cursorX = pic.cursorY = kNoPoint;
    } else {
        CountCaptures(pic);
    }
    shown_ = pic;
    if (options_.report && session_.IsMyTurn() != turnReported_) {
        turnReported_ = session_.IsMyTurn();
        if (turnReported_) {
            std::printf("your turn\n");
            std::fflush(stdout);
        }
    }
    BoardWidget& board = screen_->Board();
    board.SetGhostSide(session_.IsMyTurn() && !session_.IsScoring() ? session_.MySide() : 0);
    board.Show(pic);
    screen_->Status().SetText(StatusText());
    std::vector<Action> actions;
    if (session_.HasOffer()) {
        actions = {Action::kAccept, Action::kDecline};
    } else if (session_.IsPlaying()) {
        actions = {Action::kPass, Action::kResign, Action::kScore, Action::kLeave, Action::kSave};
    } else {
        actions = {Action::kSave};
    }
    screen_->ShowActions(actions);
    Button& score = screen_->ActionButton(Action::kScore);
    score.caption = session_.IsScoring() ? "Done" : "Score";
    score.SetText(score.caption);
    screen_->ActionButton(Action::kPass).SetEnabled(session_.IsMyTurn() && !session_.IsScoring());
}

std::string BoardApp::StatusText() const {
    if (!session_.IsConnected()) {
        return "<b>" + Escaped(options_.name) + "</b>: not connected";
    }
    if (session_.IsLost()) {
        return "<b>" + Escaped(options_.name) + "</b>: <font color=#B00000>connection lost</font>";
    }
    if (!session_.IsPlaying()) {
        return "<b>" + Escaped(options_.name) + "</b>: connected to " + Escaped(options_.host) +
               (session_.GameId() != 0 ? ", at table " + std::to_string(session_.GameId())
                                       : std::string());
    }
    const std::string black = session_.BlackName().empty() ? "black" : session_.BlackName();
    const std::string white = session_.WhiteName().empty() ? "white" : session_.WhiteName();
    std::string turn;
    if (session_.IsOver()) {
        turn = "game over";
    } else if (session_.IsScoring()) {
        turn = "scoring: click groups to mark them dead";
    } else if (session_.IsMyTurn()) {
        turn = "<b>your move</b>";
    } else {
        turn = std::string(session_.SideToMove() == GO_SIDE_BLACK ? "black" : "white") + " to move";
    }
    return "<b>" + Escaped(black) + "</b> (black) vs <b>" + Escaped(white) + "</b> (white) - " +
           turn + " - captures " + std::to_string(capturedByBlack_) + " : " +
           std::to_string(capturedByWhite_) + " - komi " + Points(session_.Komi());
}

void BoardApp::ClickPoint(unsigned x, unsigned y) {
    if (!session_.IsPlaying()) {
        return;
    }
    if (session_.IsScoring()) {
        const unsigned n = session_.Board().Size();
        const size_t i = x + size_t(y) * n;
        const bool dead = (session_.DeadMarks()[i / 32] >> (i % 32)) & 1u;
        if (session_.Board().Get(x, y) != 0) {
            session_.MarkGroup(x, y, !dead);
        }
    } else {
        // The session refuses an illegal move itself (occupied, suicide, ko), with the
        // reason, before anything is sent.
        session_.Move(x, y);
    }
    Flush();
}

void BoardApp::Act(Action a) {
    switch (a) {
        case Action::kPass:
            session_.Pass();
            break;
        case Action::kResign:
            session_.Resign();
            break;
        case Action::kScore:
            if (session_.IsScoring()) {
                session_.AcceptScore();
            } else {
                session_.Count();
            }
            break;
        case Action::kLeave:
            session_.Leave();
            break;
        case Action::kSave:
            Save();
            break;
        case Action::kAccept:
        case Action::kDecline:
            session_.Answer(a == Action::kAccept);
            break;
        case Action::kCount:
            break;
    }
    Flush();
}

void BoardApp::Save() {
    const game::CSgfRecord* record = session_.RecordToSave();
    if (record == nullptr) {
        return;  // the session noted why
    }
    const std::string path = !options_.sgfPath.empty()
                                 ? options_.sgfPath
                                 : "vexo-board-" + std::to_string(session_.GameId()) + ".sgf";
    if (record->Save(path)) {
        Say("game saved to " + path, false);
    } else {
        Say("cannot write " + path, true);
    }
}

void BoardApp::MoveCursor(int dx, int dy) {
    const unsigned n = session_.PlayingSize();
    if (n == 0) {
        return;
    }
    if (cursorX_ >= n || cursorY_ >= n) {
        cursorX_ = cursorY_ = n / 2;
    } else {
        cursorX_ = unsigned(std::clamp(int(cursorX_) + dx, 0, int(n) - 1));
        cursorY_ = unsigned(std::clamp(int(cursorY_) + dy, 0, int(n) - 1));
    }
    Refresh();
}

bool BoardApp::Input(const p::InputEvent& e) {
    if (e.type == p::InputType::kKeyDown) {
        switch (e.key) {
            case p::kKeyLeft:
                MoveCursor(-1, 0);
                return true;
            case p::kKeyRight:
                MoveCursor(1, 0);
                return true;
            case p::kKeyUp:
                MoveCursor(0, -1);
                return true;
            case p::kKeyDown:
                MoveCursor(0, 1);
                return true;
            case p::kKeyReturn:
                if (cursorX_ != kNoPoint) {
                    ClickPoint(cursorX_, cursorY_);
                }
                return true;
            case 'P':
                Act(Action::kPass);
                return true;
            case 'S':
                Act(Action::kSave);
                return true;
            case p::kKeyEscape:
                // Leaves the prompt (declines the offer), or clears the message line.
                if (session_.HasOffer()) {
                    Act(Action::kDecline);
                } else {
                    Say("", false);
                }
                return true;
            case 'Q':
                return false;
            default:
                break;
        }
    }
    if (screen_) {
        screen_->Input(e);
    }
    return true;
}

void BoardApp::Close() {
    if (session_.IsPlaying() || session_.GameId() != 0) {
        session_.Leave();
    }
    if (session_.Drain()) {
        Flush();
    }
}

}  // namespace vexo::board
