/*
 * Checks iRvcLib's HID interrupt-in reader against a simulated codec HID device: opening, joining
 * two-part sensor reports into messages, the bounded message queue and the sensor-data read. The
 * fixture resets the simulated bus, routes the library's system log into m_log under a mutex and
 * plugs a device. Tests open the reader, push reports through the simulator and wait until they
 * are delivered. They then drain the queue with zero-timeout reads. TearDown closes the reader and
 * checks that no HID handle is left open.
 */
#include "CodecHidSim.h"
#include "RvcHid.h"
#include "iRvcLib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace {

using Bytes = std::vector<uint8_t>;
// Upper bound on the wait for report delivery.
constexpr auto kLimit = std::chrono::seconds(20);

class HidSensorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HidSim::Bus::instance().reset();
        iRvcLib::SetSystemLog([this](const std::string& line) {
            // m_log is guarded because OpenFindsOnlyPoolDevicesAndOnce reads it under the same
            // mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back(line);
        });
        hid = HidSim::CodecHidSim::plug();
    }

    void TearDown() override
    {
        lib.HID_InterruptIn_Close();
        iRvcLib::SetSystemLog({});
        HidSim::Bus::instance().reset();
        EXPECT_EQ(HidSim::Bus::instance().openHandles(), 0);
    }

    void open()
    {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(lib.HID_InterruptIn_Open());
        // Output from opening is discarded.
        testing::internal::GetCapturedStdout();
    }

    // Every message queued now, oldest first.
    std::vector<Bytes> drain()
    {
        std::vector<Bytes> out;
        Bytes buffer(16);
        // A zero timeout returns at once; the loop stops at the first read that returns 0 or less,
        // and each read takes at most 16 bytes.
        for (int n; (n = RH_HID_ReadTimeout(g_hiddev, buffer.data(), buffer.size(), 0)) > 0;)
            out.emplace_back(buffer.begin(), buffer.begin() + n);
        return out;
    }

    static Bytes report(uint8_t id, uint8_t sequence, Bytes payload)
    {
        // Prepends the report id and the sequence number, which these tests set to 0 for a first
        // half and 1 for a second.
        payload.insert(payload.begin(), {id, sequence});
        return payload;
    }

    std::shared_ptr<HidSim::CodecHidSim> hid;
    iRvcLib lib;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST_F(HidSensorTest, MessagesJoinFromTwoHalves)
{
    const Bytes first = {1, 2, 3, 4};
    const Bytes second = {5, 6, 7};
    const Bytes joined = {1, 2, 3, 4, 5, 6, 7};
    const struct
    {
        const char* what;
        std::vector<Bytes> reports;
        std::vector<Bytes> messages;
    } cases[] = {
        {"halves", {report(7, 0, first), report(7, 1, second)}, {joined}},
        {"report 3 of five bytes between", {report(7, 0, first), {3, 9, 9, 9, 9}, report(7, 1, second)}, {joined}},
        {"report 3 of six bytes between", {report(7, 0, first), {3, 9, 9, 9, 9, 9}, report(7, 1, second)}, {}},
        {"other report between", {report(7, 0, first), {5, 1, 2}, report(7, 1, second)}, {}},
        {"second half alone", {report(7, 1, second)}, {}},
        {"first half over 16 bytes", {report(7, 0, Bytes(17, 0xAA)), report(7, 1, second)}, {}},
        {"first half of 16 bytes", {report(7, 0, Bytes(16, 0xAA)), report(7, 1, {})}, {Bytes(16, 0xAA)}},
        {"newer first half wins", {report(7, 0, {9}), report(7, 0, first), report(7, 1, second)}, {joined}},
    };
    // Report 7 with sequence 0 then 1 forms one message, and a five-byte report 3 between the
    // halves is tolerated. A six-byte report 3 or any other report drops the pending half. A lone
    // second half or a first half over 16 bytes yields nothing, and a newer first half replaces an
    // older one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        for (const auto& r : c.reports)
            hid->sendReport(r);
        ASSERT_TRUE(hid->waitDelivered(kLimit));
        EXPECT_EQ(drain(), c.messages);
        // Closing after each case drops any half message still pending.
        lib.HID_InterruptIn_Close();
    }
}

TEST_F(HidSensorTest, QueueKeepsTheLatestThirtyTwo)
{
    open();
    // 33 joined pairs overflow the 32-message queue, so the oldest pair (0, 100) is dropped.
    for (uint8_t i = 0; i < 33; ++i) {
        hid->sendReport(report(7, 0, {i}));
        hid->sendReport(report(7, 1, {uint8_t(i + 100)}));
    }
    ASSERT_TRUE(hid->waitDelivered(kLimit));
    const auto messages = drain();
    ASSERT_EQ(messages.size(), 32u);
    EXPECT_EQ(messages.front(), (Bytes{1, 101}));
    EXPECT_EQ(messages.back(), (Bytes{32, 132}));
}

TEST_F(HidSensorTest, SensorDataNeedsALiveDevice)
{
    Bytes buffer(16, 0xEE);
    // Without an open reader the call fails and leaves the buffer untouched.
    EXPECT_FALSE(lib.GetHID_SensorData(buffer.data()));
    EXPECT_EQ(buffer, Bytes(16, 0xEE));

    open();
    hid->sendReport(report(7, 0, Bytes(10, 1)));
    hid->sendReport(report(7, 1, Bytes(10, 2)));
    // Two 10-byte halves join to 20 bytes, of which the 16-byte buffer receives ten 1s and six 2s.
    ASSERT_TRUE(lib.GetHID_SensorData(buffer.data()));
    Bytes expected(10, 1);
    expected.insert(expected.end(), 6, 2);
    EXPECT_EQ(buffer, expected);

    // A reader waiting when the device goes away gets its answer.
    HidSim::Bus::instance().unplug(hid);
    EXPECT_FALSE(lib.GetHID_SensorData(buffer.data()));
}

TEST_F(HidSensorTest, OpenFindsOnlyPoolDevicesAndOnce)
{
    open();
    testing::internal::CaptureStdout();
    // A second open reports the existing reader and keeps a single handle.
    EXPECT_TRUE(lib.HID_InterruptIn_Open());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HID event had already existed\n");
    EXPECT_EQ(HidSim::Bus::instance().openHandles(), 1);
    lib.HID_InterruptIn_Close();

    HidSim::Bus::instance().reset();
    // A device plugged with 0x1234 and 0x5678 is not matched, so opening fails with one console
    // line and one system log line.
    HidSim::CodecHidSim::plug(0x1234, 0x5678);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lib.HID_InterruptIn_Open());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No match HID device ! \n");
    std::lock_guard<std::mutex> lock(m_mutex);
    EXPECT_EQ(m_log, std::vector<std::string>{"No HID of UAC device \n"});
}

} // namespace
