#pragma once

// In-process notification centre. Posting is synchronous: every observer of
// the name runs on the posting thread before post() returns. An observer is
// registered for as long as its ObserverToken lives.

#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VoskLink::Sys {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    UserInfo userInfo;

    // The user-information entry of that key as T, or nullptr when it is
    // missing or of another type.
    template <class T>
    const T* get(const std::string& key) const
    {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

using Observer = std::function<void(const Notification&)>;

class NotificationCenter;

// Move-only registration handle; destroying or resetting it removes the
// observer. Removal from another thread waits for a call of that observer
// in progress; removal from inside the observer itself returns at once.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(std::weak_ptr<NotificationCenter> center, uint64_t id)
        : center_(std::move(center)), id_(id) {}
    ObserverToken(ObserverToken&& o) noexcept;
    ObserverToken& operator=(ObserverToken&& o) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    std::weak_ptr<NotificationCenter> center_;
    uint64_t id_ = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    NotificationCenter() = default;
    virtual ~NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The centre transports and sessions meet on; tests may replace it.
    static std::shared_ptr<NotificationCenter> defaultCenter();
    static void setDefaultCenter(std::shared_ptr<NotificationCenter> center);

    // The centre must be owned by a shared_ptr.
    [[nodiscard]] ObserverToken addObserver(const std::string& name, Observer observer);
    virtual void post(const std::string& name, UserInfo userInfo = {});
    size_t observerCount(const std::string& name) const;

private:
    friend class ObserverToken;
    struct Entry {
        uint64_t id = 0;
        std::string name;
        Observer fn;
        bool active = true;
        int inFlight = 0;
    };
    void removeObserver(uint64_t id);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t nextId_ = 1;
};

// A centre that also keeps every posted notification, for tests.
class RecordingNotificationCenter : public NotificationCenter {
public:
    void post(const std::string& name, UserInfo userInfo = {}) override;
    std::vector<Notification> posted() const;
    std::vector<Notification> posted(const std::string& name) const;
    void clear();

private:
    mutable std::mutex recordMutex_;
    std::vector<Notification> posted_;
};

} // namespace VoskLink::Sys
