/*
 * Drives Platform::MacR2ClibAPIClient against a simulated codec on the simulated USB bus and
 * checks the exact control requests each access sends. The fixture plugs a fresh codec, collects
 * the library's system log under a mutex and counts the client's deviceGone signal. Each Request
 * pairs a setup packet with its payload, and out, in, window and windowRead build the expected
 * sequences. The tests cover register and DSP accesses, an open and close for every access,
 * failures and refused arguments that close the client, pool narrowing, and calls from several
 * threads.
 */
#include "CodecUsbFixture.h"

#include "RvcI2C.h"
#include "iRvcLib.h"
#include "mac/MacR2ClibAPIClient.h"
#include "orvix/DeviceImpl.h"

#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using UsbSim::Fault;
using UsbSim::Setup;
using Bytes = std::vector<uint8_t>;

// One expected or observed control request; the data stays empty for device-to-host requests, so
// replies take no part in comparisons.
struct Request
{
    Setup setup;
    Bytes data; // host-to-device requests only
};

class R2ClibClientTest : public CodecUsbFixture
{
protected:
    void SetUp() override
    {
        CodecUsbFixture::SetUp();
        // The lock guards the vector because the multi-thread test reaches the library from
        // several threads at once.
        iRvcLib::SetSystemLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_systemLog.push_back(line);
        });
        codec = UsbSim::OrvixCodecSim::plug();
        client = std::make_unique<Platform::MacR2ClibAPIClient>();
        // Counts every deviceGone emission, so tests can check that closing is announced exactly
        // once.
        gone = std::make_unique<QSignalSpy>(client.get(), &Platform::R2ClibAPIClient::deviceGone);
    }

    void TearDown() override
    {
        // The spy goes before the client it watches, and the hook that captures this is cleared
        // before the base teardown resets the bus.
        gone.reset();
        client.reset();
        iRvcLib::SetSystemLog({});
        CodecUsbFixture::TearDown();
    }

    void open()
    {
        ASSERT_TRUE(client->openDevice());
        // Clearing after the open leaves only the requests of the access under test in the
        // expected lists.
        codec->clearTransfers();
    }

    std::vector<Request> requests() const
    {
        std::vector<Request> out;
        for (const auto& t : accessTransfers(*codec))
            out.push_back({t.setup, t.setup.isIn() ? Bytes() : t.data});
        return out;
    }

    std::vector<std::string> systemLog()
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_systemLog;
    }

    // Vendor host-to-device request type 0x40, with wLength taken from the payload size.
    static Request out(uint8_t request, uint16_t value, uint16_t index, Bytes data)
    {
        return {setup(0x40, request, value, index, static_cast<uint16_t>(data.size())), std::move(data)};
    }
    // Device-to-host type 0xC0 on request 0x3D, with no data to compare.
    static Request in(uint16_t value, uint16_t index, uint16_t length)
    {
        return {setup(0xC0, 0x3D, value, index, length), {}};
    }
    // A DSP window register write.
    static Request window(uint8_t reg, uint16_t data)
    {
        // The payload is a zero byte, the register number, then the 16-bit value high byte first,
        // all sent through value 0x2D and index 0x0200.
        return out(0x3E, 0x2D, 0x0200, {0, reg, uint8_t(data >> 8), uint8_t(data)});
    }
    static std::vector<Request> windowRead(uint8_t reg)
    {
        // Reading a window register takes two requests: a 0x3D write naming the register, then a
        // four-byte read.
        return {out(0x3D, 0x2D, 0x0200, {0, reg, 0, 0}), in(0x2D, 0x0200, 4)};
    }

    std::shared_ptr<UsbSim::OrvixCodecSim> codec;
    std::unique_ptr<Platform::MacR2ClibAPIClient> client;
    std::unique_ptr<QSignalSpy> gone;

private:
    std::mutex m_logMutex;
    std::vector<std::string> m_systemLog;
};

bool operator==(const Request& a, const Request& b)
{
    return a.setup == b.setup && a.data == b.data;
}

void PrintTo(const Request& r, std::ostream* os)
{
    // gtest prints a mismatching Request as type/request, value, index, length and payload bytes
    // in hex; 64 bytes hold the longest header line.
    char text[64];
    std::snprintf(text, sizeof text, "%02X/%02X v%04X i%04X l%u [", r.setup.requestType, r.setup.request,
                  r.setup.value, r.setup.index, r.setup.length);
    *os << text;
    for (uint8_t b : r.data) {
        std::snprintf(text, sizeof text, " %02X", b);
        *os << text;
    }
    *os << " ]";
}

