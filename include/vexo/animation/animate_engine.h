// The animation engine: one process-wide CAnimateEngine listening to the process-wide
// multimedia timer; each tick advances every started sequence (CAnimateThread) by one
// step of its current frame (CAnimateFrame: a record and the controller that carries it
// out), then lets the surfaces and widgets show the step.
//
// A tick runs in three phases, on the timer thread (inside CManualClock::Advance under a
// manual clock):
//   1. under the engine's lock: sequences marked for deletion are destroyed, every
//      controller computes its step, frame ends (4) and sequence ends (5) are sent and
//      the next frames started. The listeners given to CreateNewAnimateThread hear them
//      here, on the timer thread, with the engine's lock held; those given to
//      vexo::animation::CreateUiHeardAnimateThread hear code 5 in phase 3.
//   2. the engine's lock released, under the current display's locks: the surface work
//      the controllers queued (drawing their memory surfaces, registering them), then
//      one flush of the current display manager.
//   3. the widget work they queued (moving, turning, repainting widgets) goes to the UI
//      thread: posted to the host loop set with vexo::animation::SetUiLoop, or, without
//      one, run at once on the ticking thread (tests on the manual clock, single-threaded
//      hosts).
//
// Threads and locks. The engine's `lock` is re-entrant (listeners and controllers call
// back into the engine) and guards the sequence list, the sequences, their frames and
// controllers, and the engine's listener model. Lock order: the timer's lock, then the
// engine's, then the queue locks below; the display's locks are taken only after the
// engine's is released (phase 2), never together with it. Every exported function here
// may be called from the UI thread; they take the engine's lock.
//
// Lifetimes. The engine is constructed at load before the timer and destroyed after it,
// so the timer has stopped (and no tick runs) when the engine goes; it destroys the
// sequences still listed. A finished sequence is destroyed at the next tick (its records
// with it); its last record's surface, if any, is flagged for removal and destruction
// and the display manager's flush deletes it. A sequence marked for deletion before its
// end (its widget went) first has its frames' surfaces taken off the display in one tick
// (the area they showed is repainted from the tree) and is destroyed at the next. A
// sequence its host takes back (RemoveAnimateThread) and destroys before its end frees
// the surfaces its frames were given and had not yet handed to the display (a photograph
// waiting behind a pause); the display destroys those it was handed. An ended sequence
// refuses new frames and a new start. A listener that hears event 5 may
// read the record during that call only.
#pragma once

#include <functional>
#include <list>
#include <vector>

#include "vexo/animation/animate_param.h"
#include "vexo/animation/mm_timer.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/thread.h"

namespace vexo::platform {
class CHostLoop;
}

class VEXO_API CAnimateFrame {
  public:
    CAnimateFrame(CMemoryFrameSurface* surface, ANIMATE_PARAM_T_struct* param);
    // Destroys the controller and frees the record (VEXO_FREE).
    ~CAnimateFrame();
    CAnimateFrame(const CAnimateFrame&) = delete;
    CAnimateFrame& operator=(const CAnimateFrame&) = delete;

    void Start();
    void Update(void* data);
    void AddListener(ModelListener* l);

    CMemoryFrameSurface* surface;              // not owned
    CAnimateController* controller = nullptr;  // owned
    ANIMATE_PARAM_T_struct* param;             // owned
    CAnimateFrame* next = nullptr;
    CAnimateFrame* prev = nullptr;
    // After the fields above, which keep their order: the sequence's ear on this frame's
    // controller. A listener record stands in one model only, so every frame has its own
    // copy of the sequence's.
    ModelListener ear;
};

class VEXO_API CAnimateThread {
  public:
    CAnimateThread();
    // Destroys every frame; before the sequence's end, also the frames' surfaces that
    // no display was handed (under the display's locks: a host destroys a sequence it
    // took back without the engine's lock held).
    ~CAnimateThread();
    CAnimateThread(const CAnimateThread&) = delete;
    CAnimateThread& operator=(const CAnimateThread&) = delete;

    // Builds and appends the frame for param's kind; a kind without a controller adds
    // nothing and returns false (the record stays the caller's). Engine lock held.
    bool AddNewAnimateFrame(CMemoryFrameSurface* surface, ANIMATE_PARAM_T_struct* param);
    // Unlinks f (not destroyed): 1, or 0 when not listed.
    int RemoveAnimateFrame(CAnimateFrame* f);
    // With frames: running, first frame started and current. Without: nothing.
    void Start();
    void Stop() { stopped = true; }
    bool IsStop() const { return stopped; }
    void DeleteMe() { deleteMe = true; }
    int IsDelete() const { return deleteMe ? 1 : 0; }
    void AddListener(ModelListener* l) { model.AddListener(l); }
    // The frame after the one whose controller is c; null for the last or an unknown c.
    CAnimateFrame* GetNextFrame(CAnimateController* c);
    void SetNextFrame(CAnimateFrame* f);
    void Update(void* data);
    // Chains frames on code 4; the last frame's end sends code 5.
    static void HandleAnimateInteractionEvent(void* thread, ModelEvent* e);

