// The library's doubly linked lists whose links are members of the listed records
// themselves (listeners, garbage, object-list nodes, thread records, players, tables,
// dirty records, surfaces, backgrounds, resources, cached transforms, and the widget
// children and frame sequences to come). The records keep their own link names and the
// owners their own head, tail and count fields; this is the one place that links and
// unlinks them.
//
// An IntrusiveList is a view: it binds references to an owner's three fields and owns
// nothing. It takes no lock; whoever guards the owner's fields guards the view.
#pragma once

namespace vexo::core {

// Names the two link members of a record type T.
template <class T, T* T::*NextMember, T* T::*PrevMember>
struct ListLinks {
    using Node = T;
    static T*& Next(T* node) { return node->*NextMember; }
    static T*& Prev(T* node) { return node->*PrevMember; }
};

// Records whose links are called `next` and `prev`.
template <class T>
using NextPrevLinks = ListLinks<T, &T::next, &T::prev>;

template <class Links, class Count = int>
class IntrusiveList {
  public:
    using Node = typename Links::Node;

    IntrusiveList(Node*& first, Node*& last, Count& count)
        : first_(first), last_(last), count_(count) {}

    Node* First() const { return first_; }
    Node* Last() const { return last_; }
    Count Size() const { return count_; }
    bool Empty() const { return first_ == nullptr; }
    static Node* Next(Node* node) { return Links::Next(node); }
    static Node* Prev(Node* node) { return Links::Prev(node); }

    // Whether node stands in this list (a walk from the head).
    bool Contains(const Node* node) const {
        for (Node* n = first_; n != nullptr; n = Links::Next(n)) {
            if (n == node) {
                return true;
            }
        }
        return false;
    }

    // Appends node at the tail. Precondition: node stands in no list of these links
    // (its old links are overwritten).
    void PushBack(Node* node) {
        Links::Next(node) = nullptr;
        Links::Prev(node) = last_;
        (last_ != nullptr ? Links::Next(last_) : first_) = node;
        last_ = node;
        ++count_;
    }

    // Inserts node before the head. Precondition as for PushBack.
    void PushFront(Node* node) {
        Links::Prev(node) = nullptr;
        Links::Next(node) = first_;
        (first_ != nullptr ? Links::Prev(first_) : last_) = node;
        first_ = node;
        ++count_;
    }

    // Inserts node just before pos (at the tail for a null pos). Precondition: pos is
    // null or listed here; node stands in no list.
    void InsertBefore(Node* pos, Node* node) {
        if (pos == nullptr) {
            PushBack(node);
            return;
        }
        Node* before = Links::Prev(pos);
        Links::Prev(node) = before;
        Links::Next(node) = pos;
        (before != nullptr ? Links::Next(before) : first_) = node;
        Links::Prev(pos) = node;
        ++count_;
    }

    // Inserts node just after pos (at the head for a null pos). Precondition: pos is null
    // or listed here; node stands in no list.
    void InsertAfter(Node* pos, Node* node) {
        if (pos == nullptr) {
            PushFront(node);
            return;
        }
        Node* after = Links::Next(pos);
        Links::Prev(node) = pos;
        Links::Next(node) = after;
        (after != nullptr ? Links::Prev(after) : last_) = node;
        Links::Next(pos) = node;
        ++count_;
    }

    // Unlinks node and clears its links. Precondition: node is listed here (Remove is
    // the checked form). An emptied list has a null head and tail whatever the links said.
    void Unlink(Node* node) {
        Node* next = Links::Next(node);
        Node* prev = Links::Prev(node);
        (prev != nullptr ? Links::Next(prev) : first_) = next;
        (next != nullptr ? Links::Prev(next) : last_) = prev;
        Links::Next(node) = nullptr;
        Links::Prev(node) = nullptr;
        --count_;
        if (count_ == 0) {
            first_ = last_ = nullptr;
        }
    }

    // Unlinks node when it is listed here: true, else false and nothing changes.
    bool Remove(Node* node) {
        if (node == nullptr || !Contains(node)) {
            return false;
        }
        Unlink(node);
        return true;
    }

    // Empties the list and returns its former head; the records keep their links, so the
    // caller can walk (and free) the detached chain through Next.
    Node* TakeAll() {
        Node* head = first_;
        first_ = last_ = nullptr;
        count_ = 0;
        return head;
    }

    // The first record for which pred(record) holds, or null.
    template <class Pred>
    Node* FindIf(Pred pred) const {
        for (Node* n = first_; n != nullptr; n = Links::Next(n)) {
            if (pred(n)) {
                return n;
            }
        }
        return nullptr;
    }

    // Head and tail null together, back links mirror forward links, the tail is the last
    // record reached, and the count is the number of records reached. Stops after count+1
    // records so that a cycle is reported instead of walked forever.
    bool CheckInvariants() const { return CheckFields(first_, last_, count_); }
    // The same check on an owner's fields read as values (for a const owner).
    static bool CheckFields(Node* first, Node* last, Count count) {
        if ((first == nullptr) != (last == nullptr)) {
            return false;
        }
        Count seen = 0;
        Node* prev = nullptr;
        for (Node* n = first; n != nullptr; n = Links::Next(n)) {
            if (seen == count || Links::Prev(n) != prev) {
                return false;
            }
            prev = n;
            ++seen;
        }
        return seen == count && prev == last;
    }

  private:
    Node*& first_;
    Node*& last_;
    Count& count_;
};

// A view over first, last and count: ListOf(firstPlayer, lastPlayer, playerCount).
template <class T, class Count>
IntrusiveList<NextPrevLinks<T>, Count> ListOf(T*& first, T*& last, Count& count) {
    return IntrusiveList<NextPrevLinks<T>, Count>(first, last, count);
}

// CheckInvariants of such a list, from a const owner: CheckList(first, last, count).
template <class T, class Count>
bool CheckList(T* first, T* last, Count count) {
    return IntrusiveList<NextPrevLinks<T>, Count>::CheckFields(first, last, count);
}

}  // namespace vexo::core
