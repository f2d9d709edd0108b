// Root base of the library's long-lived objects: a virtual destructor and an intrusive
// garbage list of owned objects, deleted with their owner (depth first, in list order).
#pragma once

#include "vexo/core/export.h"

class VEXO_API CCommonObject {
  public:
    CCommonObject() = default;
    CCommonObject(const CCommonObject&) = delete;
    CCommonObject& operator=(const CCommonObject&) = delete;
    // Deletes every owned object (ClearGarbage).
    virtual ~CCommonObject();

    // Takes ownership of obj. Precondition: obj stands in no garbage list.
    void AddGarbage(CCommonObject* obj);
    // Deletes every entry equal to obj; a pointer not listed changes nothing.
    void RemoveGarbage(CCommonObject* obj);
    // Deletes every owned object, head to tail.
    void ClearGarbage();

    CCommonObject* garbageFirst = nullptr;
    CCommonObject* garbageLast = nullptr;
    int garbageCount = 0;
    CCommonObject* garbageNext = nullptr;
    CCommonObject* garbagePrev = nullptr;
};
