/*
 * Tests how the Zephyra HID client finds, opens and loses devices on the simulated bus. openDevice
 * picks among plugged products and their interfaces, and the identity getters report what was
 * opened. Reads pause through the fixture's counted sleep function. A failed transfer closes the
 * device and emits deviceGone once with the old handle. Tests also check the bus's open-handle
 * count.
 */
#include "ZephyraBusFixture.h"

#include <QSignalSpy>

#include <array>

using HidSim::Fault;
using HidSim::Op;

namespace {

// Blank 62-byte buffers with report id 6 for writes and 7 for reads, the sizes and ids the
// ZephyraFrames helpers build.
std::array<unsigned char, 62> outputReport()
{
    std::array<unsigned char, 62> report{};
    report[0] = 6;
    return report;
}

std::array<unsigned char, 62> inputReport()
{
    std::array<unsigned char, 62> report{};
    report[0] = 7;
    return report;
}

} // namespace

class ZephyraHidApiClientTest : public ZephyraBusFixture
{
};

// The sim enumerates decoy interfaces ahead of the vendor one, so a write sent to the first
// interface found would land on the wrong index.
TEST_F(ZephyraHidApiClientTest, OpensTheVendorInterfaceNotTheDecoys)
{
    auto sim = plugAndOpen(kPsHeadset);
    ASSERT_TRUE(client->hasDevice());
    auto report = outputReport();
    ASSERT_TRUE(client->write(report.data(), report.size()));
    auto transfers = sim->transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].index, sim->vendorIndex());
    EXPECT_GT(sim->vendorIndex(), 0) << "decoys must come first in the enumeration";
}

struct IdentityCase
{
    uint16_t productId;
    ZephyraHwType type;
    bool dongle;
};

// IdentityCase has no name field, so a case prints as its product id in hex and keeps gtest's
// default numbered test name.
void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << std::hex << c.productId;
}

class ZephyraIdentityTest : public ZephyraBusFixture, public ::testing::WithParamInterface<IdentityCase>
{
};

TEST_P(ZephyraIdentityTest, ProductIdGivesTypeAndDongleFlag)
{
    const auto& c = GetParam();
    plugAndOpen(c.productId);
    EXPECT_EQ(client->getOpenedType(), c.type);
    EXPECT_EQ(client->isOpenedDongle(), c.dongle);
    unsigned short vid = 0;
    unsigned short pid = 0;
    ASSERT_TRUE(client->getOpenedVidPid(vid, pid));
    // All four products report this same vendor id.
    EXPECT_EQ(vid, 0x3329);
    EXPECT_EQ(pid, c.productId);
}

INSTANTIATE_TEST_SUITE_P(Products, ZephyraIdentityTest,
                         ::testing::Values(IdentityCase{0x4B1A, ZephyraHwType::PsHeadset, false},
                                           IdentityCase{0x4B19, ZephyraHwType::PsDongle, true},
                                           IdentityCase{0x4B1E, ZephyraHwType::XboxHeadset, false},
                                           IdentityCase{0x4B18, ZephyraHwType::XboxDongle, true}));

// The headset is plugged last yet opened, so the choice follows product kind, not enumeration
// order.
TEST_F(ZephyraHidApiClientTest, ProbesWiredHeadsetsBeforeDongles)
{
    plug(kPsDongle);
    plug(kXboxDongle);
    plug(kPsHeadset);
    ASSERT_NE(client->openDevice(), nullptr);
    EXPECT_EQ(client->getOpenedType(), ZephyraHwType::PsHeadset);
}

// The first product found lacks the vendor interface. Opening gives up instead of moving on to the
// working dongle, and leaves no handle open.
TEST_F(ZephyraHidApiClientTest, FirstEnumeratedProductWithoutVendorInterfaceOpensNothing)
{
    HidSim::ZephyraSim::Options decoysOnly;
    decoysOnly.productId = kXboxHeadset;
    decoysOnly.vendorInterface = false;
    HidSim::ZephyraSim::plug(decoysOnly);
    plug(kXboxDongle);
    EXPECT_EQ(client->openDevice(), nullptr);
    EXPECT_FALSE(client->hasDevice());
    EXPECT_EQ(HidSim::Bus::instance().openHandles(), 0);
}

// A second openDevice while one is open returns null and keeps the first device and its single
// handle, though the headset plugged since would otherwise win.
TEST_F(ZephyraHidApiClientTest, OpenWhileOpenKeepsTheOpenDevice)
{
    plug(kXboxDongle);
    void* first = client->openDevice();
    ASSERT_NE(first, nullptr);
    plug(kXboxHeadset); // would win the probe order
    EXPECT_EQ(client->openDevice(), nullptr);
    EXPECT_EQ(client->getOpenedType(), ZephyraHwType::XboxDongle);
    EXPECT_TRUE(client->isOpenedDongle());
    EXPECT_EQ(HidSim::Bus::instance().openHandles(), 1);
}