    bool stopped = true;
    bool deleteMe = false;
    CAnimateThread* next = nullptr;
    CAnimateThread* prev = nullptr;
    int frameCount = 0;
    CAnimateFrame* firstFrame = nullptr;
    CAnimateFrame* lastFrame = nullptr;
    CModel model;
    ModelListener listener;
    CAnimateFrame* currentFrame = nullptr;
    // After the fields above, which keep their order: the engine's ear on this sequence
    // (a copy of the engine's listener, one record per model).
    ModelListener engineEar;
    // The surfaces of the frames have been handed to the display for removal (at the
    // sequence's end, or when it was abandoned before its end).
    bool surfacesEnded = false;
    // End deliveries to UI-thread listeners still to run: the sequence (and its records)
    // stays until they have.
    int uiPins = 0;
};

class VEXO_API CAnimateEngine : public CMMTimerListener {
  public:
    // A disabled listener and no timer.
    CAnimateEngine();
    // Destroys every listed sequence. The timer must have stopped.
    virtual ~CAnimateEngine();
    CAnimateEngine(const CAnimateEngine&) = delete;
    CAnimateEngine& operator=(const CAnimateEngine&) = delete;

    // Enables the listener, attaches to the process-wide timer and starts it.
    void Init(int period);
    // A new, stopped, empty sequence, listed and counted.
    CAnimateThread* AddNewAnimateThread();
    // Unlinks t: 1, or 0 when not listed. The caller owns it afterwards; from inside a
    // tick's callback, mark it with DeleteMe instead of destroying it there.
    int RemoveAnimateThread(CAnimateThread* t);
    // Appends a frame to t (param's kind says which); false, with the record still the
    // caller's, when the kind has no controller, the record lacks the surface or widget
    // its kind works on, or t is not a listed sequence that has not ended (a sequence is
    // destroyed the tick after its end, so a host's pointer to it may be stale).
    bool AddNewFrame(CAnimateThread* t, CMemoryFrameSurface* s, ANIMATE_PARAM_T_struct* p);
    // t's Start under the lock, then the widget work that queued (run or posted, as after
    // a tick). False, and nothing done, when t is not a listed sequence that has not ended.
    bool StartThread(CAnimateThread* t);
    void AddAnimateListener(ModelListener* l);
    // One tick (the three phases above); data is the timer.
    void Update(void* data) override;
    static void HandleAnimateInteractionEvent(void* engine, ModelEvent* e);

    // Stopping, the UI thread's listeners and work, and the list check.
    // Stops the timer: no tick runs after it returns (unless called from a tick).
    void Halt();
    // Unlists l from the engine's listeners, of either thread (a widget going away calls
    // this); a delivery still queued for l is dropped.
    void RemoveAnimateListener(ModelListener* l);
    // Lists l (once) as a listener that hears every sequence end (code 5) on the UI
    // thread: with the widget work after the tick (posted to the UI loop, or run by the
    // ticking thread without one), without the engine's lock held. The record stays
    // valid during the call: the sequence is destroyed only after every such delivery.
    void AddUiAnimateListener(ModelListener* l);
    // At t's end (its last frame's record): queues the delivery of the end to the
    // UI-thread listeners, and keeps t until it has run.
    void QueueUiEnd(CAnimateThread* t, ANIMATE_PARAM_T_struct* record);
    // Surface work of controller owner for phase 2 of the current (or next) tick, run in
    // queue order. Engine lock held.
    void QueueSurfaceWork(CAnimateController* owner, std::function<void()> fn);
    // Drops owner's queued surface work (its controller is being destroyed).
    void ForgetSurfaceWork(CAnimateController* owner);
    // Widget work for the UI thread (phase 3), in queue order.
    void QueueWidgetWork(CWidget* w, std::function<void()> fn);
    // Drops w's queued widget work and destroys at the next tick every sequence whose
    // frames name w. UI thread: no work for w runs after it returns.
    void ForgetWidget(CWidget* w);
    // Runs queued widget work now; UI thread (the posted drain calls it).
    void RunWidgetWork();
    void SetUiLoop(vexo::platform::CHostLoop* loop);
    int GetThreadCount();
    // True when the list's links agree with threadCount.
    bool CheckInvariants();

    ModelListener listener;
    CModel model VEXO_GUARDED_BY(lock);
    vexo::platform::CRecursiveMutex lock VEXO_ACQUIRED_BEFORE(surfaceLock_, widgetLock_);
    CAnimateThread* firstThread VEXO_GUARDED_BY(lock) = nullptr;
    CAnimateThread* lastThread VEXO_GUARDED_BY(lock) = nullptr;
    int threadCount VEXO_GUARDED_BY(lock) = 0;

