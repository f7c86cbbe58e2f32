// The codec on the simulated bus with waits that return at once (counted),
// the system log captured, and the standard output captured per test.
#pragma once

#include "CodecUsbFixture.h"
#include "RvcSleep.h"
#include "iRvcLib.h"

#include <mutex>
#include <string>
#include <vector>

class CodecToolsFixture : public CodecUsbFixture
{
protected:
    void SetUp() override
    {
        CodecUsbFixture::SetUp();
        // Waits return at once; the requested microseconds and the number of calls are only
        // accumulated, under the same mutex the readers take.
        RvcSetSleeper([this](uint64_t us) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sleptUs += us;
            ++m_sleeps;
        });
        // Every line the library sends to the system log is kept in arrival order for systemLog().
        iRvcLib::SetSystemLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back(line);
        });
        codec = UsbSim::OrvixCodecSim::plug();
    }

    void TearDown() override
    {
        // Both hooks capture this, so they are cleared before the codec and the base fixture are
        // torn down.
        RvcSetSleeper({});
        iRvcLib::SetSystemLog({});
        codec.reset();
        CodecUsbFixture::TearDown();
    }

    std::vector<std::string> systemLog() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    uint64_t sleptUs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleptUs;
    }

    // Counts non-overlapping matches because the search resumes after each match: count("aaaa",
    // "aa") is 2.
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

    std::shared_ptr<UsbSim::OrvixCodecSim> codec;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    uint64_t m_sleptUs = 0;
    int m_sleeps = 0;
};
