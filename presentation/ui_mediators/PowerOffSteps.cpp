/*
 * Maps automatic power-off steps to minutes and snaps a device value to the first step at or above
 * it.
 */
#include "PowerOffSteps.h"

namespace UIMediators {
namespace PowerOffSteps {

namespace {
constexpr uint32_t kMinutes[kCount] = {5, 10, 15, 30, 45, 60, 90, 120, 240, 360, 0};
constexpr int kLongest = kNever - 1;
} // namespace

uint32_t Minutes(int step)
{
    return step >= 0 && step < kCount ? kMinutes[step] : 0;
}

int StepFor(uint32_t value, uint32_t unitsPerMinute)
{
    if (value == 0)
        return kNever;
    for (int step = 0; step < kLongest; ++step) {
        // Widened to 64 bits before multiplying; with 60 units per minute, a value of 1000 passes
        // 300, 600 and 900 and snaps to step 3.
        if (static_cast<uint64_t>(kMinutes[step]) * unitsPerMinute >= value)
            return step;
    }
    return kLongest;
}

} // namespace PowerOffSteps
} // namespace UIMediators
