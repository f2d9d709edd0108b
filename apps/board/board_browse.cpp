// vexo-board's browsers: Open (a folder's game records, a path field to go elsewhere)
// and Archive (the server's archived games, a page at a time, of one player when named);
// a record picked in either is reviewed as a file given with --review is, and the
// review's Close comes back to the list.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "board/board_app.h"
#include "board/markup_text.h"
#include "board/text_fit.h"
#include "common/sgf_reader.h"
#include "common/text_file.h"
#include "vexo/game/protocol_ext.h"

namespace vexo::board {

namespace p = vexo::platform;
namespace fs = std::filesystem;

namespace {

// Entries of a folder listed at most (a folder of thousands shows the first, sorted).
constexpr size_t kMaxEntries = 4000;

// Wants at least one character before the ending: "a.SGF" (5 long) passes, ".sgf" (4 long) does
// not. The length test also keeps size() - 4 from wrapping below zero in the substr call.
bool IsRecordName(const std::string& name) {
    if (name.size() < 5) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char holding a non-ASCII byte can have.
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return end == ".sgf";
}

}  // namespace

// Builds a view the first time it is wanted and keeps the pointer in filesView_ or archiveView_;
// the screen owns the object. Any value but kFiles gives the Archive view, so callers must not
// pass kNone. The field is filled from folder_ or archiveWho_, so a view built again for a new
// screen shows what the old one did. It starts hidden, and RefreshBrowse shows it.
PickView* BoardApp::View(Browse b) {
    // A reference to the member pointer, so that the assignment below fills the member itself.
    PickView*& view = b == Browse::kFiles ? filesView_ : archiveView_;
    if (view == nullptr) {
        const ScreenLayout l =
            ScreenLayout::For(window_->Width(), window_->Height(), options_.scale);
        const vexo::platform::Font* font = &screen_->Display().font;
        // The order of the captions is a contract: BrowseButton and RefreshBrowse address the
        // buttons by index, 0 to open or review, 1 for Parent or Search, 2 and 3 to page back and
        // forward, 4 to close.
        auto made =
            b == Browse::kFiles
                ? std::make_unique<PickView>(
                      l.browse, l, font, "Open a game record", "Folder or file",
                      std::vector<std::string>{"Open", "Parent", "Previous", "More", "Close"})
                : std::make_unique<PickView>(
                      l.browse, l, font, "Archived games", "Player",
                      std::vector<std::string>{"Review", "Search", "Newer", "Older", "Close"});
        made->onRow = [this](int row, bool open) { BrowseRow(row, open); };
        made->onButton = [this](size_t i) { BrowseButton(i); };
        made->Field().SetText(b == Browse::kFiles ? folder_ : archiveWho_);
        made->SetVisible(false);
        view = static_cast<PickView*>(screen_->Adopt(std::move(made)));
        for (Button* c : view->Controls()) {
            screen_->TrackHoverOf(c, view);
        }
    }
    return view;
}

// Both buttons are made the first time the links are turned on; later calls only show or hide
// them. Archive shows only with a server that speaks the archive extension, which is asked anew on
// each call.
void BoardApp::ShowLobbyLinks(bool on) {
    const bool archive = on && session_.Speaks(game::kExtArchive);
    if (openButton_ == nullptr && on) {
        // At the message line's right end, Archive last, each as wide as its caption wants.
        const ScreenLayout l =
            ScreenLayout::For(window_->Width(), window_->Height(), options_.scale);
        const int gap = l.gap, h = l.message.h - 6;
        // Places the buttons from right to left. With a message line at x 0, 400 wide, a gap of 8
        // and captions needing 60 each, Archive spans 332 to 392 and Open 264 to 324.
        int right = l.message.x + l.message.w - gap;
        for (auto [button, action] : {std::pair{&archiveButton_, Action::kArchive},
                                      std::pair{&openButton_, Action::kOpen}}) {
            const char* caption = CaptionOf(action);
            const int w = l.ButtonWidth(TextWidth(&screen_->Display(), caption));
            right -= w;
            auto made = std::make_unique<Button>();
            made->SetRect(right, l.message.y + 3, w, h);
            made->caption = caption;
            made->SetText(caption);
            made->framed = true;
            made->centred = true;
            made->bkColor = 0xFFFFFF;
            const Action a = action;  // (a lambda cannot capture a binding in C++20)
            made->onClick = [this, a] { Act(a); };
            made->SetVisible(false);
            *button = static_cast<Button*>(screen_->Adopt(std::move(made)));
            screen_->TrackHoverOf(*button);
            right -= gap;
        }
    }
    // The message ends left of the leftmost button shown.
    const WRect line =
        ScreenLayout::For(window_->Width(), window_->Height(), options_.scale).message;
    // Starts at the line's right end, so that with no button shown nothing is reserved.
    int left = line.x + line.w;
    for (auto [button, show] : {std::pair{openButton_, on}, {archiveButton_, archive}}) {
        if (button == nullptr) {
            continue;
        }
        WRect r;
        // The rectangle is needed even when visibility stays the same, since a shown button's left
        // edge limits the message.
        button->GetRectAsScreen(&r);
        if (bool(button->IsVisible()) != show) {
            button->SetVisible(show);
            button->InvalidateScreenArea(&r);
        }
        if (show) {
            left = std::min(left, r.x);
        }
    }
    if (screen_) {
        // In the example above Open starts at 264, so 136 is reserved. Open keeps its place when
        // Archive is hidden, so the amount is then the same.
        screen_->ReserveMessageRight(line.x + line.w - left);
    }
}

void BoardApp::OpenBrowser(Browse b) {
    if (session_.IsPlaying() || session_.Observing() != 0 || session_.GameId() != 0 || review_) {
        return;  // from the lobby only, not while a table of ours waits for an opponent
    }
    // Set before anything is asked, because ArchiveAnswer takes replies only while browse_ is
    // kArchive.
    browse_ = b;
    browseNote_.clear();
    if (b == Browse::kFiles) {
        // folder_ outlives the view, so opening again returns to the last folder, read afresh.
        if (folder_.empty()) {
            // With an error code current_path gives an empty path on failure instead of throwing.
            std::error_code ec;
            folder_ =
                !options_.recordsDir.empty() ? options_.recordsDir : fs::current_path(ec).string();
        }
        ListFolder(folder_);
    } else {
        if (!session_.Speaks(game::kExtArchive)) {
            browse_ = Browse::kNone;
            Say("this server keeps no archive of games", true);
            return;
        }
        // archivePages_ works as a stack whose top is the page shown. Its bottom, 0, stands for
        // the newest games.
        archivePages_ = {0};
        AskArchive(0);
    }
    // Typing goes to the field at first, and Return then acts on its text. An arrow key that moves
    // the selection takes the focus away, after which Return opens the entry picked.
    View(b)->Field().GainFocus();
    Refresh();
}

// Forgetting the fetch means that a game arriving late no longer opens a review. The folder, the
// entries and the archive page stay as they are.
void BoardApp::CloseBrowser() {
    browse_ = Browse::kNone;
    fetching_ = 0;
    Refresh();
}

// The review must go before Refresh, since RefreshBrowse lets a review win over any open view. The
// exchange also clears reviewFrom_, so this origin is not used for a later review.
void BoardApp::CloseReview() {
    review_.reset();
    browse_ = std::exchange(reviewFrom_, Browse::kNone);
    Say("", false);
    Refresh();
}

// Hides what no longer belongs first, then picks one of three cases: a review, which comes before
// any view, no view at all, or the open view filled from the kept state. Everything shown is
// derived from the members, so callers change those and then refresh.
bool BoardApp::RefreshBrowse() {
    const bool reviewing = review_ != nullptr;
    // A hidden control no longer paints itself, so the area it covered is invalidated for what
    // lies beneath. The visibility test spares that repaint on later refreshes.
    if (slider_ != nullptr && !reviewing && slider_->IsVisible()) {
        slider_->SetVisible(false);
        WRect r;
        slider_->GetRectAsScreen(&r);
        slider_->InvalidateScreenArea(&r);
    }
    for (Browse b : {Browse::kFiles, Browse::kArchive}) {
        PickView* view = b == Browse::kFiles ? filesView_ : archiveView_;
        const bool show = !reviewing && browse_ == b;
        if (view != nullptr && !show && view->IsVisible()) {
            // The focus is dropped before hiding, or the unseen field would still hold it.
            if (view->Field().IsFocus()) {
                view->Field().LostFocus();
            }
            view->SetVisible(false);
            WRect r;
            view->GetRectAsScreen(&r);
            view->InvalidateScreenArea(&r);
        }
    }
    if (reviewing || browse_ != Browse::kNone) {
        ShowLobbyLinks(false);
    }
    if (reviewing) {
        RefreshReview();
        return true;
    }
    if (browse_ == Browse::kNone) {
        screen_->ShowChatPane(true);
        return false;
    }
    screen_->ShowChatPane(true);
    screen_->ShowLobby(false);
    screen_->ShowResult("");
    screen_->ShowActions({});
    screen_->SetClocks("");
    screen_->Status().SetText(StatusText());
    PickView* view = View(browse_);
    std::vector<std::string> rows;
    int lit = -1;
    if (browse_ == Browse::kFiles) {
        const size_t n = size_t(view->RowCount());
        // Keeps the top within the list when the list or the row count has changed. For 45 entries
        // and 20 rows the highest top is 44 / 20 * 20 = 40. The row count must be above zero here,
        // as it divides.
        filesTop_ = std::min(filesTop_, entries_.empty() ? 0 : (entries_.size() - 1) / n * n);
        for (size_t i = filesTop_; i < entries_.size() && rows.size() < n; ++i) {
            const std::string& e = entries_[i];
            // Rows are markup, so names are escaped. The trailing slash that ListFolder adds is
            // what marks a folder; entries are never empty, so back() is valid.
            rows.push_back(e.back() == '/' ? "<b>" + Escaped(e) + "</b>" : Escaped(e));
        }
        // Turns an entry's index into a row of this page: top 20 and pick 23 light row 3. No pick,
        // or one before the page, gives -1.
        lit = filesPick_ >= int(filesTop_) ? filesPick_ - int(filesTop_) : -1;
        view->ViewButton(2).SetEnabled(filesTop_ > 0);
        view->ViewButton(3).SetEnabled(filesTop_ + n < entries_.size());
        view->ViewButton(0).SetEnabled(filesPick_ >= 0);
    } else {
        for (const game::EXT_HISTORY_ENTRY_T& g : archive_) {
            rows.push_back(Escaped(vexo::app::ArchiveLine(g)));
        }
        // archive_ holds just the page shown, so the pick is already a row number.
        lit = archivePick_;
        // One fetch at a time: Review stays disabled until the game asked for is answered or given
        // up.
        view->ViewButton(0).SetEnabled(archivePick_ >= 0 && fetching_ == 0);
        view->ViewButton(2).SetEnabled(archivePages_.size() > 1);
        view->ViewButton(3).SetEnabled(archiveMore_);
    }
    view->SetRows(rows, lit);
    view->SetNote(browseNote_);
    if (!view->IsVisible()) {
        view->SetVisible(true);
        view->InvalidateContent(nullptr);
    }
    return true;
}

// Reads into local lists first, so a folder that cannot be opened changes only the note, and the
// old listing and folder_ stay. On success the listing, page and pick are all replaced. It does
// not redraw the rows; callers refresh afterwards.
void BoardApp::ListFolder(const std::string& folder) {
    std::error_code ec;
    // Makes the path absolute and folds ".." as text, so "/a/b/.." becomes "/a/". Links are not
    // resolved: going up from a linked folder leads to the folder that holds the link.
    const fs::path dir = fs::absolute(fs::path(folder), ec).lexically_normal();
    std::vector<std::string> folders, records;
    // With this option a folder the user may not read yields no entries instead of an error, so it
    // is listed as one without records.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        browseNote_ = "<font color=#B00000>" + Escaped(folder + ": " + ec.message()) + "</font>";
        return;
    }
    // The limit counts only entries kept. Sorting comes after it, so in a larger folder the
    // directory's own order decides which ones appear.
    for (; it != fs::directory_iterator() && folders.size() + records.size() < kMaxEntries;
         it.increment(ec)) {
        if (ec) {
            break;
        }
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') {
            continue;  // hidden
        }
        // Separate from ec, so that an entry whose kind cannot be read is skipped without ending
        // the loop.
        std::error_code kind;
        if (it->is_directory(kind)) {
            folders.push_back(name + "/");
        } else if (IsRecordName(name) && it->is_regular_file(kind)) {
            records.push_back(name);
        }
    }
    std::sort(folders.begin(), folders.end());
    std::sort(records.begin(), records.end());
    entries_.clear();
    if (dir.has_parent_path() && dir != dir.root_path()) {
        entries_.push_back("../");
    }
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), records.begin(), records.end());
    folder_ = dir.string();
    filesTop_ = 0;
    filesPick_ = -1;
    browseNote_ = records.empty()
                      ? "no game records (.sgf) here"
                      : vexo::app::Counted(records.size(), "game record", "game records");
    // At the first opening the view does not exist yet; View then fills the field from folder_
    // itself.
    if (filesView_ != nullptr) {
        filesView_->Field().SetText(folder_);
        filesView_->Field().InvalidateContent(nullptr);
    }
}

