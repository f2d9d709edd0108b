// The host loop of one window, on the user-interface thread: work posted from any thread,
// input and window events, and timer ticks delivered on the loop's thread.
//
// Threads: the loop runs on the thread that calls Run() or RunUntilIdle() (the loop
// thread; one at a time). Post, PostInput, PostWindowEvent, Quit and the timer calls are
// thread-safe. Handlers and posted work run on the loop thread only, never under the
// loop's lock, so they may post, start and cancel timers, and quit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/input.h"
#include "vexo/platform/timer.h"

namespace vexo::platform {

// Where a loop waits when it has nothing to run: a window backend's event queue. Run()
// calls Wait() on the loop thread when the loop is empty; Wait() blocks until the source
// has events (which it delivers through the loop, on the loop thread) or until Wake() is
// called. Wake() is called from any thread, each time work is posted.
class VEXO_API CEventSource {
  public:
    virtual ~CEventSource() = default;
    // Delivers what is pending without blocking. Loop thread.
    virtual void Poll() = 0;
    // Blocks until something is pending or Wake(), then delivers it. Loop thread.
    virtual void Wait() = 0;
    // Makes a Wait() in progress (or the next one) return. Any thread.
    virtual void Wake() = 0;
};

class VEXO_API CHostLoop {
  public:
    using Task = std::function<void()>;
    using InputHandler = std::function<void(const InputEvent&)>;
    using WindowHandler = std::function<void(const WindowEvent&)>;

    CHostLoop();
    // Cancels the loop's timers and drops what is still queued. No other thread may post
    // to it any more.
    ~CHostLoop();
    CHostLoop(const CHostLoop&) = delete;
    CHostLoop& operator=(const CHostLoop&) = delete;

    // Queues fn to run on the loop thread after everything posted before it (FIFO, also
    // between threads: the order in which Post calls took the lock). Any thread. False,
    // and fn is dropped, when memory runs out.
    bool Post(Task fn);
    // Queues an input or window event for the handler (in line with posted work).
    void PostInput(const InputEvent& e);
    void PostWindowEvent(const WindowEvent& e);
    // The handlers that receive the events; set them before events arrive. Loop thread.
    void SetInputHandler(InputHandler h);
    void SetWindowHandler(WindowHandler h);
    // Delivers an event now, on the loop thread (a backend's translation calls these).
    void DeliverInput(const InputEvent& e);
    void DeliverWindowEvent(const WindowEvent& e);

    // A periodic timer whose ticks run on the loop thread. A tick waits its turn in the
    // queue; while one is still queued, later ticks of the same timer are dropped, so a
    // busy loop sees no burst. kNoTimer when the timer service refuses (see StartTimer).
    TimerId StartTimer(uint32_t periodMs, Task fn);
    // Cancels a timer of this loop: no tick of it runs afterwards, even one already
    // queued. False when id is not a running timer of this loop. Any thread.
    bool CancelTimer(TimerId id);

    // Runs posted work and events until the queue is empty, including what they post;
    // polls the event source first. Does not wait. Returns the number of items run.
    int RunUntilIdle();
    // Runs until Quit(): work as it arrives, waiting on the event source (or for posts)
    // when there is none. Returns at once when Quit() was called before.
    void Run();
    // Makes Run() return after the item that runs now; any thread. Until ResetQuit(),
    // later Run() calls return at once.
    void Quit();
    bool QuitRequested() const;
    void ResetQuit();

    // The backend's event queue to wait on (null: wait for posts only); not owned, set
    // before Run() and kept until the loop ends.
    void SetEventSource(CEventSource* source);
    // True on the thread that runs the loop now, or last ran it.
    bool IsLoopThread() const;

  private:
    struct TimerState;
    struct State;  // the queue, the timers, the handlers and their lock (host_loop.cpp)
    bool RunOne();
    CEventSource* Source() const;

    // Null only when it could not be allocated: such a loop refuses posts and timers and
    // runs nothing.
    std::unique_ptr<State> state_;
};

}  // namespace vexo::platform
