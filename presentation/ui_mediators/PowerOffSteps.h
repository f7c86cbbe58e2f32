#pragma once

#include <cstdint>

namespace UIMediators {
namespace PowerOffSteps {

// The eleven automatic power-off steps that both headset pages offer, in the
// order of the mediators' Time enumerations; the last one, Never, is 0.
constexpr int kCount = 11;
constexpr int kNever = 10;

// Minutes of a step; 0 (never) for anything outside the table.
uint32_t Minutes(int step);

// The step a device value snaps to, the value counted in `unitsPerMinute`:
// 0 is Never, a value between two steps goes to the upper one and anything
// above the longest step to the longest step.
int StepFor(uint32_t value, uint32_t unitsPerMinute);

} // namespace PowerOffSteps
} // namespace UIMediators