// Every failure ends as the view's note, with the list still open. reviewFrom_ is set before
// ReviewText so that the way back is known once the review starts, and is taken back when the text
// is no record.
void BoardApp::OpenFile(const std::string& path) {
    std::string text, error;
    if (!vexo::app::ReadTextFile(path, text, error, vexo::app::kMaxSgfBytes)) {
        browseNote_ = "<font color=#B00000>" + Escaped(path + ": " + error) + "</font>";
        Refresh();
        return;
    }
    reviewFrom_ = Browse::kFiles;
    if (!ReviewText(fs::path(path).filename().string(), text)) {
        reviewFrom_ = Browse::kNone;
        browseNote_ = screen_->Message().Text();  // the reason, in the view
        Refresh();
    }
}

// Asks for one page: 0 for the newest games, otherwise those before the given id. The old rows
// stay until the answer comes, but the pick is cleared since its row will hold another game.
void BoardApp::AskArchive(uint32_t beforeId) {
    archiveAsked_ = true;
    archivePick_ = -1;
    browseNote_ = "asking the server...";
    const unsigned rows = unsigned(View(Browse::kArchive)->RowCount());
    // A page is as long as the view has rows, up to the protocol's limit.
    session_.History(archiveWho_, beforeId, std::min(rows, game::kMaxHistoryEntries));
    Flush();
}

