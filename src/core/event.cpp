#include "vexo/core/event.h"

#include <cstdlib>
#include <cstring>
#include <new>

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

}  // namespace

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
        clone->length = event->length;
    } else {
        clone->data = event->data;
    }
    return clone;
}

bool CModel::Contains(const ModelListener* listener) const {
    for (const ModelListener* l = first; l != nullptr; l = l->next) {
        if (l == listener) {
            return true;
        }
    }
    return false;
}

int CModel::AddListener(ModelListener* listener) {
    if (listener == nullptr) {
        return -1;
    }
    if (Contains(listener)) {
        return 0;
    }
    listener->next = nullptr;
    listener->prev = last;
    listener->resetProc = ResetListener;
    listener->model = this;
    if (last != nullptr) {
        last->next = listener;
    } else {
        first = listener;
    }
    last = listener;
    ++count;
    return 0;
}

void CModel::RemoveListener(ModelListener* listener) {
    if (listener == nullptr || !Contains(listener)) {
        return;
    }
    if (listener->prev != nullptr) {
        listener->prev->next = listener->next;
    } else {
        first = listener->next;
    }
    if (listener->next != nullptr) {
        listener->next->prev = listener->prev;
    } else {
        last = listener->prev;
    }
    listener->next = nullptr;
    listener->prev = nullptr;
    --count;
    if (count == 0) {
        first = last = nullptr;
    }
}

void CModel::Notify(ModelEvent* event) {
    if (event == nullptr) {
        return;
    }
    event->source = this;
    ModelListener* l = first;
    while (l != nullptr) {
        if (l->callback != nullptr) {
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