std::vector<Request> concat(std::initializer_list<std::vector<Request>> parts)
{
    std::vector<Request> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(R2ClibClientTest, AccessesSendTheirExactRequests)
{
    open();
    codec->headset().setSuper(200, Bytes{0x5A});

    QByteArray byte;
    // The register 200 goes out as {200, 0}, and a two-byte reply is read even though one byte is
    // asked for.
    ASSERT_TRUE(client->readSuperRegister(130, 2, 1, 200, 1, byte));
    EXPECT_EQ(byte, QByteArray(1, 0x5A));
    EXPECT_EQ(requests(), (std::vector<Request>{out(0x3D, 0x41, 0x0100, {200, 0}), in(0x41, 0x0100, 2)}));

    codec->clearTransfers();
    ASSERT_TRUE(client->writeSuperRegister(130, 2, 1, 3, QByteArray(1, 4)));
    EXPECT_EQ(requests(), (std::vector<Request>{out(0x3E, 0x41, 0x0100, {3, 4})}));

    codec->clearTransfers();
    QByteArray word;
    ASSERT_TRUE(client->readSuperRegister(90, 0, 2, 0xFE, 2, word));
    EXPECT_EQ(word, QByteArray::fromHex("0bda"));
    EXPECT_EQ(requests(), (std::vector<Request>{out(0x3D, 0x2D, 0x0200, {0xFE, 0, 0, 0}), in(0x2D, 0x0200, 4)}));

    codec->clearTransfers();
    // Address 0x1234 goes out low byte first as 34 12, while data AB CD goes out swapped as CD AB
    // and is stored back as AB CD.
    ASSERT_TRUE(client->writeSuperRegister(90, 0, 2, 0x1234, QByteArray::fromHex("abcd")));
    EXPECT_EQ(requests(), (std::vector<Request>{out(0x3E, 0x2D, 0x0200, {0x34, 0x12, 0xCD, 0xAB})}));
    EXPECT_EQ(codec->headset().readRegister(0x5A, 0x1234, 2), (Bytes{0xAB, 0xCD}));

    codec->clearTransfers();
    // Window registers 1 and 2 take the low and high halves of the address, 3 and 4 take the data
    // halves, and register 0 takes the command; a two-byte write repeats 0x10EC in both data
    // halves and sends command 1.
    ASSERT_TRUE(client->writeRegisterDsp(90, 0x1800C000, 0x10EC, 2));
    EXPECT_EQ(requests(), (std::vector<Request>{window(1, 0xC000), window(2, 0x1800), window(3, 0x10EC),
                                                window(4, 0x10EC), window(0, 1)}));

    codec->clearTransfers();
    // A four-byte write splits 0x12345678 into 0x5678 for register 3 and 0x1234 for register 4,
    // then sends command 3.
    ASSERT_TRUE(client->writeRegisterDsp(90, 0x20003014, 0x12345678, 4));
    EXPECT_EQ(requests(), (std::vector<Request>{window(1, 0x3014), window(2, 0x2000), window(3, 0x5678),
                                                window(4, 0x1234), window(0, 3)}));
    EXPECT_EQ(codec->headset().word(0x20003014), 0x12345678u);

    codec->clearTransfers();
    unsigned value = 0;
    ASSERT_TRUE(client->readRegisterDsp(90, 0x1800C1FC, value, 4));
    EXPECT_EQ(value, 0x10ECu);
    // A read sets the address, sends command 2, then reads registers 3 and 4 back one after
    // another.
    EXPECT_EQ(requests(), concat({{window(1, 0xC1FC), window(2, 0x1800), window(0, 2)}, windowRead(3),
                                  windowRead(4)}));
    EXPECT_EQ(gone->count(), 0);
}

TEST_F(R2ClibClientTest, EveryAccessOpensTheCodecAndClosesItAgain)
{
    const int listsBefore = UsbSim::Bus::instance().deviceLists();
    open();
    unsigned value = 0;
    ASSERT_TRUE(client->readRegisterDsp(90, 0x1800C1FC, value, 4));
    ASSERT_TRUE(client->writeRegisterDsp(90, 0x1800C000, 0x10EC, 2));
    // The probe plus two accesses give three opens and three bus enumerations, and no handle stays
    // open between them.
    EXPECT_EQ(codec->opens(), 3);
    EXPECT_EQ(UsbSim::Bus::instance().deviceLists() - listsBefore, 3);
    EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);
    // Each access starts with the device-id read of its open.
    const auto transfers = codec->transfers();
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.front().setup, setup(0xC0, 0x25, 0, 0xFE21, 2));
    EXPECT_EQ(g_UACDevID, 0xB010u);
}

