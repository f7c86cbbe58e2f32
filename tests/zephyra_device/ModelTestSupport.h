#pragma once

#include "PollUntil.h"
#include "TimersThread.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace ZephyraTest {

// Runs the GUI event loop until `done` holds or `timeoutMs` has passed; the
// bound is wide for a thread-checked build on a busy machine.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    return QuarnelTest::pollUntil(done, std::chrono::milliseconds(timeoutMs),
                                  [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

// Runs the GUI event loop for a while.
inline void Spin(int ms)
{
    WaitFor([] { return false; }, ms);
}

// Real time that a test can move forward, for the model's worker: the write
// tick keeps its pace while the 30-second battery poll comes on demand.
class JumpClock
{
public:
    Utils::TimersThread::RawClock raw() const
    {
        auto offset = m_offset;
        return [offset] {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            return static_cast<uint32_t>(now.count()) + offset->load();
        };
    }
    void jump(uint32_t ms) { *m_offset += ms; }

private:
    std::shared_ptr<std::atomic<uint32_t>> m_offset = std::make_shared<std::atomic<uint32_t>>(0);
};

} // namespace ZephyraTest
