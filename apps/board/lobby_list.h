// The lobby's table list: one item per table in the animation layer's list widget, kept
// current from the server's lists. New tables' items slide in from the right, closed
// tables' items slide out (the list's animated RemoveItem, the items below gliding up),
// the hover mask follows the mouse, and a release over a table's item picks it.
//
// Threads: UI thread. The slides step on the timer thread; the list hears their ends
// there (HandleModelEvent) and passes them to the UI thread as widget work, where the
// items are counted home. A change that comes while items are still on their way waits
// for them, so that every slide starts from where the items stand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/lobby_columns.h"
#include "vexo/animation/list_widget.h"
#include "vexo/widgets/scroll_bar.h"

namespace vexo::board {

class LobbyList : public CListWidget {
  public:
    struct Entry {
        unsigned id = 0;   // the table; 0 for a line that is no table (nothing to pick)
        std::string text;  // markup, shown when there are no cells
        LobbyCells cells;  // plain text, one per column, each cut to fit its column
        bool operator==(const Entry&) const = default;
    };
    // Items to keep at most: a server's list beyond it is cut.
    static constexpr size_t kMaxItems = 256;

    // Items rowHeight pixels high (a gap of the list's colour at their foot).
    explicit LobbyList(int rowHeight);
    // Takes the items out of the engine's work and out of the list, then frees them.
    ~LobbyList() override;
    LobbyList(const LobbyList&) = delete;
    LobbyList& operator=(const LobbyList&) = delete;

    // Brings the items to entries: known ids keep their item (relabelled), new ones are
    // appended, gone ones removed. With animate, new items slide in and gone ones slide
    // out; without, the list is laid out at once (the first call never animates).
    void SetEntries(const std::vector<Entry>& entries, bool animate);
    // Lights the item of table id (0: none) and scrolls it into view.
    void SetSelected(unsigned id);
    // The tables top to bottom, as the list shows them.
    std::vector<unsigned> Tables() const;
    // True when no slide of this list is under way and no change waits.
    bool Settled() const { return moving_ == 0 && !hasPending_; }
    // Called with the table whose item the mouse was released over.
    void OnPick(std::function<void(unsigned)> h) { onPick_ = std::move(h); }
    // Takes the hover mask away (the mouse left the list).
    void ClearHover();
    // The item of table id; null when none.
    CWidget* ItemOf(unsigned id) const;
    // The scroll bar that shows (and moves) the list's place; not owned, it outlives the
    // list's use of it (null: none).
    void AttachScrollBar(CScrollBarWidget* bar);
    // Scrolls so that `top` (pixels from the first item's top, clamped) is the first row
    // shown; by `rows` items (the mouse wheel: negative up). The bar follows.
    void ScrollTo(int top);
    void ScrollRows(int rows);
    // Called with the new top each time the list scrolls.
    std::function<void(int)> onScrolled;
    // The first row of pixels shown, and the height of all the items.
    int Top();
    int ContentHeight() const { return int(rows_.size()) * rowHeight_; }

    // The list's hover mask and release, without its drag: a press lifts nothing (the
    // tables keep the server's order).
    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    void HandleItemSelected(CWidget* item) override;
    // The list's own handling, then (UI thread, as widget work) the end of one of our
    // slides: counted, and once all are home the items are laid out and a waiting change
    // applied. A slide-out's end repaints the list's place when the lobby is hidden.
    void HandleModelEvent(ModelEvent* e) override;

  private:
    class Row;
    Row* Find(unsigned id) const;
    void Apply(const std::vector<Entry>& entries, bool animate);
    void Remove(Row* row, bool animate);
    void SlideIn(Row* row, int waitTicks);
    void Arrived(CWidget* w);
    void SlidOut();
    void Relayout();
    void Colour();
    void SyncBar();

    int rowHeight_;
    std::vector<std::unique_ptr<Row>> rows_;  // the items in the list (UI thread)
    std::vector<Entry> shown_, pending_;
    bool hasPending_ = false, pendingAnimate_ = false, filled_ = false;
    int moving_ = 0;  // slides under way whose end moves one of our items
    unsigned selected_ = 0;
    std::function<void(unsigned)> onPick_;
    CScrollBarWidget* bar_ = nullptr;
};

}  // namespace vexo::board
