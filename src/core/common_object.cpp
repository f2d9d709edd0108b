// The root base's garbage list: owned objects deleted with their owner.
#include "vexo/core/common_object.h"

#include "vexo/core/intrusive_list.h"

namespace {

using GarbageLinks =
    vexo::core::ListLinks<CCommonObject, &CCommonObject::garbageNext, &CCommonObject::garbagePrev>;

vexo::core::IntrusiveList<GarbageLinks> Garbage(CCommonObject* owner) {
    return {owner->garbageFirst, owner->garbageLast, owner->garbageCount};
}

}  // namespace

CCommonObject::~CCommonObject() {
    ClearGarbage();
}

void CCommonObject::AddGarbage(CCommonObject* obj) {
    Garbage(this).PushBack(obj);
}

void CCommonObject::RemoveGarbage(CCommonObject* obj) {
    CCommonObject* item = garbageFirst;
    while (item != nullptr) {
        // Read before the delete below, which destroys the link. An obj that is not in the list is
        // left alone.
        CCommonObject* next = item->garbageNext;
        if (item == obj) {
            Garbage(this).Unlink(item);
            delete item;
        }
        item = next;
    }
}

void CCommonObject::ClearGarbage() {
    // Detach first, so an owned object's destructor never sees a half-cleared list.
    CCommonObject* item = Garbage(this).TakeAll();
    while (item != nullptr) {
        CCommonObject* next = item->garbageNext;
        delete item;
        item = next;
    }
}
