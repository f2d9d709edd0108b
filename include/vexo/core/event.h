// The event model: synchronous delivery of ModelEvents from a CModel to its listeners,
// in the order they were added, on the notifying thread. No lock is taken: a model
// and its listeners are used by one thread at a time.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"

class CModel;

// Code reserved by the model: delivered even to disabled listeners, and re-enables them.
constexpr int kModelEventEnable = 2;

class VEXO_API ModelEvent {
  public:
    ModelEvent() = default;
    ModelEvent(const ModelEvent&) = delete;
    ModelEvent& operator=(const ModelEvent&) = delete;
    // Frees `data` with free() when `length` > 0.
    virtual ~ModelEvent();

    int type = 0;
    int delay = 0;
    CModel* source = nullptr;
    // Bytes of an owned payload at `data`; 0 when `data` is a plain value passed through.
    int length = 0;
    intptr_t data = 0;
};

// Copy of type and payload (an own copy when length > 0); delay and source are not copied.
// Returns null when the copy or its payload cannot be allocated. The caller deletes it.
VEXO_API ModelEvent* CloneEvent(ModelEvent* event);

// One listener record; it stands in at most one model, whose list links it.
struct ModelListener {
    ModelListener* next = nullptr;
    ModelListener* prev = nullptr;
    void (*callback)(void* context, ModelEvent* event) = nullptr;
    void* context = nullptr;
    // Set by AddListener: clears next, prev and resetProc of the record it is given.
    void (*resetProc)(ModelListener* listener) = nullptr;
    CModel* model = nullptr;
    // 1: events are delivered; anything else: only code 2 is.
    int enabled = 0;
};

class VEXO_API CModel {
  public:
    CModel() = default;
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Appends listener; -1 for null, 0 otherwise (a listed record stays where it is).
    int AddListener(ModelListener* listener);
    // Unlinks listener and clears its links; a record not listed changes nothing.
    void RemoveListener(ModelListener* listener);
    // Delivers event (kept by the caller) to every listener, reading each next link
    // after the callback returns.
    void Notify(ModelEvent* event);
    void NotifyDelay(ModelEvent* event, int delay);
    // Notifies an event carrying `value` unchanged.
    void NotifyEvent(int type, intptr_t value);
    // With length > 0, notifies an own copy of `length` bytes read at address `data`
    // (nothing is delivered when the copy cannot be allocated); else passes data through.
    void NotifyEvent(int type, intptr_t data, int length);

    ModelListener* first = nullptr;
    ModelListener* last = nullptr;
    int count = 0;
};

// Base of every object that sends events (through `model`) and hears others
// (through `listener`).
class VEXO_API CEventDispatcher {
  public:
    CEventDispatcher();
    CEventDispatcher(const CEventDispatcher&) = delete;
    CEventDispatcher& operator=(const CEventDispatcher&) = delete;
    // Touches neither list: remove `listener` from any model before destruction.
    virtual ~CEventDispatcher() = default;

    virtual CModel* GetEventModel();
    virtual ModelListener* GetEventListener();
    virtual void SendModelEvent(int type, intptr_t value);
    virtual void EnableEventHandle();
    virtual void DisableEnventHandle();
    // Sets listener.callback and listener.context for the derived class.
    virtual void InitListener() = 0;
    // Stops `other` hearing this object; the other direction stays.
    virtual void DetachDispatcher(CEventDispatcher* other);
    // Two-way: other hears this object, and this object hears other.
    virtual void ConnectDispatcher(CEventDispatcher* other);

    CModel model;
    ModelListener listener;
};
