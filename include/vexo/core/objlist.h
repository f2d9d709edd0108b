// A doubly linked list of untyped object pointers. The list owns its nodes, never
// the objects they point to. Not thread-safe: one thread at a time.
#pragma once

#include "vexo/core/export.h"

class VEXO_API CObjItem {
  public:
    explicit CObjItem(void* d) : data(d) {}

    void* data;
    CObjItem* next = nullptr;
    CObjItem* prev = nullptr;
};

class VEXO_API CObjList {
  public:
    CObjList() = default;
    // Releases nothing: owners that want the nodes freed call clear() first.
    virtual ~CObjList() = default;

    // Appends a node for data; duplicates are allowed. Not handled: node allocation failure.
    void add(void* data);
    // Removes every node whose data equals the pointer.
    void remove(void* data);
    // Deletes every node; the listed objects are untouched.
    void clear();
    // The head for null, else the node after item (null at the tail).
    CObjItem* Next(CObjItem* item);
    // Zero-based position of the first node holding data, or -1 when it is not listed.
    int GetIndex(void* data);

    CObjItem* first = nullptr;
    CObjItem* last = nullptr;
    int count = 0;

  private:
    void Unlink(CObjItem* item);
};
