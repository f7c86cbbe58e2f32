// The simulated bus itself, through the hidapi functions, with a small
// plug-in that keeps feature reports and pushes input reports from a queue.
#include "HidSim.h"

#include <hidapi/hidapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

using HidSim::Bus;
using HidSim::Fault;
using HidSim::Op;

namespace {

// Two interfaces, on usage pages 0xFF00 and 0x000C. Feature reports are stored by their first
// byte, and reads pop input reports that push queued.
class FeatureDevice : public HidSim::Device
{
public:
    FeatureDevice(uint16_t vid, uint16_t pid)
        : Device({record(vid, pid, 0xFF00, 1, 0), record(vid, pid, 0x000C, 1, 1)})
    {
    }

    // Notifying after the lock is released wakes readers blocked in onRead.
    void push(std::vector<uint8_t> report)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_input.push_back(std::move(report));
        }
        m_arrived.notify_all();
    }

protected:
    int onSendFeatureReport(int, const uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // data[0] is read, so length must be at least 1; a later report with the same first byte
        // replaces the stored one.
        m_features[data[0]].assign(data, data + length);
        return static_cast<int>(length);
    }

    int onGetFeatureReport(int, uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The caller's first byte selects the stored report, and an unknown one answers -1.
        auto it = m_features.find(data[0]);
        if (it == m_features.end())
            return -1;
        // A 4-byte stored report read into an 8-byte buffer returns 4 and leaves the rest of the
        // buffer as it was.
        const size_t n = std::min(length, it->second.size());
        std::copy_n(it->second.begin(), n, data);
        return static_cast<int>(n);
    }

    int onRead(int, uint8_t* data, size_t length, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Also ready once unplugged, so onUnplug's notify ends an indefinite wait.
        auto ready = [this] { return !m_input.empty() || !plugged(); };
        // A negative timeout waits without limit; 0 makes wait_for return at once, giving a poll.
        if (timeoutMs < 0)
            m_arrived.wait(lock, ready);
        else
            m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        // An unplug wins over queued reports.
        if (!plugged())
            return -1;
        if (m_input.empty())
            return 0;
        const size_t n = std::min(length, m_input.front().size());
        std::copy_n(m_input.front().begin(), n, data);
        m_input.pop_front();
        return static_cast<int>(n);
    }

    void onUnplug() override
    {
        // Taking the lock orders the wake-up after a reader's check.
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_arrived.notify_all();
    }

private:
    static HidSim::Interface record(uint16_t vid, uint16_t pid, uint16_t page, uint16_t usage, int number)
    {
        HidSim::Interface r;
        r.vendorId = vid;
        r.productId = pid;
        r.usagePage = page;
        r.usage = usage;
        r.interfaceNumber = number;
        r.product = L"Feature device";
        return r;
    }

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<uint8_t, std::vector<uint8_t>> m_features;
    std::deque<std::vector<uint8_t>> m_input;
};

class HidSimTest : public ::testing::Test
{
protected:
    // Resetting on both sides keeps a failed test's devices and recording setting out of the next
    // test.
    void SetUp() override { Bus::instance().reset(); }
    void TearDown() override { Bus::instance().reset(); }

    std::shared_ptr<FeatureDevice> plug(uint16_t vid, uint16_t pid)
    {
        auto device = std::make_shared<FeatureDevice>(vid, pid);
        Bus::instance().plug(device);
        return device;
    }
};

// Frees the list it counts, so callers pass hid_enumerate's result straight in.
int count(hid_device_info* list)
{
    int n = 0;
    for (auto* it = list; it; it = it->next)
        ++n;
    hid_free_enumeration(list);
    return n;
}

} // namespace

TEST_F(HidSimTest, EnumerationFiltersByIdsAndDescribesEachInterface)
{
    plug(0x170D, 0x0001);
    plug(0x170D, 0x0002);
    plug(0x3329, 0x4B1A);
    // Three devices with two interfaces each give 6; two of them carry vendor 0x170D, giving 4.
    EXPECT_EQ(count(hid_enumerate(0, 0)), 6);
    EXPECT_EQ(count(hid_enumerate(0x170D, 0)), 4);
    EXPECT_EQ(count(hid_enumerate(0x170D, 0x0002)), 2);
    EXPECT_EQ(count(hid_enumerate(0x1234, 0)), 0);

    hid_device_info* list = hid_enumerate(0x3329, 0x4B1A);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->usage_page, 0xFF00);
    EXPECT_EQ(list->interface_number, 0);
    EXPECT_EQ(list->next->usage_page, 0x000C);
    EXPECT_STRNE(list->path, list->next->path);
    EXPECT_STREQ(list->product_string, L"Feature device");
    hid_free_enumeration(list);
}

