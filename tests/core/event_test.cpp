// The event model: listener lists, delivery order while listeners come and go, payload
// copies, and the dispatcher's connections.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vexo/core/event.h"

namespace {

// A listener that logs what it hears and can run an action inside its callback.
struct Probe {
    std::string name;
    std::vector<std::string>* log;
    ModelListener rec;
    std::function<void(ModelEvent*)> action;

    // The record keeps the address of this Probe as its context, so a Probe must stay where it was
    // built and may not be copied or moved while in use.
    Probe(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {
        rec.callback = &Probe::Hear;
        rec.context = this;
        rec.enabled = 1;
    }
    static void Hear(void* ctx, ModelEvent* e) {
        auto* self = static_cast<Probe*>(ctx);
        // Logs before running the action, so a listener that removes itself still appears for the
        // event that made it do so.
        self->log->push_back(self->name + ":" + std::to_string(e->type));
        if (self->action) {
            self->action(e);
        }
    }
};

TEST(CModel, AddAndRemoveListeners) {
    std::vector<std::string> log;
    CModel model;
    Probe a("a", &log);
    EXPECT_EQ(model.AddListener(nullptr), -1);
    EXPECT_EQ(model.AddListener(&a.rec), 0);
    // Adding the same record again reports success, 0, but must not link it twice; the count stays
    // 1.
    EXPECT_EQ(model.AddListener(&a.rec), 0);
    EXPECT_EQ(model.count, 1);
    EXPECT_EQ(a.rec.model, &model);
    ASSERT_NE(a.rec.resetProc, nullptr);

    Probe stranger("s", &log);
    // Removing a record that was never added must leave the list and its count alone.
    model.RemoveListener(&stranger.rec);
    EXPECT_EQ(model.count, 1);
    model.RemoveListener(&a.rec);
    EXPECT_EQ(model.count, 0);
    EXPECT_EQ(model.first, nullptr);
    EXPECT_EQ(model.last, nullptr);

    // The record has left the list but still has its resetProc. A made-up link shows that the call
    // clears next, and then resetProc itself.
    a.rec.next = &stranger.rec;
    a.rec.resetProc(&a.rec);
    EXPECT_EQ(a.rec.next, nullptr);
    EXPECT_EQ(a.rec.resetProc, nullptr);
}

TEST(CModel, DeliveryOrderWithRemovalAndAddition) {
    std::vector<std::string> log;
    CModel model;
    Probe l1("l1", &log), l2("l2", &log), l3("l3", &log), late("late", &log);
    model.AddListener(&l1.rec);
    model.AddListener(&l2.rec);
    model.AddListener(&l3.rec);

    // l2 removes itself: the pass ends there, l3 misses this event only.
    l2.action = [&](ModelEvent*) { model.RemoveListener(&l2.rec); };
    model.NotifyEvent(10, 0);
    model.NotifyEvent(11, 0);
    // Event 10 stops after l2, but the list itself stays whole: event 11 goes from l1 straight to
    // l3.
    EXPECT_EQ(log, (std::vector<std::string>{"l1:10", "l2:10", "l1:11", "l3:11"}));

    // A listener added during delivery hears the same event later in the pass;
    // a later listener removed during delivery does not.
    log.clear();
    l1.action = [&](ModelEvent*) {
        model.AddListener(&late.rec);
        model.RemoveListener(&l3.rec);
        l1.action = nullptr;
    };
    model.NotifyEvent(12, 0);
    // late joins at the tail, ahead of the running pass, and l3 is unlinked before its turn comes.
    // l2 had already left in the first part.
    EXPECT_EQ(log, (std::vector<std::string>{"l1:12", "late:12"}));
}

TEST(CModel, CodeTwoReenablesDisabledListeners) {
    std::vector<std::string> log;
    CModel model;
    Probe a("a", &log);
    Probe silent("silent", &log);
    silent.rec.callback = nullptr;  // no callback: never enabled or called
    silent.rec.enabled = 0;
    model.AddListener(&a.rec);
    model.AddListener(&silent.rec);
    a.rec.enabled = 0;
    model.NotifyEvent(5, 0);
    EXPECT_TRUE(log.empty());
    // Type 2 enables the listener before delivery, so a hears this very event as well as the later
    // ones. Type 5 before it was lost on the disabled record.
    model.NotifyEvent(2, 0);
    EXPECT_EQ(a.rec.enabled, 1);
    EXPECT_EQ(silent.rec.enabled, 0);
    model.NotifyEvent(5, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2", "a:5"}));
    a.rec.enabled = 7;  // only 1 means enabled
    model.NotifyEvent(6, 0);
    EXPECT_EQ(log.size(), 2u);
}

TEST(CModel, PayloadIsCopiedForTheCall) {
    CModel model;
    std::vector<std::string> log;
    Probe a("a", &log);
    model.AddListener(&a.rec);
    const char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    intptr_t seen = 0;
    int seenLength = -1;
    bool bytesMatch = false;
    a.action = [&](ModelEvent* e) {
        seen = e->data;
        seenLength = e->length;
        // The bytes are compared inside the callback, while the copy exists. After the call only
        // the address is compared, never read.
        bytesMatch =
            e->length == 8 && std::memcmp(reinterpret_cast<void*>(e->data), record, 8) == 0;
        EXPECT_EQ(e->source, &model);
    };
    model.NotifyEvent(20, reinterpret_cast<intptr_t>(record), 8);
    EXPECT_NE(seen, reinterpret_cast<intptr_t>(record));
    EXPECT_EQ(seenLength, 8);
    EXPECT_TRUE(bytesMatch);

    // With length 0 the data is passed through untouched, so here the listener sees the caller's
    // own pointer.
    model.NotifyEvent(21, reinterpret_cast<intptr_t>(record), 0);
    EXPECT_EQ(seen, reinterpret_cast<intptr_t>(record));
    EXPECT_EQ(seenLength, 0);

    ModelEvent e;
    e.type = 22;
    // The delay is written into the caller's event, where it can be read after the call.
    model.NotifyDelay(&e, 150);
    EXPECT_EQ(e.delay, 150);
    model.Notify(nullptr);  // ignored
}

TEST(CloneEvent, OwnsAnIndependentPayload) {
    auto* original = new ModelEvent;
    original->type = 33;
    original->delay = 9;
    original->length = 4;
    // The payload comes from malloc and is not freed here, because the event that holds it
    // releases it when deleted.
    auto* bytes = static_cast<char*>(malloc(4));
    std::memcpy(bytes, "abcd", 4);
    original->data = reinterpret_cast<intptr_t>(bytes);
    ModelEvent* clone = CloneEvent(original);
    // The original goes first, so the checks below would read freed memory if the clone shared its
    // payload. The delay of 9 is not carried over; the clone starts with 0.
    delete original;
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->type, 33);
    EXPECT_EQ(clone->delay, 0);
    EXPECT_EQ(clone->length, 4);
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(clone->data), "abcd", 4), 0);
    delete clone;

