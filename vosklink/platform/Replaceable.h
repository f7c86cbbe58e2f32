#pragma once

// A process-wide service that tests may swap: readers take a reference, so
// a replacement never pulls the object from under a call in progress.

#include <functional>
#include <memory>
#include <utility>

namespace VoskLink::Sys {

template <class T>
class Replaceable {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    explicit Replaceable(Factory makeDefault)
        : makeDefault_(std::move(makeDefault)), current_(makeDefault_()) {}

    std::shared_ptr<T> get() const { return std::atomic_load(&current_); }

    // An empty pointer restores a fresh default.
    void set(std::shared_ptr<T> value)
    {
        if (!value)
            value = makeDefault_();
        std::atomic_store(&current_, std::move(value));
    }

private:
    Factory makeDefault_;
    std::shared_ptr<T> current_;
};

} // namespace VoskLink::Sys
