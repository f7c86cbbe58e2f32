/*
 * Delivers named notifications synchronously to observers and removes them through move-only
 * tokens. addObserver stores a shared Entry under a fresh id and returns a token that holds a weak
 * pointer to the centre. The token's reset() calls removeObserver. post() snapshots the matching
 * entries under the mutex, then runs each one outside it and counts the calls in flight. A
 * thread-local list of running observers lets an observer remove itself without waiting on its own
 * call.
 */
#include "NotificationCenter.h"

#include "Replaceable.h"

#include <algorithm>

namespace VoskLink::Sys {

namespace {

// Observers the current thread is running right now, so that an observer
// can remove itself without waiting for its own return.
thread_local std::vector<const void*> tlsRunning;

// The slot is created on first use and never deleted. Replaceable's atomic load and store let a
// caller keep the old centre alive after a swap.
Replaceable<NotificationCenter>& defaultSlot()
{
    // Lives for the process: queued work may post while static destructors run.
    static auto* slot = new Replaceable<NotificationCenter>([] { return std::make_shared<NotificationCenter>(); });
    return *slot;
}

} // namespace

ObserverToken::ObserverToken(ObserverToken&& o) noexcept
    : center_(std::move(o.center_)), id_(o.id_)
{
    // Id 0 marks an empty token, so the moved-from token's destructor removes nothing.
    o.id_ = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& o) noexcept
{
    if (this != &o) {
        reset();
        center_ = std::move(o.center_);
        id_ = o.id_;
        o.id_ = 0;
    }
    return *this;
}

void ObserverToken::reset()
{
    if (id_ == 0)
        return;
    // When the centre is already gone there is nothing to remove; the id is cleared either way.
    if (auto c = center_.lock())
        c->removeObserver(id_);
    id_ = 0;
    center_.reset();
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter()
{
    return defaultSlot().get();
}

void NotificationCenter::setDefaultCenter(std::shared_ptr<NotificationCenter> center)
{
    defaultSlot().set(std::move(center));
}

ObserverToken NotificationCenter::addObserver(const std::string& name, Observer observer)
{
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->fn = std::move(observer);
    std::lock_guard<std::mutex> lock(mutex_);
    e->id = nextId_++;
    entries_.push_back(e);
    // weak_from_this() is empty unless a shared_ptr owns the centre, and then reset() can never
    // find the centre to remove the entry.
    return ObserverToken(weak_from_this(), e->id);
}

void NotificationCenter::post(const std::string& name, UserInfo userInfo)
{
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying under the lock lets observers add, remove or post while the loop runs. Observers
        // added during this post are not called by it.
        for (const auto& e : entries_)
            if (e->name == name)
                targets.push_back(e);
    }
    const Notification note{name, std::move(userInfo)};
    for (const auto& e : targets) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!e->active)
                continue;
            ++e->inFlight;
        }
        // This entry is pushed before the call, so that removeObserver run from inside this
        // observer counts this call as its own.
        tlsRunning.push_back(e.get());
        try {
            e->fn(note);
        } catch (...) {
            // An observer's failure must not cut off the others.
        }
        tlsRunning.pop_back();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --e->inFlight;
        }
        idle_.notify_all();
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                              [&](const auto& e) { return e->name == name; }));
}

void NotificationCenter::removeObserver(uint64_t id)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e->id == id; });
    if (it == entries_.end())
        return;
    auto e = *it;
    e->active = false;
    entries_.erase(it);
    // own counts this thread's calls of the entry in progress, nested posts included. For example,
    // with one self call own is 1, so the wait ends once the calls on other threads finish.
    const int own = static_cast<int>(std::count(tlsRunning.begin(), tlsRunning.end(), e.get()));
    idle_.wait(lock, [&] { return e->inFlight <= own; });
}

void RecordingNotificationCenter::post(const std::string& name, UserInfo userInfo)
{
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // A copy is recorded because userInfo is then moved into the base post. The record lock is
        // released before observers run, so they may post again.
        posted_.push_back(Notification{name, userInfo});
    }
    NotificationCenter::post(name, std::move(userInfo));
}

std::vector<Notification> RecordingNotificationCenter::posted() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return posted_;
}

std::vector<Notification> RecordingNotificationCenter::posted(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    std::vector<Notification> out;
    for (const auto& n : posted_)
        if (n.name == name)
            out.push_back(n);
    return out;
}

void RecordingNotificationCenter::clear()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    posted_.clear();
}

} // namespace VoskLink::Sys
