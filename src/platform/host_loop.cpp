// The host loop: a FIFO of work for the user-interface thread, fed from any thread.
#include "vexo/platform/host_loop.h"

#include <atomic>
#include <utility>
#include <vector>

#include "vexo/platform/thread.h"

namespace vexo::platform {

// One timer of the loop. The timer service's callback (on the timer's thread, or inside
// a manual clock's Advance) only queues a tick; the tick runs fn on the loop thread.
struct CHostLoop::TimerState {
    Task fn;
    std::atomic<bool> queued{false};     // a tick waits in the queue
    std::atomic<bool> cancelled{false};  // set before the service's timer is cancelled
};

CHostLoop::CHostLoop() : loopThread_(GetCurrentThreadId()) {}

CHostLoop::~CHostLoop() {
    std::map<TimerId, std::shared_ptr<TimerState>> timers;
    {
        CLockGuard lock(mutex_);
        timers.swap(timers_);
    }
    for (auto& [id, st] : timers) {
        st->cancelled = true;
        platform::CancelTimer(id);  // waits for a callback that is queueing a tick
    }
    std::deque<Task> dropped;
    CLockGuard lock(mutex_);
    dropped.swap(queue_);
}

void CHostLoop::Post(Task fn) {
    if (!fn) {
        return;
    }
    CEventSource* source;
    {
        CLockGuard lock(mutex_);
        queue_.push_back(std::move(fn));
        source = source_;
    }
    wake_.notify_one();
    if (source) {
        source->Wake();
    }
}

void CHostLoop::PostInput(const InputEvent& e) {
    Post([this, e] { DeliverInput(e); });
}

void CHostLoop::PostWindowEvent(const WindowEvent& e) {
    Post([this, e] { DeliverWindowEvent(e); });
}

void CHostLoop::SetInputHandler(InputHandler h) {
    inputHandler_ = std::move(h);
}

void CHostLoop::SetWindowHandler(WindowHandler h) {
    windowHandler_ = std::move(h);
}

void CHostLoop::DeliverInput(const InputEvent& e) {
    if (inputHandler_) {
        inputHandler_(e);
    }
}

void CHostLoop::DeliverWindowEvent(const WindowEvent& e) {
    if (windowHandler_) {
        windowHandler_(e);
    }
}

TimerId CHostLoop::StartTimer(uint32_t periodMs, Task fn) {
    if (!fn) {
        return kNoTimer;
    }
    auto st = std::make_shared<TimerState>();
    st->fn = std::move(fn);
    TimerId id = platform::StartTimer(periodMs, [this, st] {
        if (!st->queued.exchange(true)) {
            Post([st] {
                st->queued = false;
                if (!st->cancelled) {
                    st->fn();
                }
            });
        }
    });
    if (id != kNoTimer) {
        CLockGuard lock(mutex_);
        timers_[id] = st;
    }
    return id;
}

bool CHostLoop::CancelTimer(TimerId id) {
    std::shared_ptr<TimerState> st;
    {
        CLockGuard lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            return false;
        }
        st = std::move(it->second);
        timers_.erase(it);
    }
    st->cancelled = true;
    platform::CancelTimer(id);
    return true;
}

CEventSource* CHostLoop::Source() const {
    CLockGuard lock(mutex_);
    return source_;
}

bool CHostLoop::RunOne() {
    Task fn;
    {
        CLockGuard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        fn = std::move(queue_.front());
        queue_.pop_front();
    }
    fn();
    return true;
}

int CHostLoop::RunUntilIdle() {
    {
        CLockGuard lock(mutex_);
        loopThread_ = GetCurrentThreadId();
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
    {
        CLockGuard lock(mutex_);
        loopThread_ = GetCurrentThreadId();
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
        CLockGuard lock(mutex_);
        CCondWait(wake_, mutex_,
                  [this]() VEXO_REQUIRES(mutex_) { return quit_ || !queue_.empty(); });
    }
}

void CHostLoop::Quit() {
    CEventSource* source;
    {
        CLockGuard lock(mutex_);
        quit_ = true;
        source = source_;
    }
    wake_.notify_all();
    if (source) {
        source->Wake();
    }
}

bool CHostLoop::QuitRequested() const {
    CLockGuard lock(mutex_);
    return quit_;
}

void CHostLoop::ResetQuit() {
    CLockGuard lock(mutex_);
    quit_ = false;
}

void CHostLoop::SetEventSource(CEventSource* source) {
    CLockGuard lock(mutex_);
    source_ = source;
}

bool CHostLoop::IsLoopThread() const {
    CLockGuard lock(mutex_);
    return loopThread_ == GetCurrentThreadId();
}

}  // namespace vexo::platform
