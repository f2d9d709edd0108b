// The intrusive list: random edits against a vector, the ends, taking all, finding, and
// the invariant check catching broken links.
#include "vexo/core/intrusive_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

using vexo::core::IntrusiveList;
using vexo::core::ListLinks;

namespace {

// A record with links under its own names, as the garbage list has them, and an unsigned
// count, as the server's lists have.
struct Record {
    int id = 0;
    Record* after = nullptr;
    Record* before = nullptr;
};
using Links = ListLinks<Record, &Record::after, &Record::before>;

// Holds the ends and the count as plain fields. List() builds a short-lived view that edits these
// fields in place, which is why separate List() calls see each other's changes and the tests can
// read head, tail and n directly.
struct Owner {
    Record* head = nullptr;
    Record* tail = nullptr;
    unsigned n = 0;
    IntrusiveList<Links, unsigned> List() { return {head, tail, n}; }
};

std::vector<int> Forward(Owner& o) {
    std::vector<int> ids;
    for (Record* r = o.List().First(); r != nullptr; r = Links::Next(r)) {
        ids.push_back(r->id);
    }
    return ids;
}

// Follows only the back links from the tail, then reverses the ids so the result can be compared
// with the same model as Forward. A wrong back link shows up here even when the forward chain is
// right.
std::vector<int> Backward(Owner& o) {
    std::vector<int> ids;
    for (Record* r = o.List().Last(); r != nullptr; r = Links::Prev(r)) {
        ids.push_back(r->id);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// Random edits against a vector of ids; after each one the list reads the same both ways
// and its invariants hold.
TEST(IntrusiveList, RandomEditsMatchAVector) {
    // The links live inside the records, so their addresses must not change while listed; a fixed
    // array guarantees that. Each id equals its index, which lets the model's ids be used to look
    // records up again.
    std::array<Record, 12> records;
    for (int i = 0; i < int(records.size()); ++i) {
        records[i].id = i;
    }
    Owner owner;
    std::vector<int> model;
    // A fixed seed makes the edits the same on each run, so the step number in a failure message
    // can be replayed.
    std::mt19937 rng(20261222);
    for (int step = 0; step < 4000; ++step) {
        Record& r = records[rng() % records.size()];
        // The model decides whether the record is listed. The insert cases below are skipped when
        // it is, because a record has one pair of links and can hold only one place in a list.
        const bool listed = std::find(model.begin(), model.end(), r.id) != model.end();
        ASSERT_EQ(owner.List().Contains(&r), listed);
        switch (rng() % 6) {
            case 0:
                if (!listed) {
                    owner.List().PushBack(&r);
                    model.push_back(r.id);
                }
                break;
            case 1:
                if (!listed) {
                    owner.List().PushFront(&r);
                    model.insert(model.begin(), r.id);
                }
                break;
            case 2:
                if (!listed) {
                    // Before a random listed record, or at the tail for none.
                    const size_t at = rng() % (model.size() + 1);
                    Record* pos = at < model.size() ? &records[model[at]] : nullptr;
                    owner.List().InsertBefore(pos, &r);
                    model.insert(model.begin() + long(at), r.id);
                }
                break;
            case 3:
                if (!listed) {
                    // After a random listed record, or at the head for none.
                    const size_t at = rng() % (model.size() + 1);
                    Record* pos = at < model.size() ? &records[model[at]] : nullptr;
                    owner.List().InsertAfter(pos, &r);
                    // A null position means the head here, so the model inserts at the beginning.
                    // Otherwise the record goes one past its neighbour: after index 1 it lands at
                    // index 2.
                    model.insert(pos != nullptr ? model.begin() + long(at) + 1 : model.begin(),
                                 r.id);
                }
                break;
            case 4:
                // Remove is also called for unlisted records: it must return false and change
                // nothing, just as the erase on the model then finds nothing.
                ASSERT_EQ(owner.List().Remove(&r), listed);
                model.erase(std::remove(model.begin(), model.end(), r.id), model.end());
                break;
            default:
                // Unlink is called only for a record known to be listed, in contrast to Remove. It
                // must leave both links of the record null.
                if (listed) {
                    owner.List().Unlink(&r);
                    model.erase(std::remove(model.begin(), model.end(), r.id), model.end());
                    EXPECT_EQ(r.after, nullptr);
                    EXPECT_EQ(r.before, nullptr);
                }
                break;
        }
        // The invariants come first because a failed ASSERT ends the test: the walks below stop
        // only at a null link and would not return from a chain with a cycle.
        ASSERT_TRUE(owner.List().CheckInvariants()) << "step " << step;
        ASSERT_EQ(owner.n, model.size());
        ASSERT_EQ(Forward(owner), model);
        ASSERT_EQ(Backward(owner), model);
        ASSERT_EQ(owner.List().Empty(), model.empty());
    }
}

// An unlisted record and nullptr are both refused without touching the count. Removing a and then
// b covers taking out the head and then the sole record, where both ends must become null.
TEST(IntrusiveList, RemovingTheLastRecordEmptiesHeadAndTail) {
    Record a{1}, b{2}, stranger{3};
    Owner o;
    o.List().PushBack(&a);
    o.List().PushBack(&b);
    EXPECT_FALSE(o.List().Remove(&stranger));
    EXPECT_FALSE(o.List().Remove(nullptr));
    EXPECT_EQ(o.n, 2u);
    EXPECT_TRUE(o.List().Remove(&a));
    EXPECT_TRUE(o.List().Remove(&b));
    EXPECT_EQ(o.head, nullptr);
    EXPECT_EQ(o.tail, nullptr);
    EXPECT_EQ(o.n, 0u);
}

// TakeAll resets the owner's ends and count but leaves the links between the records, so the
// caller can still walk the returned chain from its first record.
TEST(IntrusiveList, TakeAllLeavesTheChainWalkable) {
    Record r[3] = {{0}, {1}, {2}};
    Owner o;
    for (Record& x : r) {
        o.List().PushBack(&x);
    }
    Record* chain = o.List().TakeAll();
    EXPECT_TRUE(o.List().Empty());
    EXPECT_EQ(o.n, 0u);
    std::vector<int> ids;
    for (Record* x = chain; x != nullptr; x = Links::Next(x)) {
        ids.push_back(x->id);
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
}

// ListOf works on loose variables and picks up members called next and prev without a links type.
// The count is an int here, unlike Owner's. b and c share key 7, so FindIf has to return b, the
// first in list order.
TEST(IntrusiveList, FindIfAndTheDefaultLinkNames) {
    struct Node {
        int key;
        Node* next = nullptr;
        Node* prev = nullptr;
    };
    Node a{5}, b{7}, c{7};
    Node* first = nullptr;
    Node* last = nullptr;
    int count = 0;
    auto list = vexo::core::ListOf(first, last, count);
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushBack(&c);
    EXPECT_EQ(list.FindIf([](Node* n) { return n->key == 7; }), &b);
    EXPECT_EQ(list.FindIf([](Node* n) { return n->key == 9; }), nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(vexo::core::CheckList(first, last, count));
    // The same chain of three is refused when the given count says 2.
    EXPECT_FALSE(vexo::core::CheckList(first, last, 2));
}

// Each fault is undone before the next one is made, so every failed check has a single cause. The
// cycle case also needs the check to end by itself, since following forward links from a would go
// round between a and b.
TEST(IntrusiveList, InvariantCheckCatchesBrokenLinks) {
    Record a{1}, b{2};
    Owner o;
    o.List().PushBack(&a);
    o.List().PushBack(&b);
    ASSERT_TRUE(o.List().CheckInvariants());
    b.before = nullptr;  // a back link that does not mirror the forward one
    EXPECT_FALSE(o.List().CheckInvariants());
    b.before = &a;
    o.n = 3;  // a count that does not match
    EXPECT_FALSE(o.List().CheckInvariants());
    o.n = 2;
    b.after = &a;  // a cycle
    EXPECT_FALSE(o.List().CheckInvariants());
}

}  // namespace
