#pragma once

// Waiting for work on other threads that announces nothing: polls a
// condition instead of sleeping for a guessed time.

#include <chrono>
#include <functional>
#include <thread>

namespace QuarnelTest {

// Polls `done` until it holds or `limit` passes; false on time-out.
// `between` runs between two polls (for instance to process Qt events).
inline bool pollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                      const std::function<void()>& between = {})
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (between)
            between();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace QuarnelTest