// With nothing open, each call fails without writing vid or pid, sleeping or emitting deviceGone;
// getOpenedType reads as 4 in this state.
TEST_F(ZephyraHidApiClientTest, ClosedClientFailsWithoutTouchingOutputsOrSleeping)
{
    unsigned short vid = 0x1111;
    unsigned short pid = 0x2222;
    EXPECT_FALSE(client->getOpenedVidPid(vid, pid));
    EXPECT_EQ(vid, 0x1111);
    EXPECT_EQ(pid, 0x2222);
    EXPECT_EQ(static_cast<unsigned>(client->getOpenedType()), 4u);
    EXPECT_FALSE(client->isOpenedDongle());

    auto in = inputReport();
    auto out = outputReport();
    QSignalSpy gone(client.get(), &Platform::ZephyraHidApiClient::deviceGone);
    EXPECT_FALSE(client->read(in.data(), in.size()));
    EXPECT_FALSE(client->write(out.data(), out.size()));
    EXPECT_FALSE(client->closeDevice());
    EXPECT_EQ(sleeps.load(), 0);
    EXPECT_EQ(gone.count(), 0);
}

// Each successful read makes one counted pause: 10 ms on a wired headset, 50 ms on a dongle. The
// bus is reset in between, so only the dongle is present.
TEST_F(ZephyraHidApiClientTest, ReadPausesLongerOnADongle)
{
    plugAndOpen(kPsHeadset);
    auto in = inputReport();
    ASSERT_TRUE(client->read(in.data(), in.size()));
    EXPECT_EQ(sleeps.load(), 1);
    EXPECT_EQ(lastSleepMs.load(), 10);

    client->closeDevice();
    HidSim::Bus::instance().reset();
    plugAndOpen(kXboxDongle);
    ASSERT_TRUE(client->read(in.data(), in.size()));
    EXPECT_EQ(lastSleepMs.load(), 50);
}

struct FailureCase
{
    const char* name;
    Fault fault;
    bool isWrite;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZephyraTransferFailureTest : public ZephyraBusFixture, public ::testing::WithParamInterface<FailureCase>
{
};

// After the fault the transfer fails, the client closes itself and emits deviceGone once with the
// handle openDevice returned. Later calls, closeDevice included, fail without a second signal.
TEST_P(ZephyraTransferFailureTest, FailedTransferClosesAndSignalsOnce)
{
    auto sim = plug(kPsHeadset);
    void* handle = client->openDevice();
    ASSERT_NE(handle, nullptr);
    sim->injectFault(GetParam().fault);

    QSignalSpy gone(client.get(), &Platform::ZephyraHidApiClient::deviceGone);
    auto in = inputReport();
    auto out = outputReport();
    const bool ok = GetParam().isWrite ? client->write(out.data(), out.size()) : client->read(in.data(), in.size());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(client->hasDevice());
    ASSERT_EQ(gone.count(), 1);
    EXPECT_EQ(gone.at(0).at(0).value<void*>(), handle);

    EXPECT_FALSE(client->closeDevice());
    EXPECT_FALSE(client->read(in.data(), in.size()));
    EXPECT_FALSE(client->write(out.data(), out.size()));
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(HidSim::Bus::instance().openHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ZephyraTransferFailureTest,
    ::testing::Values(FailureCase{"ShortRead", {Op::GetInputReport, Fault::Kind::ShortRead, 0, 61}, false},
                      FailureCase{"ReadError", {Op::GetInputReport, Fault::Kind::Error, 0, 0}, false},
                      FailureCase{"ReadUnplugged", {Op::GetInputReport, Fault::Kind::Unplug, 0, 0}, false},
                      FailureCase{"ShortWrite", {Op::Write, Fault::Kind::ShortRead, 0, 30}, true},
                      FailureCase{"WriteError", {Op::Write, Fault::Kind::Error, 0, 0}, true}),
    CaseName());

// failFilter returns its first argument; only a false one closes the device and emits deviceGone.
TEST_F(ZephyraHidApiClientTest, FailFilterClosesOnlyOnFailure)
{
    plugAndOpen(kPsHeadset);
    QSignalSpy gone(client.get(), &Platform::ZephyraHidApiClient::deviceGone);
    EXPECT_TRUE(client->failFilter(true, false));
    EXPECT_TRUE(client->hasDevice());
    EXPECT_FALSE(client->failFilter(false, true));
    EXPECT_FALSE(client->hasDevice());
    EXPECT_EQ(gone.count(), 1);
}

// Destroying the client with a device open releases the handle and emits deviceGone.
TEST_F(ZephyraHidApiClientTest, DestroyingAnOpenClientSignalsDeviceGone)
{
    plugAndOpen(kPsHeadset);
    QSignalSpy gone(client.get(), &Platform::ZephyraHidApiClient::deviceGone);
    client.reset();
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(HidSim::Bus::instance().openHandles(), 0);
}

// isWiredDeviceConnected sees a plugged headset but not a dongle, and opens no handle either way.
TEST_F(ZephyraHidApiClientTest, WiredDetectionIgnoresDonglesAndOpensNothing)
{
    plug(kXboxDongle);
    EXPECT_FALSE(client->isWiredDeviceConnected());
    plug(kPsHeadset);
    EXPECT_TRUE(client->isWiredDeviceConnected());
    EXPECT_EQ(HidSim::Bus::instance().openHandles(), 0);
}

// closeDevice succeeds on an open device and leaves the client able to open again.
TEST_F(ZephyraHidApiClientTest, ClosedClientCanOpenAgain)
{
    plugAndOpen(kPsHeadset);
    ASSERT_TRUE(client->closeDevice());
    EXPECT_NE(client->openDevice(), nullptr);
}