TEST_F(R2ClibClientTest, TheProbeReadsHalfADspWord)
{
    EXPECT_TRUE(client->openDevice());
    // The probe's traffic matches a DSP read at 0x1800C06A.
    EXPECT_EQ(requests(), concat({{window(1, 0xC06A), window(2, 0x1800), window(0, 2)}, windowRead(3),
                                  windowRead(4)}));
    EXPECT_EQ(gone->count(), 0);

    // With the codec unplugged, opening fails and logs "No UAC device", and closing a client that
    // never opened fails without announcing gone.
    UsbSim::Bus::instance().reset();
    EXPECT_FALSE(client->openDevice());
    EXPECT_FALSE(client->closeDevice());
    EXPECT_EQ(gone->count(), 0);
    EXPECT_EQ(systemLog(), (std::vector<std::string>{"No UAC device \n"}));
}

TEST_F(R2ClibClientTest, AClosedClientFailsAtOnceWithoutTraffic)
{
    QByteArray out("kept");
    unsigned value = 7;
    EXPECT_FALSE(client->readSuperRegister(130, 2, 1, 200, 1, out));
    EXPECT_FALSE(client->writeSuperRegister(130, 2, 1, 3, QByteArray(1, 4)));
    EXPECT_FALSE(client->readRegisterDsp(90, 0x1800C1FC, value, 4));
    EXPECT_FALSE(client->writeRegisterDsp(90, 0x1800C000, 0x10EC, 2));
    // Failed accesses leave their output arguments as they were.
    EXPECT_EQ(out, QByteArray("kept"));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(codec->opens(), 0);
    EXPECT_TRUE(codec->transfers().empty());
    EXPECT_EQ(gone->count(), 0);

    open();
    EXPECT_TRUE(client->closeDevice());
    // A second close fails and emits no second gone signal.
    EXPECT_FALSE(client->closeDevice());
    EXPECT_EQ(gone->count(), 1);
}

// Any failed request fails the access at once: the device is closed, gone
// is announced once, and later accesses send nothing.
TEST_F(R2ClibClientTest, AFailedRequestFailsTheAccessAndClosesTheClient)
{
    struct Case
    {
        const char* name;
        std::function<bool(Platform::MacR2ClibAPIClient&)> access;
        Fault::Kind kind;
        // Faults skip this many matching requests first; for a DSP write, skip 4 hits the fifth
        // request, the command write window(0, 1).
        int skip;       // of the access's own requests
        size_t sent;    // requests that reached the bus, the failed one included
    };
    auto dspWrite = [](Platform::MacR2ClibAPIClient& c) { return c.writeRegisterDsp(90, 0x1800C000, 0x10EC, 2); };
    auto dspRead = [](Platform::MacR2ClibAPIClient& c) {
        unsigned value = 0x55;
        const bool ok = c.readRegisterDsp(90, 0x1800C1FC, value, 4);
        // Counts as success if the value changed, so a failed read that still wrote the value
        // fails the check.
        return ok || value != 0x55; // a failed read leaves the value
    };
    auto superRead = [](Platform::MacR2ClibAPIClient& c) {
        QByteArray out;
        return c.readSuperRegister(130, 2, 1, 200, 1, out);
    };
    const Case cases[] = {
        {"first DSP write", dspWrite, Fault::Kind::Stall, 0, 1},
        {"DSP write command", dspWrite, Fault::Kind::Timeout, 4, 5},
        {"DSP read address", dspRead, Fault::Kind::Error, 1, 2},
        {"DSP read first data phase", dspRead, Fault::Kind::Stall, 4, 5},
        {"DSP read short reply", dspRead, Fault::Kind::ShortRead, 6, 7},
        {"register read address phase", superRead, Fault::Kind::Stall, 0, 1},
        {"register read short reply", superRead, Fault::Kind::ShortRead, 1, 2},
        {"unplugged mid-access", dspWrite, Fault::Kind::Unplug, 2, 3},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh bus and codec, because the previous case closed the client and
        // may have unplugged the codec.
        UsbSim::Bus::instance().reset();
        codec = UsbSim::OrvixCodecSim::plug();
        gone->clear();
        open();
        // The open's device-id read comes first and is not counted.
        codec->injectFault({c.kind, c.skip,
                            [](const UsbSim::Setup& s) { return !(s.request == 0x25 && s.index == 0xFE21); }, 1});
        EXPECT_FALSE(c.access(*client)) << c.name;
        EXPECT_EQ(requests().size(), c.sent) << c.name;
        EXPECT_EQ(gone->count(), 1) << c.name;
        EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0) << c.name;

        codec->clearTransfers();
        // Once closed by the failure, the client sends nothing and does not announce gone again.
        EXPECT_FALSE(c.access(*client)) << c.name;
        EXPECT_TRUE(codec->transfers().empty()) << c.name;
        EXPECT_EQ(gone->count(), 1) << c.name;
    }
}