    ModelEvent plain;
    plain.type = 1;
    // With no length set, data is just a number and is cloned by value, with nothing allocated for
    // it.
    plain.data = 12345;
    ModelEvent* copy = CloneEvent(&plain);
    EXPECT_EQ(copy->data, 12345);
    EXPECT_EQ(copy->length, 0);
    delete copy;
}

class Dispatcher : public CEventDispatcher {
  public:
    // InitListener is virtual, but called from this constructor it runs the version below. log_
    // and name_ are already set by then, and the listener gets the final address of the object.
    explicit Dispatcher(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {
        InitListener();
    }
    void InitListener() override {
        listener.callback = [](void* ctx, ModelEvent* e) {
            auto* self = static_cast<Dispatcher*>(ctx);
            self->log_->push_back(self->name_ + ":" + std::to_string(e->type));
        };
        listener.context = this;
    }

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST(CEventDispatcher, ConnectBothWaysDetachOne) {
    std::vector<std::string> log;
    Dispatcher a(&log, "a"), b(&log, "b");
    Probe other("other", &log);
    a.GetEventModel()->AddListener(&other.rec);
    a.ConnectDispatcher(&b);
    a.SendModelEvent(1, 0);
    b.SendModelEvent(3, 0);
    // other joined the model of a before b did, so it hears event 1 first. Event 3 comes from b
    // and reaches a, which proves the link in the other direction.
    EXPECT_EQ(log, (std::vector<std::string>{"other:1", "b:1", "a:3"}));

    log.clear();
    // Only b's listener leaves the model of a. The link from b to a remains, so event 5 is still
    // heard.
    a.DetachDispatcher(&b);
    a.SendModelEvent(4, 0);
    b.SendModelEvent(5, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"other:4", "a:5"}));

    // Turns off the listener of a while it stays linked: event 6 is lost, and after enabling it
    // again event 7 arrives without a new connection.
    a.DisableEnventHandle();
    b.SendModelEvent(6, 0);
    EXPECT_EQ(log.size(), 2u);
    a.EnableEventHandle();
    b.SendModelEvent(7, 0);
    EXPECT_EQ(log.back(), "a:7");
    // Takes the remaining records out by hand, since other is destroyed before a, whose model
    // would still point to it.
    b.GetEventModel()->RemoveListener(a.GetEventListener());
    a.GetEventModel()->RemoveListener(&other.rec);
}

}  // namespace
