// The object list, and the garbage tree of CCommonObject deleted depth first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexo/core/common_object.h"
#include "vexo/core/objlist.h"

namespace {

// Next(nullptr) gives the first item and Next(it) the one after it; a null result ends the walk,
// at once for an empty list.
std::vector<void*> Items(CObjList& list) {
    std::vector<void*> out;
    for (CObjItem* it = list.Next(nullptr); it != nullptr; it = list.Next(it)) {
        out.push_back(it->data);
    }
    return out;
}

// The same pointer may be added more than once. GetIndex reports its first position, and remove
// takes out every occurrence: p, q, p shrinks from 3 to 1, losing both ends, so q's node must
// become first and last with no prev.
TEST(CObjList, AddRemoveAllOccurrences) {
    int p = 0, q = 0;
    CObjList list;
    EXPECT_EQ(list.Next(nullptr), nullptr);
    list.add(&p);
    list.add(&q);
    list.add(&p);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.GetIndex(&p), 0);
    EXPECT_EQ(list.GetIndex(&q), 1);
    list.remove(&p);
    EXPECT_EQ(Items(list), std::vector<void*>{&q});
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.first, list.last);
    EXPECT_EQ(list.first->prev, nullptr);

    list.remove(&p);  // not listed: nothing changes
    EXPECT_EQ(list.count, 1);
    list.remove(&q);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

// A pointer that is not listed has index -1. After clear the list can be used again, which the
// final add checks.
TEST(CObjList, IndexAndClear) {
    int a = 0, b = 0, c = 0, missing = 0;
    CObjList list;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    EXPECT_EQ(list.GetIndex(&c), 2);
    EXPECT_EQ(list.GetIndex(&missing), -1);
    list.remove(&b);  // middle node: links rejoined both ways
    EXPECT_EQ(list.first->next, list.last);
    EXPECT_EQ(list.last->prev, list.first);
    list.clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    list.add(&a);
    EXPECT_EQ(Items(list), std::vector<void*>{&a});
    list.clear();
}

// Records the order in which a tree of garbage is destroyed.
class Traced : public CCommonObject {
  public:
    // The log is only pointed to, so it must outlive the object; the tests declare it before any
    // Traced for that reason.
    Traced(std::string n, std::vector<std::string>* log) : name(std::move(n)), log_(log) {}
    // The base destructor runs after this body, so children deleted there would be logged after
    // their owner.
    ~Traced() override {
        ClearGarbage();  // owned objects go before this one: depth first
        log_->push_back(name);
    }
    std::string name;

  private:
    std::vector<std::string>* log_;
};

TEST(CCommonObject, GarbageTreeDeletedDepthFirst) {
    std::vector<std::string> log;
    {
        Traced root("root", &log);
        // Owned objects are created with new because the owner deletes them; root itself is a
        // local and dies at the end of the block, which is what starts the whole chain.
        auto* a = new Traced("a", &log);
        auto* b = new Traced("b", &log);
        a->AddGarbage(new Traced("a1", &log));
        a->AddGarbage(new Traced("a2", &log));
        b->AddGarbage(new Traced("b1", &log));
        root.AddGarbage(a);
        root.AddGarbage(b);
        EXPECT_EQ(root.garbageCount, 2);
    }
    // Siblings go in the order they were added, and each owner follows its own children: a1 and a2
    // before a, b1 before b, root last.
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "a", "b1", "b", "root"}));
}

// RemoveGarbage unlinks and deletes at once, so y is in the log right after the call and must not
// be used again. Its neighbours x and z are then joined both ways.
TEST(CCommonObject, RemoveGarbageDeletes) {
    std::vector<std::string> log;
    CCommonObject owner;
    auto* x = new Traced("x", &log);
    auto* y = new Traced("y", &log);
    auto* z = new Traced("z", &log);
    owner.AddGarbage(x);
    owner.AddGarbage(y);
    owner.AddGarbage(z);
    owner.RemoveGarbage(y);
    EXPECT_EQ(log, std::vector<std::string>{"y"});
    EXPECT_EQ(owner.garbageCount, 2);
    EXPECT_EQ(owner.garbageFirst, x);
    EXPECT_EQ(x->garbageNext, z);
    EXPECT_EQ(z->garbagePrev, x);

    // A local object, so deleting it would be an error: an unlisted object has to be left alone.
    Traced stranger("stranger", &log);
    owner.RemoveGarbage(&stranger);  // not listed: nothing changes
    EXPECT_EQ(owner.garbageCount, 2);

    owner.RemoveGarbage(x);
    owner.RemoveGarbage(z);
    EXPECT_EQ(owner.garbageCount, 0);
    EXPECT_EQ(owner.garbageFirst, nullptr);
    EXPECT_EQ(owner.garbageLast, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"y", "x", "z"}));
}

}  // namespace
