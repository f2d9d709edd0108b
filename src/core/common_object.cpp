#include "vexo/core/common_object.h"

CCommonObject::~CCommonObject() {
    ClearGarbage();
}

void CCommonObject::AddGarbage(CCommonObject* obj) {
    obj->garbageNext = nullptr;
    obj->garbagePrev = garbageLast;
    if (garbageLast != nullptr) {
        garbageLast->garbageNext = obj;
    } else {
        garbageFirst = obj;
    }
    garbageLast = obj;
    ++garbageCount;
}

void CCommonObject::RemoveGarbage(CCommonObject* obj) {
    CCommonObject* item = garbageFirst;
    while (item != nullptr) {
        CCommonObject* next = item->garbageNext;
        if (item == obj) {
            if (item->garbagePrev != nullptr) {
                item->garbagePrev->garbageNext = item->garbageNext;
            } else {
                garbageFirst = item->garbageNext;
            }
            if (item->garbageNext != nullptr) {
                item->garbageNext->garbagePrev = item->garbagePrev;
            } else {
                garbageLast = item->garbagePrev;
            }
            --garbageCount;
            if (garbageCount == 0) {
                garbageFirst = garbageLast = nullptr;
            }
            delete item;
        }
        item = next;
    }
}

void CCommonObject::ClearGarbage() {
    CCommonObject* item = garbageFirst;
    // Detach first, so an owned object's destructor never sees a half-cleared list.
    garbageFirst = garbageLast = nullptr;
    garbageCount = 0;
    while (item != nullptr) {
        CCommonObject* next = item->garbageNext;
        delete item;
        item = next;
    }
}
