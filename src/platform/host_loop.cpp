// The host loop: a FIFO of work for the user-interface thread, fed from any thread.
#include "vexo/platform/host_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "core/alloc_boundary.h"
#include "vexo/platform/thread.h"

namespace vexo::platform {

// One timer of the loop. The timer service's callback (on the timer's thread, or inside
// a manual clock's Advance) only queues a tick; the tick runs fn on the loop thread.
struct CHostLoop::TimerState {
    Task fn;
    std::atomic<bool> queued{false};     // a tick waits in the queue
    std::atomic<bool> cancelled{false};  // set before the service's timer is cancelled
};

struct CHostLoop::State {
    // Guards the queue, the timer list and the loop's state; held for no callback. Taken
    // after a window's pixel lock (a window posting its present); takes no other lock.
    mutable CMutex mutex;
    std::condition_variable wake;  // a post arrived or Quit() was called
    std::deque<Task> queue VEXO_GUARDED_BY(mutex);
    bool quit VEXO_GUARDED_BY(mutex) = false;
    CEventSource* source VEXO_GUARDED_BY(mutex) = nullptr;
    std::map<TimerId, std::shared_ptr<TimerState>> timers VEXO_GUARDED_BY(mutex);
    InputHandler inputHandler;  // loop thread only
    WindowHandler windowHandler;
    uint32_t loopThread VEXO_GUARDED_BY(mutex) = 0;
};

// (The queue allocates as it is made, so a nothrow new alone would not do.)
CHostLoop::CHostLoop()
    : state_(core::OnBadAlloc(static_cast<State*>(nullptr), [] { return new State; })) {
    if (state_) {
        CLockGuard lock(state_->mutex);
        state_->loopThread = GetCurrentThreadId();
    }
}

CHostLoop::~CHostLoop() {
    if (!state_) {
        return;
    }
    State& s = *state_;
    std::map<TimerId, std::shared_ptr<TimerState>> timers;
    {
        CLockGuard lock(s.mutex);
        timers.swap(s.timers);
    }
    for (auto& [id, st] : timers) {
        st->cancelled = true;
        platform::CancelTimer(id);  // waits for a callback that is queueing a tick
    }
    // What is still queued is dropped one by one, each destroyed outside the lock (an
    // empty deque to swap with would allocate, and a destructor must not fail).
    for (;;) {
        Task dropped;
        {
            CLockGuard lock(s.mutex);
            if (s.queue.empty()) {
                break;
            }
            dropped = std::move(s.queue.front());
            s.queue.pop_front();
        }
    }
}

bool CHostLoop::Post(Task fn) {
    if (!fn || !state_) {
        return false;
    }
    State& s = *state_;
    CEventSource* source;
    {
        CLockGuard lock(s.mutex);
        try {
            s.queue.push_back(std::move(fn));
        } catch (const std::bad_alloc&) {
            return false;
        }
        source = s.source;
    }
    s.wake.notify_one();
    if (source) {
        source->Wake();
    }
    return true;
}

void CHostLoop::PostInput(const InputEvent& e) {
    core::RanWithoutBadAlloc([&] { Post([this, e] { DeliverInput(e); }); });
}

void CHostLoop::PostWindowEvent(const WindowEvent& e) {
    core::RanWithoutBadAlloc([&] { Post([this, e] { DeliverWindowEvent(e); }); });
}

void CHostLoop::SetInputHandler(InputHandler h) {
    if (state_) {
        state_->inputHandler = std::move(h);
    }
}

void CHostLoop::SetWindowHandler(WindowHandler h) {
    if (state_) {
        state_->windowHandler = std::move(h);
    }
}

void CHostLoop::DeliverInput(const InputEvent& e) {
    if (state_ && state_->inputHandler) {
        state_->inputHandler(e);
    }
}

void CHostLoop::DeliverWindowEvent(const WindowEvent& e) {
    if (state_ && state_->windowHandler) {
        state_->windowHandler(e);
    }
}

TimerId CHostLoop::StartTimer(uint32_t periodMs, Task fn) {
    if (!fn || !state_) {
        return kNoTimer;
    }
    State& s = *state_;
    auto st = core::OnBadAlloc(std::shared_ptr<TimerState>(),
                               [] { return std::make_shared<TimerState>(); });
    if (!st) {
        return kNoTimer;
    }
    st->fn = std::move(fn);
    // A tick that cannot be queued for lack of memory is dropped; the next one tries
    // again.
    auto onTick = [this, st] {
        if (st->queued.exchange(true)) {
            return;  // a tick of this timer still waits in the queue
        }
        auto tick = [st] {
            st->queued = false;
            if (!st->cancelled) {
                st->fn();
            }
        };
        if (!core::OnBadAlloc(false, [&] { return Post(tick); })) {
            st->queued = false;
        }
    };
    // (Wrapping onTick in the service's std::function allocates too.)
    TimerId id = core::OnBadAlloc(kNoTimer, [&] { return platform::StartTimer(periodMs, onTick); });
    if (id == kNoTimer) {
        return kNoTimer;
    }
    bool kept = true;
    {
        CLockGuard lock(s.mutex);
        try {
            s.timers[id] = st;
        } catch (const std::bad_alloc&) {
            kept = false;
        }
    }
    if (!kept) {  // cancelled outside the lock: a tick may be waiting for it in Post
        st->cancelled = true;
        platform::CancelTimer(id);
        return kNoTimer;
    }
    return id;
}

bool CHostLoop::CancelTimer(TimerId id) {
    if (!state_) {
        return false;
    }
    State& s = *state_;
    std::shared_ptr<TimerState> st;
    {
        CLockGuard lock(s.mutex);
        auto it = s.timers.find(id);
        if (it == s.timers.end()) {
            return false;
        }
        st = std::move(it->second);
        s.timers.erase(it);
    }
    st->cancelled = true;
    platform::CancelTimer(id);
    return true;
}

CEventSource* CHostLoop::Source() const {
    if (!state_) {
        return nullptr;
    }
    CLockGuard lock(state_->mutex);
    return state_->source;
}

bool CHostLoop::RunOne() {
    if (!state_) {
        return false;
    }
    State& s = *state_;
    Task fn;
    {
        CLockGuard lock(s.mutex);
        if (s.queue.empty()) {
            return false;
        }
        fn = std::move(s.queue.front());
        s.queue.pop_front();
    }
    fn();
    return true;
}

int CHostLoop::RunUntilIdle() {
    if (!state_) {
        return 0;
    }
    {
        CLockGuard lock(state_->mutex);
        state_->loopThread = GetCurrentThreadId();
    }
    if (CEventSource* source = Source()) {
        source->Poll();
    }
    int n = 0;
    while (RunOne()) {
        ++n;
    }
    return n;
}

void CHostLoop::Run() {
    if (!state_) {
        return;
    }
    State& s = *state_;
    {
        CLockGuard lock(s.mutex);
        s.loopThread = GetCurrentThreadId();
    }
    for (;;) {
        CEventSource* source = Source();
        if (source) {
            source->Poll();
        }
        if (QuitRequested()) {
            return;
        }
        if (RunOne()) {
            continue;
        }
        if (source) {
            source->Wait();  // a post or Quit() wakes it
            continue;
        }
        CLockGuard lock(s.mutex);
        CCondWait(s.wake, s.mutex,
                  [&s]() VEXO_REQUIRES(s.mutex) { return s.quit || !s.queue.empty(); });
    }
}

void CHostLoop::Quit() {
    if (!state_) {
        return;
    }
    State& s = *state_;
    CEventSource* source;
    {
        CLockGuard lock(s.mutex);
        s.quit = true;
        source = s.source;
    }
    s.wake.notify_all();
    if (source) {
        source->Wake();
    }
}

bool CHostLoop::QuitRequested() const {
    if (!state_) {
        return true;
    }
    CLockGuard lock(state_->mutex);
    return state_->quit;
}

void CHostLoop::ResetQuit() {
    if (!state_) {
        return;
    }
    CLockGuard lock(state_->mutex);
    state_->quit = false;
}

void CHostLoop::SetEventSource(CEventSource* source) {
    if (!state_) {
        return;
    }
    CLockGuard lock(state_->mutex);
    state_->source = source;
}

bool CHostLoop::IsLoopThread() const {
    if (!state_) {
        return false;
    }
    CLockGuard lock(state_->mutex);
    return state_->loopThread == GetCurrentThreadId();
}

}  // namespace vexo::platform