TEST_F(HidSimTest, FeatureReportsRoundTripAndAreRecordedWhileTheBusRecords)
{
    // Each pass starts from reset, which turns recording back on after the pass that set it off.
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "not recording");
        Bus::instance().reset();
        if (!recording)
            Bus::instance().setRecording(false);
        auto device = plug(0x170D, 0x0001);
        hid_device* handle = hid_open(0x170D, 0x0001, nullptr);
        ASSERT_NE(handle, nullptr);
        const unsigned char request[] = {0xF0, 0x00, 0x08, 0x40};
        ASSERT_EQ(hid_send_feature_report(handle, request, sizeof request), 4);
        unsigned char reply[8] = {0xF0};
        ASSERT_EQ(hid_get_feature_report(handle, reply, sizeof reply), 4);
        EXPECT_EQ(reply[2], 0x08);
        reply[0] = 0xF1;
        // No report with first byte 0xF1 was sent, so the device answers -1.
        EXPECT_EQ(hid_get_feature_report(handle, reply, sizeof reply), -1);

        const auto transfers = device->transfers();
        if (recording) {
            ASSERT_EQ(transfers.size(), 1u);
            EXPECT_EQ(transfers[0].op, Op::SendFeatureReport);
            EXPECT_EQ(transfers[0].bytes, std::vector<uint8_t>(request, request + 4));
        } else {
            EXPECT_TRUE(transfers.empty());
        }
        // Both gets reach admit, so the failing one counts too.
        EXPECT_EQ(device->calls(Op::GetFeatureReport), 2);
        hid_close(handle);
        EXPECT_EQ(Bus::instance().openHandles(), 0);
    }
    Bus::instance().reset();
    EXPECT_TRUE(Bus::instance().recording());
}

TEST_F(HidSimTest, FaultFiresOnceAfterTheSkippedCalls)
{
    auto device = plug(0x170D, 0x0001);
    hid_device* handle = hid_open(0x170D, 0x0001, nullptr);
    ASSERT_NE(handle, nullptr);
    // Skip 1 makes only the second send fail; skip 0 with length 2 shortens the first get to 2.
    device->injectFault({Op::SendFeatureReport, Fault::Kind::Error, 1, 0});
    device->injectFault({Op::GetFeatureReport, Fault::Kind::ShortRead, 0, 2});
    const unsigned char report[] = {0xF0, 1, 2, 3};
    EXPECT_EQ(hid_send_feature_report(handle, report, sizeof report), 4);
    EXPECT_EQ(hid_send_feature_report(handle, report, sizeof report), -1);
    EXPECT_EQ(hid_send_feature_report(handle, report, sizeof report), 4);
    unsigned char reply[4] = {0xF0};
    EXPECT_EQ(hid_get_feature_report(handle, reply, sizeof reply), 2);
    EXPECT_EQ(hid_get_feature_report(handle, reply, sizeof reply), 4);
    // The send that failed in admit never reached the hook, and gets are not recorded, leaving 2
    // of the 3 sends.
    EXPECT_EQ(device->transfers().size(), 2u);
    hid_close(handle);
}

TEST_F(HidSimTest, ReadsWaitForPushedReportsWithinTheirTimeout)
{
    auto device = plug(0x170D, 0x0001);
    hid_device* handle = hid_open(0x170D, 0x0001, nullptr);
    ASSERT_NE(handle, nullptr);
    unsigned char data[32] = {};
    EXPECT_EQ(hid_read_timeout(handle, data, sizeof data, 0), 0);
    ASSERT_EQ(hid_set_nonblocking(handle, 1), 0);
    EXPECT_EQ(hid_read(handle, data, sizeof data), 0);

    std::thread pusher([&] { device->push({0xF0, 0x00, 0x42}); });
    // The push may land before or after the read starts waiting; 5000 ms bounds either case.
    EXPECT_EQ(hid_read_timeout(handle, data, sizeof data, 5000), 3);
    EXPECT_EQ(data[2], 0x42);
    pusher.join();
    hid_close(handle);
}

TEST_F(HidSimTest, UnplugWakesABlockedReaderAndFailsTheHandle)
{
    auto device = plug(0x170D, 0x0001);
    hid_device* handle = hid_open(0x170D, 0x0001, nullptr);
    ASSERT_NE(handle, nullptr);
    int result = 0;
    std::thread reader([&] {
        unsigned char data[32];
        result = hid_read(handle, data, sizeof data);
    });
    // Unplugging only after the reader is inside a blocking read makes the test cover the wake-up
    // path.
    const bool waiting = device->waitForWaitingReaders(1, std::chrono::seconds(10));
    Bus::instance().unplug(device);
    reader.join();
    // Checked after join: an ASSERT failure returns, and a joinable std::thread destroyed then
    // would terminate the process.
    ASSERT_TRUE(waiting) << "the reader never blocked";
    EXPECT_EQ(result, -1);

    const unsigned char report[] = {0xF0, 0};
    EXPECT_EQ(hid_send_feature_report(handle, report, sizeof report), -1);
    // The device is off the bus, so it cannot be opened again.
    EXPECT_EQ(hid_open(0x170D, 0x0001, nullptr), nullptr);
    EXPECT_NE(hid_error(handle), nullptr);
    // Closing a handle on an unplugged device still brings the open count back to 0.
    hid_close(handle);
    EXPECT_EQ(Bus::instance().openHandles(), 0);
}

TEST_F(HidSimTest, DeviceListPlugsRegisteredKinds)
{
    Bus::instance().registerFactory("feature", [](const std::string& argument) {
        // The argument after the colon is parsed as a hexadecimal product id.
        return std::make_shared<FeatureDevice>(0x170D, static_cast<uint16_t>(std::stoul(argument, nullptr, 16)));
    });
    EXPECT_TRUE(Bus::instance().plugFromList("feature:0003,feature:0004"));
    EXPECT_EQ(count(hid_enumerate(0x170D, 0x0004)), 2);
    // An unknown kind reports false, and the device count shows no new device was plugged.
    EXPECT_FALSE(Bus::instance().plugFromList("nothing"));
    EXPECT_EQ(Bus::instance().devices().size(), 2u);
}
