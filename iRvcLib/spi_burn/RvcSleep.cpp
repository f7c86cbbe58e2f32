/*
 * Routes every wait through a sleeper that can be swapped process-wide; an empty one falls back to
 * std::this_thread::sleep_for.
 */
#include "RvcSleep.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

std::shared_ptr<const RvcSleeper>& current()
{
    static std::shared_ptr<const RvcSleeper> sleeper;
    return sleeper;
}

void sleepFor(uint64_t microseconds)
{
    // Readers take their own reference: a swap never pulls it from a wait.
    const auto sleeper = std::atomic_load(&current());
    if (sleeper && *sleeper)
        (*sleeper)(microseconds);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

} // namespace

void RvcSleepMs(uint32_t milliseconds)
{
    // Widened before multiplying: 4294967295 ms times 1000 would overflow 32 bits.
    sleepFor(uint64_t(milliseconds) * 1000);
}

void RvcSleepUs(uint32_t microseconds)
{
    sleepFor(microseconds);
}

void RvcSetSleeper(RvcSleeper sleeper)
{
    // An empty function is stored as a null pointer, which sleepFor takes as the real sleep.
    std::atomic_store(&current(), sleeper ? std::make_shared<const RvcSleeper>(std::move(sleeper))
                                          : std::shared_ptr<const RvcSleeper>());
}