// True means the message was used up here. Answers that come after the view was closed, or while a
// review covers it, are left to the caller.
bool BoardApp::ArchiveAnswer(const vexo::app::ServerMessage& m) {
    if (browse_ != Browse::kArchive || review_) {
        return false;
    }
    if (m.type == game::kMsgHistoryRsp && archiveAsked_) {
        std::vector<game::EXT_HISTORY_ENTRY_T> games;
        bool more = false;
        if (!game::DecodeHistory(m.data.data(), m.data.size(), games, more)) {
            return true;  // a damaged page changes nothing
        }
        archiveAsked_ = false;
        archiveHeard_ = true;
        archive_ = std::move(games);
        archiveMore_ = more;
        browseNote_ = archive_.empty()
                          ? (archiveWho_.empty() ? "no archived games"
                                                 : "no archived games of " + Escaped(archiveWho_))
                          : "click a game, then Review (or click it again)";
        Refresh();
        return true;
    }
    if (m.type == game::kMsgFetchGameRsp && fetching_ != 0) {
        uint32_t id = 0;
        bool found = false;
        std::string sgf;
        // Only the game now waited for is opened; a reply with another id is swallowed, and the
        // wait goes on.
        if (!game::DecodeFetched(m.data.data(), m.data.size(), id, found, sgf) || id != fetching_) {
            return true;
        }
        fetching_ = 0;
        if (!found) {
            browseNote_ = "there is no archived game #" + std::to_string(id);
            Refresh();
            return true;
        }
        reviewFrom_ = Browse::kArchive;
        browseNote_ = "click a game, then Review (or click it again)";
        if (!ReviewText("archived game #" + std::to_string(id), sgf)) {
            reviewFrom_ = Browse::kNone;
            browseNote_ = screen_->Message().Text();
            Refresh();
        }
        return true;
    }
    // The size is checked before the record is read. A refusal frees the view for another request,
    // yet still returns false, so the message goes on to the code that explains it.
    if (m.type == game::kMsgExtRefused && m.data.size() >= game::EXT_REFUSED_T::kWireSize) {
        const auto r = m.As<game::EXT_REFUSED_T>();
        if (r.request == game::kMsgHistory || r.request == game::kMsgFetchGame) {
            archiveAsked_ = false;  // the session says why
            fetching_ = 0;
            browseNote_ = "the server refused: see the line above";
        }
    }
    return false;
}

