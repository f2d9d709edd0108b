// The real timer ticking while the UI thread adds and removes sequences and widgets:
// widget work reaches the UI thread through its host loop; run under TSan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "vexo/animation/animate_engine.h"
#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_widget.h"
#include "vexo/core/memory.h"
#include "vexo/platform/host_loop.h"
#include "widgets/widget_fixture.h"

namespace {

using vexo::widgets::testing::FillWidget;
using vexo::widgets::testing::Screen;

// Zeroing makes each field the caller leaves unset read as 0 or null. No constructor runs, so T
// must be a plain struct. The memory comes from VEXO_MALLOC because an accepted record passes to
// the engine.
template <class T>
T* Record(CAnimateThread* t, float speed) {
    auto* p = static_cast<T*>(VEXO_MALLOC(int(sizeof(T))));
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->thread = t;
    p->speed = speed;
    return p;
}

// Two threads share the engine here: the timer thread ticks every millisecond while this one edits
// the list, the bar and the sequences. Widgets are touched only from this thread, when it calls
// them or runs the loop.
TEST(EngineThreaded, UiThreadEditsWhileTheTimerTicks) {
    vexo::platform::CHostLoop loop;
    Screen scr(240, 200);
    CListWidget list;
    WRect lr(0, 0, 120, 200);
    list.SetRect(&lr, true);
    scr.root.InsertWidget(&list, ZORDER_NORMAL);
    std::vector<std::unique_ptr<FillWidget>> icons;  // outlive the bar, which frees their
                                                     // reflections
    CBarWidget bar;
    WRect br(120, 0, 120, 100);
    bar.SetRect(&br, true);
    scr.root.InsertWidget(&bar, ZORDER_NORMAL);
    scr.root.SetDisplayManage(&scr.dm);
    for (int i = 0; i < 2; ++i) {
        icons.push_back(std::make_unique<FillWidget>(0, 0, 30, 30, 0x00FF00));
        bar.AddItem(icons.back().get(), -1);
    }
    scr.PaintAll();

    // Set before the engine starts, so that the first tick already has a loop to send widget work
    // to.
    vexo::animation::SetUiLoop(&loop);
    StartAnimateEngine(1);
    ModelListener ear;  // a bare listener of sequence ends
    std::vector<std::unique_ptr<FillWidget>> items;
    CAnimateEngine* engine = vexo::animation::GetAnimateEngine();
    for (int round = 0; round < 40; ++round) {
        items.push_back(std::make_unique<FillWidget>(0, 0, 10, 20, 0x2040F0 + round));
        list.AddItem(items.back().get(), -1);
        // Happens in rounds 2, 5 and so on up to 38, 13 times in all, so the list keeps growing
        // while items leave it.
        if (round % 3 == 2) {
            list.RemoveItem(0);  // slides out; the followers glide up
        }
        // The pointer jumps between x 135 and 175, 15 and 55 pixels into the bar, so successive
        // rounds give it different positions.
        WPoint over(135 + (round % 2) * 40, 20);
        bar.HandleMouseEvent(WEVENT_MOUSE_MOVE, &over, 0);  // bounces
        CAnimateThread* t = CreateNewAnimateThread(&ear);
        auto* w = Record<ANIMATE_TICK_TICK_T>(t, 0);
        w->ticks = 1 + round % 4;
        AddTickTickFrame(w);
        StartThread(t);
        // A nonzero result hands the sequence back to the caller, who must delete it. With 1 or 3
        // ticks in the even rounds it may already have ended; the result is then 0 and t must not
        // be touched.
        if (round % 2 == 0 && engine->RemoveAnimateThread(t)) {
            delete t;  // taken back before or while it ticks
        }
        loop.RunUntilIdle();
        std::this_thread::yield();
    }
    // Let everything finish (bounded), the UI thread applying the widget work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine->GetThreadCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        loop.RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(engine->GetThreadCount(), 0);
    vexo::animation::StopAnimateEngine();
    // Runs what was posted before the engine stopped, while the loop is still set and the widgets
    // are alive.
    loop.RunUntilIdle();
    vexo::animation::SetUiLoop(nullptr);
    EXPECT_TRUE(engine->CheckInvariants());
    // The listener is a local, so the engine must drop its pointer before the test returns.
    engine->RemoveAnimateListener(&ear);
    // Items are declared after the list and so die first. Each is therefore released from its
    // animations and taken out of the container here, including those already removed during the
    // rounds.
    for (auto& i : items) {
        vexo::animation::ForgetWidget(i.get());
        list.itemContainer.RemoveWidget(i.get());
    }
    for (auto& i : icons) {
        vexo::animation::ForgetWidget(i.get());
    }
    scr.root.RemoveWidget(&list);
    scr.root.RemoveWidget(&bar);
}

// Hears sequence ends and notes on which thread, and whether the engine's lock was free.
struct UiEar {
    UiEar() {
        listener.callback = &UiEar::Hear;
        // The engine passes this pointer back to Hear, so the object must stay where it was built
        // while it is listed.
        listener.context = this;
        listener.enabled = 1;
    }
    static void Hear(void* self, ModelEvent* e) {
        auto* ear = static_cast<UiEar*>(self);
        // The length is checked before the cast, so a shorter event is never read as an end
        // record.
        if (e->type != ANIMATE_EVENT_THREAD_END || e->length < int(sizeof(ANIMATE_THREAD_END_T))) {
            return;
        }
        const auto* end = reinterpret_cast<const ANIMATE_THREAD_END_T*>(e->data);
        // Once false it stays false, so a single call on a wrong thread is enough to fail the
        // test.
        ear->onUiThread = ear->onUiThread && std::this_thread::get_id() == ear->ui;
        // The engine's lock is free: another thread can take it meanwhile.
        std::thread other([&]() {
            vexo::platform::CRecursiveLockGuard g(vexo::animation::GetAnimateEngine()->lock);
        });
        // The lock is recursive, so taking it on this thread would succeed even if this thread
        // already held it. A second thread gets it only when it is free; otherwise this join would
        // hang.
        other.join();
        // Copies the kind, not the pointer, since the record is only known to be readable during
        // the call.
        ear->records.push_back(end->param->kind);  // the record is still readable
        ++ear->heard;
    }
    ModelListener listener;
    // Taken at construction, so the object has to be built on the UI thread.
    std::thread::id ui = std::this_thread::get_id();
    bool onUiThread = true;
    int heard = 0;
    std::vector<int> records;
};

TEST(EngineThreaded, UiHeardEndsArriveOnTheUiThreadWithoutTheEnginesLock) {
    vexo::platform::CHostLoop loop;
    vexo::animation::SetUiLoop(&loop);
    StartAnimateEngine(1);
    UiEar ear;
    CAnimateEngine* engine = vexo::animation::GetAnimateEngine();
    for (int i = 0; i < 20; ++i) {
        CAnimateThread* t = vexo::animation::CreateUiHeardAnimateThread(&ear.listener);
        auto* w = Record<ANIMATE_TICK_TICK_T>(t, 0);
        // Set by hand because Hear reads it back and the test compares it.
        w->kind = ANIMATE_KIND_TICK_TICK;
        w->ticks = 1 + i % 3;
        ASSERT_TRUE(AddTickTickFrame(w));
        ASSERT_TRUE(StartThread(t));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both conditions are needed: ends are delivered through the loop, so the count of heard ends
    // and the count of live sequences need not settle together. The deadline turns a lost end into
    // a failure instead of a hang.
    while ((ear.heard < 20 || engine->GetThreadCount() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        loop.RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    vexo::animation::StopAnimateEngine();
    loop.RunUntilIdle();
    vexo::animation::SetUiLoop(nullptr);
    engine->RemoveAnimateListener(&ear.listener);
    EXPECT_EQ(ear.heard, 20);
    EXPECT_TRUE(ear.onUiThread);
    EXPECT_EQ(ear.records, std::vector<int>(20, ANIMATE_KIND_TICK_TICK));
    EXPECT_EQ(engine->GetThreadCount(), 0);
}

}  // namespace
