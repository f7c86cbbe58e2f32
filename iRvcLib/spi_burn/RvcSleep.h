// Every wait of the codec tools goes through here, so tests can replace it
// and never wait.
#pragma once

#include <cstdint>
#include <functional>

// Receives the wait in microseconds.
using RvcSleeper = std::function<void(uint64_t microseconds)>;

void RvcSleepMs(uint32_t milliseconds);
void RvcSleepUs(uint32_t microseconds);
// An empty function restores the real sleep.
void RvcSetSleeper(RvcSleeper sleeper);
