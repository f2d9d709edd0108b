// vexo-anim-jitter: how late the animation ticks finish on the real timer at a 16 ms
// period while a 1024 x 768 scene keeps animating: a list removing and re-adding items,
// a bar bouncing its icons, a row of cards turning, surfaces zooming. The UI thread (this
// one) runs the host loop that applies the widget work and restarts the animations.
//   vexo-anim-jitter [--seconds S] [--period MS]   (defaults 10 and 16; a 1 ms period
//   shows how many frames the scene can draw per second)
// A tick's lateness is the time from its due time to the end of the flush it drew
// (the window frame on the timer thread); periods before the first animation starts
// (300 ms) have nothing to draw. Beside it, a plain sleep_until loop at the same period.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vexo/animation/animate_engine.h"
#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_3d_widget.h"
#include "vexo/animation/list_widget.h"
#include "vexo/core/memory.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/container_widget.h"

using Clock = std::chrono::steady_clock;

namespace {

int kPeriod = 16;  // --period

// Timestamps the frames that end on a thread other than the UI thread.
class TimedWindow : public vexo::platform::CHeadlessWindow {
  public:
    TimedWindow(int w, int h, uint32_t ui) : CHeadlessWindow(w, h), ui_(ui) {}
    void OnEndFrame() override {
        CHeadlessWindow::OnEndFrame();
        if (vexo::platform::GetCurrentThreadId() != ui_) {
            std::lock_guard<std::mutex> l(m);
            ends.push_back(Clock::now());
        }
    }
    std::mutex m;
    std::vector<Clock::time_point> ends;

  private:
    uint32_t ui_;
};

class Card : public CWidget {
  public:
    explicit Card(int colour) { bkColor = colour; }
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        s->FillRect(&r, bkColor);
        WRect inner(r.x + 4, r.y + 4, r.w - 8, r.h / 3);
        s->FillRect(&inner, bkColor ^ 0xFFFFFF);
        return 0;
    }
};

