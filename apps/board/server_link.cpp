// vexo-board's server link: what the connections hear, posted to the host loop, and a
// timer for reconnecting.
#include "board/server_link.h"

#include <utility>
#include <vector>

#include "vexo/game/protocol.h"

namespace vexo::board {

using vexo::app::LinkMail;

ServerLink::ServerLink(vexo::platform::CHostLoop* loop, vexo::app::GameSession& session,
                       MessageHandler onMessage, LostHandler onLost, std::function<void()> posted)
    : loop_(loop),
      posted_(std::move(posted)),
      links_(
          session,
          [](std::function<void()> lost) {
              return std::make_unique<vexo::app::LinkClient>(std::move(lost));
          },
          [this](LinkMail mail) { Post(std::move(mail)); }) {
    links_.onMessage = std::move(onMessage);
    links_.onMainLost = std::move(onLost);
}

ServerLink::~ServerLink() {
    // The clients stop first: their handling threads read alive_ while they post.
    links_.CloseAll();
    // Joined here because the waiting thread uses loop_ and posted_ through this object.
    CancelAfter();
    // Tasks still queued in the loop hold only a weak pointer, so from here on they find it
    // expired and do nothing.
    alive_.reset();
}

bool ServerLink::Open(const std::string& host, unsigned port, const PROXY_ADDRESS_T* proxy,
                      std::string& error) {
    std::vector<std::string> errors;
    if (links_.Connect(vexo::app::ServerAddresses::One(host, port, proxy == nullptr), proxy,
                       errors))
        return true;
    // Of several failed attempts only the last reason is reported.
    error =
        errors.empty() ? "cannot connect to " + host + ":" + std::to_string(port) : errors.back();
    return false;
}

void ServerLink::Post(LinkMail mail) {
    std::shared_ptr<std::atomic<unsigned>> updates;
    if (mail.message && mail.message->type == vexo::game::kMsgGameUpdated) {
        if (postedUpdates_->load() >= kMaxPostedUpdates)
            return;  // enough of them wait already
        // Set for table updates alone; for other mail it stays null and nothing is counted. The
        // task shares the counter, so it can outlive the link.
        updates = postedUpdates_;
        updates->fetch_add(1);
    }
    std::weak_ptr<bool> alive = alive_;
    loop_->Post([this, alive, updates, mail = std::move(mail)]() mutable {
        // Counted down before the alive check, using the task's own pointer and nothing of this
        // object.
        if (updates)
            updates->fetch_sub(1);
        if (!alive.lock())
            return;
        links_.Deliver(mail);  // drops what a connection closed since heard
        if (afterDeliver && links_.Unsettled())
            afterDeliver();
    });
    // Called after the post, so a program woken by it finds the task already queued.
    if (posted_)
        posted_();
}

void ServerLink::After(std::chrono::milliseconds delay, std::function<void()> task) {
    // The old thread must be joined first: assigning to a std::thread that is still joinable ends
    // the program.
    CancelAfter();
    {
        CLockGuard guard(timerLock_);
        // Left true by an earlier cancel, the flag would end the new wait at once.
        timerCancelled_ = false;
    }
    std::weak_ptr<bool> alive = alive_;
    timer_ = std::thread([this, delay, alive, task = std::move(task)] {
        {
            CLockGuard guard(timerLock_);
            // True means cancelled, so nothing is posted; when the delay runs out with the flag
            // still false, the task goes to the loop.
            if (CCondWait(timerWake_, timerLock_, delay,
                          [this]() VEXO_REQUIRES(timerLock_) { return timerCancelled_; }))
                return;
        }
        loop_->Post([alive, task] {
            if (alive.lock())
                task();
        });
        if (posted_)
            posted_();
    });
}

void ServerLink::CancelAfter() {
    if (!timer_.joinable())
        return;
    {
        CLockGuard guard(timerLock_);
        // Changed under the lock so that the waiter cannot miss it between testing the flag and
        // going to sleep.
        timerCancelled_ = true;
    }
    timerWake_.notify_all();
    timer_.join();
}

}  // namespace vexo::board
