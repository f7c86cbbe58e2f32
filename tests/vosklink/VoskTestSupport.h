#pragma once

// Shared helpers of the VoskLink tests: a clean process-wide state per
// test, captured console and system log, and hex literals.

#include "platform/SystemLog.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VoskTest {

// "08 40 0b" or "0840 0b" -> bytes; blanks are ignored.
inline VoskLink::Bytes hex(const std::string& text)
{
    VoskLink::Bytes out;
    int hi = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline VoskLink::Bytes zeros(size_t n)
{
    return VoskLink::Bytes(n, 0);
}

inline VoskLink::Bytes cat(VoskLink::Bytes a, const VoskLink::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fresh settings, empty registry, captured console and system log; all
// restored at the end of the test.
class VoskFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_shared<VoskLink::Globals>();
        VoskLink::setState(settings);
        VoskLink::clearAccessories();
        VoskLink::clearUsbDevices();
        VoskLink::setEnumeratingAccId(0);
        log = std::make_shared<VoskLink::Sys::CapturingSystemLog>();
        VoskLink::Sys::setSystemLog(log);
        VoskLink::Sys::setConsoleSink([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(consoleMutex);
            console += text;
        });
    }

    void TearDown() override
    {
        VoskLink::Sys::setConsoleSink({});
        VoskLink::Sys::setSystemLog(nullptr);
        VoskLink::clearAccessories();
        VoskLink::clearUsbDevices();
        VoskLink::setEngine(nullptr);
        VoskLink::setState(nullptr);
    }

    std::string consoleText()
    {
        std::lock_guard<std::mutex> lock(consoleMutex);
        return console;
    }

    std::shared_ptr<VoskLink::Globals> settings;
    std::shared_ptr<VoskLink::Sys::CapturingSystemLog> log;
    std::mutex consoleMutex;
    std::string console;
};

} // namespace VoskTest