// The row counts from the top of the page: with filesTop_ at 20, row 3 is entry 23. Opening goes
// through button 0, so a click and the button share one path.
void BoardApp::BrowseRow(int row, bool open) {
    if (browse_ == Browse::kFiles) {
        const size_t i = filesTop_ + size_t(row);
        if (i >= entries_.size()) {
            return;
        }
        filesPick_ = int(i);
        if (open) {
            BrowseButton(0);
            return;
        }
    } else if (browse_ == Browse::kArchive && size_t(row) < archive_.size()) {
        archivePick_ = row;
        if (open) {
            BrowseButton(0);
            return;
        }
    }
    Refresh();
}

// The keys come here too (Return as 0, Page Up as 2, Page Down as 3) and pass by the buttons'
// enabled state, so each case checks its own bounds again.
void BoardApp::BrowseButton(size_t i) {
    if (i == 4) {
        CloseBrowser();
        return;
    }
    if (browse_ == Browse::kFiles) {
        const size_t n = size_t(filesView_->RowCount());
        if (i == 0 && filesPick_ >= 0 && size_t(filesPick_) < entries_.size()) {
            // A copy, because ListFolder clears entries_. The "../" entry needs no case of its
            // own: joined to folder_, it is folded away by ListFolder.
            const std::string e = entries_[size_t(filesPick_)];
            const std::string path = (fs::path(folder_) / e).string();
            if (e.back() == '/') {
                ListFolder(path);
            } else {
                OpenFile(path);
                return;
            }
        } else if (i == 1) {
            ListFolder((fs::path(folder_) / "..").string());
        } else if (i == 2) {
            // The test keeps the unsigned top from wrapping: with 20 rows, a top of 10 goes to 0.
            filesTop_ = filesTop_ >= n ? filesTop_ - n : 0;
        } else if (i == 3 && filesTop_ + n < entries_.size()) {
            filesTop_ += n;
        }
    } else if (browse_ == Browse::kArchive) {
        if (i == 0 && archivePick_ >= 0 && size_t(archivePick_) < archive_.size() &&
            fetching_ == 0) {
            fetching_ = archive_[size_t(archivePick_)].archiveId;
            browseNote_ = "fetching game #" + std::to_string(fetching_) + "...";
            session_.FetchGame(fetching_);
            Flush();
            return;
        } else if (i == 1) {
            BrowseField();
            return;
        } else if (i == 2 && archivePages_.size() > 1) {
            // Drops the page shown and asks again for the one below it: {0, 81, 61} becomes {0,
            // 81}, and the games before 81 are requested.
            archivePages_.pop_back();
            AskArchive(archivePages_.back());
        } else if (i == 3 && archiveMore_ && !archive_.empty()) {
            // The page runs newest first, so its last game is the oldest and bounds the next page.
            // If that is game 81, then 81 is pushed and the games before it are asked for.
            archivePages_.push_back(archive_.back().archiveId);
            AskArchive(archivePages_.back());
        }
    }
    Refresh();
}

