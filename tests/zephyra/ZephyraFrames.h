// Byte helpers for Zephyra protocol tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ZephyraFrames {

using Bytes = std::vector<uint8_t>;

// A device-to-host frame: 05, type, u16 length of the rest, then `rest`
// (command id first).
inline Bytes frame(uint8_t type, std::initializer_list<uint8_t> rest)
{
    Bytes f{0x05, type, static_cast<uint8_t>(rest.size()), static_cast<uint8_t>(rest.size() >> 8)};
    f.insert(f.end(), rest);
    return f;
}

inline Bytes response(std::initializer_list<uint8_t> rest)
{
    return frame(0x5B, rest);
}

inline Bytes notification(std::initializer_list<uint8_t> rest)
{
    return frame(0x5D, rest);
}

// A raw input report carrying `bytes` (at most 59).
inline Bytes inputReport(const Bytes& bytes)
{
    Bytes report{0x07, static_cast<uint8_t>(bytes.size()), 0x00};
    report.insert(report.end(), bytes.begin(), bytes.end());
    report.resize(62, 0);
    return report;
}

// The 62-byte output report that carries `frameBytes` with `route`.
inline Bytes outputReport(uint8_t route, const Bytes& frameBytes)
{
    Bytes report{0x06, static_cast<uint8_t>(frameBytes.size()), route};
    report.insert(report.end(), frameBytes.begin(), frameBytes.end());
    report.resize(62, 0);
    return report;
}

} // namespace ZephyraFrames