TEST_F(R2ClibClientTest, RefusedArgumentsFailWithoutBridgeRequests)
{
    iRvcLib lib;
    char buffer[64] = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lib.ReadI2CReg(0x82, 200, buffer, 1, 5));
    // A length of 61 is refused before any transfer, and both refusals print their reason to
    // stdout.
    EXPECT_EQ(RsAudio_WriteMem_ALC4042(0x82, 200, reinterpret_cast<uint8_t*>(buffer), 61, 1), kRvcWriteRefused);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "RsAudio_ReadMem_ALC4042, accessType error ... \n"
              "RsAudio_WriteMem_ALC4042, buffer length is too long ... \n");
    EXPECT_EQ(systemLog(),
              (std::vector<std::string>{"Read i2c Reg failed, ret=-61 \n"}));
    EXPECT_TRUE(requests().empty());

    // Lengths that do not fit the access: width 1 with four bytes would read
    // two of them; DSP words are 2 or 4 bytes.
    const std::function<bool(Platform::MacR2ClibAPIClient&)> refused[] = {
        [](Platform::MacR2ClibAPIClient& c) {
            QByteArray out("x");
            // A refused read must also empty its output array.
            return c.readSuperRegister(130, 2, 1, 200, 4, out) || !out.isEmpty();
        },
        [](Platform::MacR2ClibAPIClient& c) {
            QByteArray out;
            return c.readSuperRegister(90, 0, 2, 0xFE, 0x80000000u, out);
        },
        [](Platform::MacR2ClibAPIClient& c) { return c.writeSuperRegister(90, 0, 2, 0xFE, QByteArray(3, 1)); },
        [](Platform::MacR2ClibAPIClient& c) { return c.writeRegisterDsp(90, 0x1800C000, 1, 3); },
        [](Platform::MacR2ClibAPIClient& c) {
            unsigned value = 0;
            return c.readRegisterDsp(90, 0x1800C1FC, value, 1);
        },
    };
    int expectedGone = 0;
    for (const auto& access : refused) {
        open();
        EXPECT_FALSE(access(*client)) << expectedGone;
        EXPECT_TRUE(requests().empty()) << expectedGone;
        EXPECT_EQ(gone->count(), ++expectedGone);
    }
}

TEST_F(R2ClibClientTest, ASpecificDeviceReducesThePoolForLaterAccesses)
{
    UsbSim::OrvixCodecSim::Options options;
    options.productId = 0x4040;
    auto specific = UsbSim::OrvixCodecSim::plug(options);
    iRvcLib lib;
    // The arguments go product id first, then vendor id; afterwards the client probes only the
    // 0x4040 device, never the default codec.
    EXPECT_TRUE(lib.OpenSpecific_UAC(0x4040, 0x0BDA));
    EXPECT_TRUE(client->openDevice());
    EXPECT_EQ(codec->opens(), 0);
    EXPECT_EQ(specific->opens(), 2);
    // A product id that is not plugged can't be opened.
    EXPECT_FALSE(lib.OpenSpecific_UAC(0x4041, 0x0BDA));
}

TEST_F(R2ClibClientTest, TheOrvixDeviceBecomesValidOverTheClient)
{
    open();
    Devices::DeviceImpl device(client.get(), true);
    EXPECT_TRUE(device.isValid());
    unsigned alc4042 = 0;
    unsigned gd32 = 0;
    unsigned wnx7000 = 0;
    ASSERT_TRUE(device.loadFwVersions(alc4042, gd32, wnx7000));
    // These versions are the simulated codec's replies, reached through the client's DSP and
    // register accesses.
    EXPECT_EQ(gd32, 12u);
    EXPECT_EQ(wnx7000, 26u);
    bool wnxValid = false;
    ASSERT_TRUE(device.loadWnxValid(wnxValid));
    EXPECT_TRUE(wnxValid);
    double battery = 0;
    EXPECT_TRUE(device.readBatteryPercentage(battery));
    EXPECT_EQ(gone->count(), 0);
}

// Released devices keep calling while a new one probes: the library sees
// one call at a time.
TEST_F(R2ClibClientTest, ClientsOnManyThreadsShareTheLibrary)
{
    Platform::MacR2ClibAPIClient second;
    open();
    ASSERT_TRUE(second.openDevice());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads use the second client and even threads the first; each thread writes its
            // own address, 0x20003000 + 4t, so the writes never overlap.
            Platform::MacR2ClibAPIClient& c = t % 2 ? second : *client;
            for (int i = 0; i < 20; ++i) {
                unsigned value = 0;
                if (!c.readRegisterDsp(90, 0x1800C1FC, value, 4) || value != 0x10EC)
                    ++failures;
                if (!c.writeRegisterDsp(90, 0x20003000 + 4 * unsigned(t), unsigned(i), 4))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(gone->count(), 0);
    // Every access closed its handle again despite the interleaving.
    EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);
}

} // namespace
