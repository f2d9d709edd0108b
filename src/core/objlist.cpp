// The list of untyped object pointers, on the intrusive list.
#include "vexo/core/objlist.h"

#include "vexo/core/intrusive_list.h"

namespace {

auto Nodes(CObjList* list) {
    return vexo::core::ListOf(list->first, list->last, list->count);
}

}  // namespace

void CObjList::add(void* data) {
    Nodes(this).PushBack(new CObjItem(data));
}

void CObjList::Unlink(CObjItem* item) {
    Nodes(this).Unlink(item);
}

// Removes every node holding data, so duplicates go too.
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
    CObjItem* item = Nodes(this).TakeAll();
    while (item != nullptr) {
        CObjItem* next = item->next;
        delete item;
        item = next;
    }
}

// Null asks for the first node and comes back after the last, so a loop starts and ends with null.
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
