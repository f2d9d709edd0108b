// The board's animations: a move's stone dropping onto its point, then the stones it
// captured zooming out (see board_widget.h for the threads).
#include <algorithm>
#include <cstring>

#include "board/board_widget.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"
#include "vexo/core/memory.h"
#include "vexo/widgets/paint.h"

namespace vexo::board {

namespace {

// The drop: one cell high at most, gathering speed like a falling stone (about 7 ticks
// for a cell of 60 pixels).
constexpr float kDropSpeed = 2.0f, kDropAccel = 2.0f;
// The zoom out to an eighth of the stone (about 10 ticks).
constexpr float kZoomSpeed = 0.2f, kZoomAccel = 0.1f;
constexpr int kZoomScale = 8;

}  // namespace

BoardWidget::Flight::~Flight() {
    delete background;
}

BoardWidget::~BoardWidget() {
    vexo::animation::GetAnimateEngine()->RemoveAnimateListener(&listener);
    vexo::animation::ForgetWidget(this);
}

int BoardWidget::MoveIn(const BoardPicture& next, unsigned& placed,
                        std::vector<unsigned>& taken) const {
    if (next.n == 0 || next.n != picture_.n || next.stones.size() != picture_.stones.size()) {
        return -1;
    }
    int count = 0;
    for (unsigned i = 0; i < next.stones.size(); ++i) {
        if (picture_.stones[i] == 0 && next.stones[i] != 0) {
            placed = i;
            ++count;
        } else if (picture_.stones[i] != 0 && next.stones[i] != picture_.stones[i]) {
            if (next.stones[i] != 0) {
                return -1;  // a stone changed colour: a new position
            }
            taken.push_back(i);
        }
    }
    return count <= 1 ? count : -1;
}

void BoardWidget::ReleaseHolds(const BoardPicture& next) {
    unsigned placed = 0;
    std::vector<unsigned> taken;
    // Captures reported before their move wait for it, unless something else came.
    const bool moving = MoveIn(next, placed, taken) >= 0;
    const BoardGeometry g = Geometry();
    for (auto it = holds_.begin(); it != holds_.end();) {
        const unsigned point = it->first;
        const bool waiting = waiting_.count(point) != 0;
        // A stone in the air shows where it lies; a captured stone shrinking keeps its
        // hold (its zoom covers it) unless a stone was put there again.
        if (it->second == 0 || (waiting && !moving) ||
            (point < next.stones.size() && next.stones[point] != 0)) {
            waiting_.erase(point);
            it = holds_.erase(it);
            RepaintPoint(g, point % g.Lines(), point / g.Lines());
        } else {
            ++it;
        }
    }
}

bool BoardWidget::Animate(const BoardPicture& next) {
    if (!animate_ || !IsVisible() || GetDisplayManage() == nullptr ||
        !GetDisplayManage()->IsDisplayReady()) {
        return false;
    }
    // One stone more and stones taken besides (a move), or stones taken alone.
    unsigned placed = 0;
    std::vector<unsigned> taken;
    const int count = MoveIn(next, placed, taken);
    if (count < 0 || (count == 0 && taken.empty())) {
        return false;
    }
    const BoardPicture before = picture_;
    // The new stone waits in the air and the captured ones stay, until they land.
    if (count == 1) {
        holds_[placed] = 0;
    }
    for (unsigned i : taken) {
        holds_[i] = before.stones[i];
        waiting_.insert(i);
    }
    picture_ = next;
    const BoardGeometry g = Geometry();
    for (unsigned i : ChangedPoints(before, picture_)) {
        RepaintPoint(g, i % g.Lines(), i / g.Lines());
    }
    if (count == 0) {
        return true;  // the server reports a capture before the move that made it
    }
    auto f = std::make_shared<Flight>();
    f->point = placed;
    f->captured.assign(waiting_.begin(), waiting_.end());
    waiting_.clear();
    const unsigned x = placed % g.Lines(), y = placed / g.Lines();
    const WRect tile = g.StoneRect(x, y);
    WRect area;
    GetRectAsScreen(&area);
    const int top = std::max(area.y, tile.y - g.Cell());
    f->repaint = WRect(tile.x, top, tile.w, tile.y + tile.h - top);
    Look look;
    look.stone = picture_.stones[placed];
    CMemoryFrameSurface* photo = top < tile.y ? PhotographPoint(g, x, y, look) : nullptr;
    if (photo == nullptr) {
        Land(f);  // nothing to drop it with, or no room above: it lands at once
        return true;
    }
    CAnimateThread* t = vexo::animation::CreateUiHeardAnimateThread(&listener);
    auto* m = vexo::animation::NewRecord<ANIMATE_MOVE_PARAM_T>(t, kDropSpeed, kDropAccel);
    if (m != nullptr) {
        m->surface = photo;
        m->fromX = tile.x;
        m->fromY = top;
        m->toX = tile.x;
        m->toY = tile.y;
        AddMoveFrame(m);
    } else {
        delete photo;
    }
    Launch(t, std::move(f));
    return true;
}

CMemoryFrameSurface* BoardWidget::PhotographPoint(const BoardGeometry& g, unsigned x, unsigned y,
                                                  Look look) {
    CDisplayManage* dm = GetDisplayManage();
    if (dm == nullptr) {
        return nullptr;
    }
    WRect tile = g.StoneRect(x, y);
    CMemoryFrameSurface* s = CreateWidgetSurface(&tile);
    if (s == nullptr) {
        return nullptr;
    }
    vexo::widgets::FillClipped(s, tile, kWoodColour);
    DrawGrid(s, g, tile);
    DrawCoordinates(s, g, tile);
    DrawLook(s, g, StonesFor(*dm, g.Cell()), tile, x, y, look);
    dm->EndMemoryPaint(s);
    return s;
}

void BoardWidget::StartZoom(const BoardGeometry& g, unsigned point) {
    const unsigned x = point % g.Lines(), y = point / g.Lines();
    Look stone;
    stone.stone = holds_[point];
    CMemoryFrameSurface* photo = PhotographPoint(g, x, y, stone);
    // What the shrinking stone uncovers: the point as it is without it.
    CMemoryFrameSurface* empty = PhotographPoint(g, x, y, LookAt(x, y, false));
    auto f = std::make_shared<Flight>();
    f->drop = false;
    f->point = point;
    f->repaint = g.StoneRect(x, y);
    f->background = empty;
    if (photo == nullptr || empty == nullptr) {
        delete photo;
        Land(f);
        return;
    }
    WRect b;
    empty->GetRect(&b);
    photo->AddBackGround(&b, empty->GetSurfaceBitmap());
    CAnimateThread* t = vexo::animation::CreateUiHeardAnimateThread(&listener);
    auto* z = vexo::animation::NewRecord<ANIMATE_ZOOM_PARAM_T>(t, kZoomSpeed, kZoomAccel);
    if (z != nullptr) {
        z->surface = photo;
        z->zoomIn = false;
        z->factor = 1.0f;
        z->maxScale = kZoomScale;
        AddZoomFrame(z);
    } else {
        delete photo;
    }
    Launch(t, std::move(f));
}

void BoardWidget::Launch(CAnimateThread* t, std::shared_ptr<Flight> f) {
    // The last frame names this widget: its end is ours (and ForgetWidget reaches it).
    auto* end = vexo::animation::NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
    if (end != nullptr) {
        end->ticks = 1;
        end->widget = this;
        AddTickTickFrame(end);
    }
    if (end == nullptr) {
        StartThread(t);  // it runs its course unheard; the flight lands now
        Land(f);
        return;
    }
    flights_[t] = std::move(f);
    StartThread(t);
}

void BoardWidget::HandleModelEvent(ModelEvent* e) {
    if (e->type != ANIMATE_EVENT_THREAD_END || e->length < int(sizeof(ANIMATE_THREAD_END_T))) {
        return;
    }
    const auto* end = reinterpret_cast<const ANIMATE_THREAD_END_T*>(e->data);
    if (end->param == nullptr || end->param->widget != this) {
        return;
    }
    // Heard on the UI thread (CreateUiHeardAnimateThread). The sequence still lives
    // here: its address names our flight.
    auto it = flights_.find(end->param->thread);
    if (it == flights_.end()) {
        return;
    }
    std::shared_ptr<Flight> f = std::move(it->second);
    flights_.erase(it);
    Land(f);
}

void BoardWidget::Land(const std::shared_ptr<Flight>& f) {
    const BoardGeometry g = Geometry();
    holds_.erase(f->point);
    // Whatever the flight drew over is drawn again as the picture says.
    WRect r = f->repaint;
    InvalidateRectAsScreen(&r, nullptr);
    if (!f->drop || g.Lines() == 0) {
        return;
    }
    // The stone is down: what it took goes.
    for (unsigned point : f->captured) {
        if (holds_.count(point) != 0) {
            StartZoom(g, point);
        }
    }
}

}  // namespace vexo::board