class Panel : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetViewPort(&r);
        ClientToScreen(&r);
        s->FillRect(&r, bkColor);
        return CContainerWidget::CustDraw(s);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--period") == 0) {
            kPeriod = std::clamp(std::atoi(argv[i + 1]), 1, 1000);
        }
    }
    const int W = 1024, H = 768;
    TimedWindow win(W, H, vexo::platform::GetCurrentThreadId());
    CDisplayManage dm(&win, W, H);
    Panel root;
    root.SetRect(0, 0, W, H);
    root.bkColor = 0x302820;
    CListWidget list;
    WRect lr(20, 20, 300, 700);
    list.bkColor = 0x505050;
    list.SetRect(&lr, /*flag=*/true);
    root.InsertWidget(&list, ZORDER_NORMAL);
    CBarWidget bar;
    WRect br(360, 20, 640, 160);
    bar.bkColor = 0x202020;
    bar.SetRect(&br, /*flag=*/true);
    root.InsertWidget(&bar, ZORDER_NORMAL);
    C3DListWidget row;
    WRect rr(360, 220, 640, 300);
    row.bkColor = 0x101830;
    row.SetRect(&rr, /*flag=*/true);
    root.InsertWidget(&row, ZORDER_NORMAL);
    std::vector<std::unique_ptr<Card>> items, icons, cards;
    for (int i = 0; i < 12; ++i) {
        items.push_back(std::make_unique<Card>(0x2050A0 + i * 0x0A0C10));
        items.back()->SetRect(0, 0, 300, 50);
    }
    for (int i = 0; i < 10; ++i) {
        icons.push_back(std::make_unique<Card>(0x40C0F0 - i * 0x0A0A00));
        icons.back()->SetRect(0, 0, 48, 48);
    }
    for (int i = 0; i < 8; ++i) {
        cards.push_back(std::make_unique<Card>(0xF0A040 - i * 0x100800));
        cards.back()->SetRect(0, 0, 160, 220);
    }
    root.SetDisplayManage(&dm);
    for (auto& i : items) {
        list.AddItem(i.get(), -1);
    }
    for (auto& i : icons) {
        bar.AddItem(i.get(), -1);
    }
    for (auto& c : cards) {
        row.AddItem(c.get(), -1);
    }
    row.SetFocusItem(cards[0].get());
    row.ReCalLayout(/*turnFocus=*/true);
    dm.RegisterRootContainer(&root);
    dm.SetDisplayReady(true);
    WRect all(0, 0, W, H);
    root.InvalidateScreenArea(&all);

    vexo::platform::CHostLoop loop;
    vexo::animation::SetUiLoop(&loop);
    int round = 0;
    std::vector<CWidget*> removed;
    // Keeps everything moving: every 300 ms something new starts.
    loop.StartTimer(300, [&]() {
        ++round;
        if (list.itemContainer.firstChild && round % 2 == 1) {
            CWidget* first = list.itemContainer.firstChild;
            list.RemoveItem(first);
            removed.push_back(first);
        } else if (!removed.empty() && !removed.front()->IsAnimating()) {
            list.AddItem(removed.front(), -1);
            removed.erase(removed.begin());
            list.InvalidateContent(nullptr);
        }
        WRect ib;
        icons[size_t(round % 10)]->GetRectAsScreen(&ib);
        WPoint over(ib.x + 5, ib.y + 5);
        bar.HandleMouseEvent(WEVENT_MOUSE_MOVE, &over, 0);
        CWidget* from = row.GetSelectedItem();
        CWidget* to = cards[size_t((round % 2) ? 1 : 0)].get();
        row.SetFocusItem(to);
        row.PlayItemSwitchAnimation(from, to);
        auto* z = static_cast<ANIMATE_ZOOM_PARAM_T*>(VEXO_MALLOC(sizeof(ANIMATE_ZOOM_PARAM_T)));
        std::memset(static_cast<void*>(z), 0, sizeof *z);
        z->thread = CreateNewAnimateThread(nullptr);
        z->surface =
            icons[size_t((round + 5) % 10)]->CreateMemoryFrameSurface(nullptr, /*flag=*/false);
        z->speed = 0.05f;
        z->zoomIn = true;
        z->factor = 1.0f;
        z->maxScale = 2;
        if (z->surface) {
            AddZoomFrame(z);
            StartThread(z->thread);
        } else {
            VEXO_FREE(z);
        }
    });
    const Clock::time_point t0 = Clock::now();
    StartAnimateEngine(kPeriod);
    // The peer, in the same run: a plain sleep_until loop at the same period.
    std::vector<double> peerLate;
    std::atomic<bool> stop{false};
    std::thread peer([&]() {
        const Clock::time_point p0 = Clock::now();
        for (int64_t k = 1; !stop.load(); ++k) {
            const Clock::time_point due = p0 + std::chrono::milliseconds(kPeriod * k);
            std::this_thread::sleep_until(due);
            peerLate.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - due).count());
        }
    });
    std::thread stopper([&]() {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        loop.Quit();
    });
    loop.Run();
    stopper.join();
    stop.store(true);
    peer.join();
    vexo::animation::StopAnimateEngine();
    loop.RunUntilIdle();
    vexo::animation::SetUiLoop(nullptr);

    std::vector<double> late;
    int64_t lastK = 0;
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> l(win.m);
        for (Clock::time_point t : win.ends) {
            const double ms = std::chrono::duration<double, std::milli>(t - t0).count();
            const int64_t k = int64_t(ms / kPeriod);
            if (k == lastK) {
                continue;  // a second frame in one period: the tick's own is counted
            }
            if (k > lastK + 1 && lastK > 0) {
                dropped += uint64_t(k - lastK - 1);
            }
            lastK = k;
            late.push_back(ms - double(k) * kPeriod);
        }
    }
    std::printf("animated scene %dx%d, %d s at %d ms: %zu ticks drawn (%.1f per second)\n", W, H,
                seconds, kPeriod, late.size(), double(late.size()) / seconds);
    std::printf(
        "tick end lateness p50 %.3f ms  p99 %.3f ms  max %.3f ms  periods without a tick "
        "frame %llu\n",
        Percentile(late, 0.5), Percentile(late, 0.99), Percentile(late, 1.0),
        static_cast<unsigned long long>(dropped));
    std::printf("peer sleep_until loop lateness p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
                Percentile(peerLate, 0.5), Percentile(peerLate, 0.99), Percentile(peerLate, 1.0));
    for (auto& i : items) {
        vexo::animation::ForgetWidget(i.get());
        list.itemContainer.RemoveWidget(i.get());
    }
    for (auto& c : cards) {
        vexo::animation::ForgetWidget(c.get());
        row.itemContainer.RemoveWidget(c.get());
    }
    for (auto& i : icons) {
        vexo::animation::ForgetWidget(i.get());
    }
    root.RemoveWidget(&list);
    root.RemoveWidget(&bar);
    root.RemoveWidget(&row);
    return 0;
}
