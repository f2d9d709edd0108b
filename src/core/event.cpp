// The event model: listener lists, events with copied payloads, and their delivery on
// the notifying thread.
#include "vexo/core/event.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"

ModelEvent::~ModelEvent() {
    if (length > 0) {
        std::free(reinterpret_cast<void*>(data));
    }
}

namespace {

// Copies `length` bytes at address `from` into a fresh VEXO_MALLOC block; 0 on failure.
intptr_t CopyPayload(intptr_t from, int length) {
    void* block = VEXO_MALLOC(length);
    if (block == nullptr) {
        return 0;
    }
    std::memcpy(block, reinterpret_cast<const void*>(from), static_cast<size_t>(length));
    return reinterpret_cast<intptr_t>(block);
}

void ResetListener(ModelListener* listener) {
    listener->next = nullptr;
    listener->prev = nullptr;
    listener->resetProc = nullptr;
}

auto Listeners(CModel* model) {
    return vexo::core::ListOf(model->first, model->last, model->count);
}

}  // namespace

// Gives the caller an event that outlives the original, with its own copy of an owned payload.
// Source and delay are not carried over. Null when either allocation fails.
ModelEvent* CloneEvent(ModelEvent* event) {
    auto* clone = new (std::nothrow) ModelEvent;
    if (clone == nullptr) {
        return nullptr;
    }
    clone->type = event->type;
    if (event->length > 0) {
        clone->data = CopyPayload(event->data, event->length);
        if (clone->data == 0) {
            delete clone;
            return nullptr;
        }
        // Set only once the copy exists: the destructor frees data whenever length is positive.
        clone->length = event->length;
    } else {
        clone->data = event->data;
    }
    return clone;
}

int CModel::AddListener(ModelListener* listener) {
    if (listener == nullptr) {
        return -1;
    }
    // Adding a listener twice counts as success and changes nothing, so it still hears each event
    // once.
    if (Listeners(this).Contains(listener)) {
        return 0;
    }
    listener->resetProc = ResetListener;
    listener->model = this;
    Listeners(this).PushBack(listener);
    return 0;
}

void CModel::RemoveListener(ModelListener* listener) {
    Listeners(this).Remove(listener);
}

void CModel::Notify(ModelEvent* event) {
    if (event == nullptr) {
        return;
    }
    event->source = this;
    ModelListener* l = first;
    while (l != nullptr) {
        if (l->callback != nullptr) {
            // An enable event switches the listener on before the check below, so even a disabled
            // one hears it and those that follow.
            if (event->type == kModelEventEnable) {
                l->enabled = 1;
            }
            if (l->enabled == 1) {
                l->callback(l->context, event);
            }
        }
        // Read after the callback: listeners added meanwhile hear this event, and one
        // that removed itself ends the pass.
        l = l->next;
    }
}

// Only records the delay in the event for listeners to read; delivery is still immediate.
void CModel::NotifyDelay(ModelEvent* event, int delay) {
    if (event != nullptr) {
        event->delay = delay;
    }
    Notify(event);
}

void CModel::NotifyEvent(int type, intptr_t value) {
    ModelEvent event;
    event.type = type;
    event.data = value;
    Notify(&event);
}

// With a positive length, listeners get a private copy of the bytes, freed when this returns; a
// callback that needs them later must take a CloneEvent. If the copy cannot be made, nobody is
// notified.
void CModel::NotifyEvent(int type, intptr_t data, int length) {
    ModelEvent event;
    event.type = type;
    if (length > 0) {
        event.data = CopyPayload(data, length);
        if (event.data == 0) {
            return;
        }
        event.length = length;
    } else {
        event.data = data;
    }
    Notify(&event);
}

CEventDispatcher::CEventDispatcher() {
    listener.enabled = 1;
}

CModel* CEventDispatcher::GetEventModel() {
    return &model;
}

ModelListener* CEventDispatcher::GetEventListener() {
    return &listener;
}

void CEventDispatcher::SendModelEvent(int type, intptr_t value) {
    model.NotifyEvent(type, value);
}

void CEventDispatcher::EnableEventHandle() {
    listener.enabled = 1;
}

void CEventDispatcher::DisableEnventHandle() {
    listener.enabled = 0;
}

void CEventDispatcher::DetachDispatcher(CEventDispatcher* other) {
    model.RemoveListener(other->GetEventListener());
}

void CEventDispatcher::ConnectDispatcher(CEventDispatcher* other) {
    model.AddListener(other->GetEventListener());
    other->GetEventModel()->AddListener(GetEventListener());
}
