#include "vexo/core/objlist.h"

void CObjList::add(void* data) {
    auto* item = new CObjItem(data);
    item->prev = last;
    if (last != nullptr) {
        last->next = item;
    } else {
        first = item;
    }
    last = item;
    ++count;
}

void CObjList::Unlink(CObjItem* item) {
    if (item->prev != nullptr) {
        item->prev->next = item->next;
    } else {
        first = item->next;
    }
    if (item->next != nullptr) {
        item->next->prev = item->prev;
    } else {
        last = item->prev;
    }
    --count;
    if (count == 0) {
        first = last = nullptr;
    }
}

void CObjList::remove(void* data) {
    CObjItem* item = first;
    while (item != nullptr) {
        CObjItem* next = item->next;
        if (item->data == data) {
            Unlink(item);
            delete item;
        }
        item = next;
    }
}

void CObjList::clear() {
    CObjItem* item = first;
    while (item != nullptr) {
        CObjItem* next = item->next;
        delete item;
        item = next;
    }
    first = last = nullptr;
    count = 0;
}

CObjItem* CObjList::Next(CObjItem* item) {
    return item == nullptr ? first : item->next;
}

int CObjList::GetIndex(void* data) {
    int index = 0;
    for (CObjItem* item = first; item != nullptr; item = item->next, ++index) {
        if (item->data == data) {
            return index;
        }
    }
    return -1;
}