  private:
    struct Work {
        void* owner;
        std::function<void()> fn;
    };
    void Tick() VEXO_REQUIRES(lock);
    void RunSurfaceWork() VEXO_EXCLUDES(lock);
    void FinishWidgetWork() VEXO_EXCLUDES(lock);
    void Unlink(CAnimateThread* t) VEXO_REQUIRES(lock);
    // t is listed and has not ended.
    bool IsLive(CAnimateThread* t) VEXO_REQUIRES(lock);
    // A sequence destroyed before its end (its widget went) takes its surfaces off the
    // display and has the area they showed repainted; false when it has none.
    bool AbandonSurfaces(CAnimateThread* t) VEXO_REQUIRES(lock);
    // UI thread: tells the UI-thread listeners that t ended with record.
    void DeliverUiEnd(CAnimateThread* t, ANIMATE_PARAM_T_struct* record) VEXO_EXCLUDES(lock);
    bool IsUiListener(ModelListener* l) VEXO_REQUIRES(lock);

    CAnimateThread* walkNext_ VEXO_GUARDED_BY(lock) = nullptr;  // the tick's next sequence
    // The records that stand for the listeners in `model`: a caller's record may stand
    // in a model of its own, so the engine lists a forwarding copy.
    std::list<ModelListener> proxies_ VEXO_GUARDED_BY(lock);
    std::vector<ModelListener*> uiListeners_ VEXO_GUARDED_BY(lock);
    // Held over the whole of phase 2, so a controller being destroyed elsewhere waits
    // until its queued work is done or dropped.
    CMutex surfaceLock_;
    std::vector<Work> surfaceWork_ VEXO_GUARDED_BY(surfaceLock_);
    CMutex widgetLock_;
    std::vector<Work> widgetWork_ VEXO_GUARDED_BY(widgetLock_);
    vexo::platform::CHostLoop* uiLoop_ VEXO_GUARDED_BY(widgetLock_) = nullptr;
    bool drainPosted_ VEXO_GUARDED_BY(widgetLock_) = false;
};

// The exported free functions over the process-wide engine (names and signatures are
// part of the interface). UI thread.
// Init(period) on the engine; returns 1. Call once before any animation.
VEXO_API int StartAnimateEngine(int period);
// Adds listener to the engine's listeners (once) and returns a new stopped sequence.
extern "C" VEXO_API CAnimateThread* CreateNewAnimateThread(ModelListener* listener);
// Adds a frame with param's own thread and surface (the first two arguments are not
// used); param's kind must be set. AddNewFrame's result.
VEXO_API bool CreateNewFrame(CAnimateThread*, CMemoryFrameSurface*, ANIMATE_PARAM_T_struct* param);
VEXO_API bool StartThread(CAnimateThread* thread);
// Each sets the record's kind and adds the frame to the record's thread: AddNewFrame's
// result (false: nothing added, the record stays the caller's).
VEXO_API bool AddMoveFrame(ANIMATE_MOVE_PARAM_T* p);
VEXO_API bool AddSlipFrame(ANIMATE_SLIP_PARAM_T* p);
VEXO_API bool AddTickTickFrame(ANIMATE_TICK_TICK_T* p);
VEXO_API bool AddFlipFrame(ANIMATE_FLIP_PARAM_T* p);
VEXO_API bool AddZoomFrame(ANIMATE_ZOOM_PARAM_T* p);
VEXO_API bool Add3DRotateWidgetFrame(ANIMATE_3D_ROTATE_WIDGET_PARAM_T* p);
// False (nothing added, the record stays the caller's) when the widget is animating or
// AddNewFrame refuses; otherwise adds the frame and sets the widget's animating flag.
VEXO_API bool AddSinMoveWidgetFrame(ANIMATE_SIN_MOVE_WIDGET_PARAM_T* p);
// Adds the frame and sets the widget's animating flag; false (nothing added, the flag as
// it was) when AddNewFrame refuses.
VEXO_API bool AddLineMoveWidgetFrame(ANIMATE_LINE_MOVE_WIDGET_PARAM_T* p);

namespace vexo::animation {
// As CreateNewAnimateThread, but listener hears the ends on the UI thread
// (CAnimateEngine::AddUiAnimateListener). vexo's own widgets listen this way.
VEXO_API CAnimateThread* CreateUiHeardAnimateThread(ModelListener* listener);
// The process-wide engine.
VEXO_API CAnimateEngine* GetAnimateEngine();
// The process-wide timer's Stop (a host stopping its animations before it tears down its
// display, and tests switching clocks).
VEXO_API void StopAnimateEngine();
// Where widget work goes: loop (UI thread) or, with null, run at once by the ticking
// thread. A host sets its loop before the first tick and clears it before the loop goes.
VEXO_API void SetUiLoop(vexo::platform::CHostLoop* loop);
// The engine's ForgetWidget. Every widget's destructor calls it once the engine has been
// started (vexo::widgets::SetWidgetGoneHook); a host may call it earlier to stop a
// widget's animations.
VEXO_API void ForgetWidget(CWidget* w);
}  // namespace vexo::animation