// A path that names a file is opened; anything else goes to ListFolder, which notes the reason if
// it cannot be read. For the archive the page stack starts over, since its ids belong to the
// search for the previous player.
void BoardApp::BrowseField() {
    if (browse_ == Browse::kFiles) {
        const std::string path = filesView_->Field().GetText();
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            OpenFile(path);
            return;
        }
        ListFolder(path);
    } else {
        archiveWho_ = archiveView_->Field().GetText();
        archivePages_ = {0};
        AskArchive(0);
    }
    Refresh();
}

// Takes every event while a view is open, so none reaches the lobby's own keys. browse_ must not
// be kNone here.
bool BoardApp::BrowseInput(const p::InputEvent& e) {
    PickView* view = View(browse_);
    if (e.type == p::InputType::kKeyDown) {
        const bool files = browse_ == Browse::kFiles;
        // A reference, so that the arrow keys below move the pick of whichever list is open.
        int& pick = files ? filesPick_ : archivePick_;
        const int count = files ? int(entries_.size()) : int(archive_.size());
        switch (e.key) {
            case p::kKeyEscape:
                CloseBrowser();
                return true;
            case p::kKeyReturn:
                if (view->Field().IsFocus()) {
                    BrowseField();
                } else {
                    BrowseButton(0);
                }
                return true;
            case p::kKeyUp:
            case p::kKeyDown:
                if (count > 0) {
                    // With nothing picked (-1), either arrow selects the first entry; at the ends
                    // the pick stays put.
                    pick = std::clamp(pick + (e.key == p::kKeyUp ? -1 : 1), 0, count - 1);
                    if (files) {
                        // The page that holds the entry picked.
                        const size_t n = size_t(view->RowCount());
                        // Pick 45 with 20 rows gives top 40, so the list turns the page as the
                        // pick leaves it.
                        filesTop_ = size_t(pick) / n * n;
                    }
                    if (view->Field().IsFocus()) {
                        view->Field().LostFocus();  // the keys now move in the list
                    }
                    Refresh();
                }
                return true;
            case p::kKeyPageUp:
                BrowseButton(2);
                return true;
            case p::kKeyPageDown:
                BrowseButton(3);
                return true;
            default:
                break;
        }
    }
    screen_->Input(e);  // the field, the rows and the buttons
    return true;
}

}  // namespace vexo::board
